#pragma once

#include "service/console/cconsolecommand.h"

// "debug fs dir": the entries of the current directory ("[name]" for
// directories, "base.ext\t\tsize bytes\t\tdate" for files) and their count;
// ".." is left out at the file-system root.
class CFsDirCommand : public CConsoleCommand
{
    Q_OBJECT
public:
    explicit CFsDirCommand(QObject* parent = nullptr, const char* name = nullptr);
    ~CFsDirCommand() override;
    int execute(const QString& args) override;
};
