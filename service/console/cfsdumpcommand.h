#pragma once

#include "service/console/cconsolecommand.h"

// "debug fs dump": prints a ".ini" or ".tpl" file inside the file-system root.
class CFsDumpCommand : public CConsoleCommand
{
    Q_OBJECT
public:
    // Output of one dump stops after this many bytes, with a message.
    static const qint64 MaxDumpBytes = 1024 * 1024;

    explicit CFsDumpCommand(QObject* parent = nullptr, const char* name = nullptr);
    ~CFsDumpCommand() override;
    int execute(const QString& args) override;
};
