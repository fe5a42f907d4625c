/*
 * Wraps QLibrary to load plug-in libraries by path and resolve one fixed entry symbol, keeping
 * each library that yields it in m_libraries. isPlainName and pluginPath are static helpers for
 * turning a file name into a path before load is called.
 */
#include "service/core/cpluginloader.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace {

const char* const EntryName = "LoadCliExtWithObject";
const int MaxNameLength = 255;

} // namespace

CPluginLoader::CPluginLoader() = default;

CPluginLoader::~CPluginLoader()
{
    // QLibrary's destructor leaves the library loaded; only unload() would
    // unmap it, and the objects the plug-ins made may outlive this loader.
}

bool CPluginLoader::isPlainName(const QString& fileName)
{
    // Names such as "sub/x.so", "..\x.so" or "../x.so" are refused, as is any name over 255
    // characters.
    return !fileName.isEmpty() && fileName.size() <= MaxNameLength && !fileName.contains(QLatin1Char('/'))
           && !fileName.contains(QLatin1Char('\\')) && !fileName.contains(QLatin1String(".."))
           && !fileName.contains(QChar(0));
}

QString CPluginLoader::pluginPath(const QString& pluginsDirectory, const QString& fileName)
{
    // cleanPath folds the joined path, so "plugins/" plus "a.so" becomes ".../plugins/a.so" with a
    // single slash.
    return QDir::cleanPath(QFileInfo(pluginsDirectory).absoluteFilePath() + QLatin1Char('/') + fileName);
}

CPluginLoader::Entry CPluginLoader::load(const QString& path, QString* error)
{
    // On either failure the QLibrary object is deleted at return; only a library that yields the
    // entry is kept in the list.
    std::unique_ptr<QLibrary> library(new QLibrary(path));
    library->setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!library->load()) {
        if (error)
            *error = library->errorString();
        return nullptr;
    }
    const Entry entry = reinterpret_cast<Entry>(library->resolve(EntryName));
    if (!entry) {
        if (error)
            *error = library->errorString();
        return nullptr;
    }
    m_libraries.push_back(std::move(library));
    return entry;
}
