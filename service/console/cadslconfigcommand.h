#pragma once

#include "service/console/cconsolecommand.h"

// "adsl config": sets the line mode option ("test" element with attribute
// "type" in the "adsloptions" of every board-4 modem's configuration element,
// together with a "monitor" element ENABLE 0), or removes it with NORMAL, and
// soft-resets the modem.
class CAdslConfigCommand : public CConsoleCommand
{
    Q_OBJECT
public:
    explicit CAdslConfigCommand(QObject* parent = nullptr, const char* name = nullptr);
    ~CAdslConfigCommand() override;

    int execute(const QString& args) override;
};
