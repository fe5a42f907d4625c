#pragma once

#include "service/console/cconsolecommand.h"
#include "service/core/csysinfo.h"

class CPropertyObject;

// "system info": collects the system information (no file given) or reads a
// report file, and prints the tree when it is there, possibly well after the
// prompt: "[OBJECT] == name ==" for a category followed by its lines,
// "[DATA  ] name = value " for an item. A collection or report that fails
// prints its error instead.
//
// A report file is looked for in the debug file system only: a name that
// begins with '/' is taken from the service's root path, any other from the
// current directory, and the file must lie inside the file-system root.
class CSysInfoCommand : public CConsoleCommand
{
    Q_OBJECT
public:
    explicit CSysInfoCommand(QObject* parent = nullptr, const char* name = nullptr);
    ~CSysInfoCommand() override;

    int execute(const QString& args) override;

    // Writes the lines of one node of the tree and of its children.
    void printSysInfo(const CPropertyObject* node);

    CSysInfo& sysInfo() { return m_sysInfo; }

private slots:
    void slotDataAvailable();
    void slotFailed(const QString& message);

private:
    CSysInfo m_sysInfo;
};
