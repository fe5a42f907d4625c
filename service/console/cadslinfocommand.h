#pragma once

#include "service/console/cconsolecommand.h"
#include "service/device/kdsl_status.h"

// "adsl info": the line report of every board-4 modem of the service's device
// map; a modem of another board type gets a message instead.
//
// Every piece of the report goes through print (here: the console output);
// the log command overrides print to copy the pieces into the system log.
class CAdslInfoCommand : public CConsoleCommand
{
    Q_OBJECT
public:
    explicit CAdslInfoCommand(QObject* parent = nullptr, const char* name = nullptr);
    ~CAdslInfoCommand() override;

    int execute(const QString& args) override;
    // Writes one piece of output.
    virtual void print(const QString& text);

    // Prints the report of the record through print. The record's 15-minute
    // and 24-hour blocks then hold the differences printed: hand in a copy.
    int printLineStatus(KDSL_STATUS& record);
    // The body of "adsl info".
    int showLineStatus();

protected:
    CAdslInfoCommand(const QString& description, QObject* parent, const char* name);
};
