#pragma once

#include "service/console/cconfigcommand.h"

class CTelnetConsole;

// "system config": without words, every setting of the service ("%1: %2",
// names padded to 20); with name=value words, each setting the service has is
// changed (configChanged when the value differs), any other word becomes a new
// setting through the service's setConfig (a refused word gives 3). The
// start-up properties (rootPath, configFile, isService, outputFile) cannot be
// changed from the console: such a word gives 3 with a message.
class CTelnetConfig : public CConfigCommand
{
    Q_OBJECT
public:
    explicit CTelnetConfig(CTelnetConsole* console, const char* name = nullptr);
    ~CTelnetConfig() override;

    int execute(const QString& args) override;

    // The settings that only the program's start sets.
    static bool isStartupProperty(const QString& name);
};
