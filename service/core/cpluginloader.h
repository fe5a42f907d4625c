#pragma once

#include <QString>

#include <memory>
#include <vector>

class CConsoleCommand;
class CCvUsb;
class QLibrary;

// Loads the plug-in libraries of the host service and finds their entry
// point. A plug-in is a shared library in the "plugins" directory of the
// file-system root that exports
//
//     extern "C" bool LoadCliExtWithObject(CConsoleCommand* group, const QString& tag, CCvUsb* device);
//
// It is built against the headers of the console and device classes and uses
// those of the program (the program exports its symbols), so it reaches the
// objects it is handed through their operations.
//
// Libraries are loaded with every symbol resolved at once, so one that needs
// something the program lacks fails here with a reason instead of failing
// later in a call. They are never unloaded: their code stays mapped for the
// life of the process, also after this object is gone.
class CPluginLoader
{
public:
    typedef bool (*Entry)(CConsoleCommand* group, const QString& tag, CCvUsb* device);

    CPluginLoader();
    ~CPluginLoader();
    CPluginLoader(const CPluginLoader&) = delete;
    CPluginLoader& operator=(const CPluginLoader&) = delete;

    // A plain file name: not empty, no directory separator, no "..", no NUL,
    // at most 255 characters. Only such a name is looked up in the plugins
    // directory.
    static bool isPlainName(const QString& fileName);

    // The absolute path of a plug-in file inside the plugins directory.
    static QString pluginPath(const QString& pluginsDirectory, const QString& fileName);

    // Loads the library at the path and resolves LoadCliExtWithObject; null
    // with the reason in error when the file does not load or lacks the
    // export.
    Entry load(const QString& path, QString* error);

private:
    std::vector<std::unique_ptr<QLibrary>> m_libraries;
};
