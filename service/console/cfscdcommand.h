#pragma once

#include "service/console/cconsolecommand.h"

// "debug fs cd": shows the current directory (relative to the root path, so
// the file-system root reads "/filesystem") or changes it. The target must be
// an existing directory inside the file-system root; a path beginning with
// '/' is taken from the root path.
class CFsCdCommand : public CConsoleCommand
{
    Q_OBJECT
public:
    explicit CFsCdCommand(QObject* parent = nullptr, const char* name = nullptr);
    ~CFsCdCommand() override;
    int execute(const QString& args) override;
};
