#pragma once

#include "service/console/cconsolecommand.h"

// "adsl monitor": appends a "monitor" element (ENABLE 1 or 0) to the
// "adsloptions" of every board-4 modem's configuration element, clears the
// modem state of its line status record and soft-resets the modem.
class CAdslMonitorCommand : public CConsoleCommand
{
    Q_OBJECT
public:
    explicit CAdslMonitorCommand(QObject* parent = nullptr, const char* name = nullptr);
    ~CAdslMonitorCommand() override;

    int execute(const QString& args) override;
};
