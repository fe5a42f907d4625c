#pragma once

#include "service/console/cconsolecommand.h"

// Base of the command that lists and changes the service's settings. Its help
// has no syntax line: "name\t\t: description", and with full help a note that
// it lists the settings when given no words.
class CConfigCommand : public CConsoleCommand
{
    Q_OBJECT
public:
    explicit CConfigCommand(QObject* parent = nullptr, const char* name = nullptr);
    ~CConfigCommand() override;

    void printHelp(bool full) override;
    // Run after the settings list; nothing here.
    virtual void listExtras();

signals:
    // A setting of the service was changed to another value.
    void configChanged(const QString& name);
};
