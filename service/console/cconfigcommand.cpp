/*
 * Gives the configuration command its fixed description, and a help text with no syntax or
 * parameter block; listExtras is an empty hook.
 */
#include "service/console/cconfigcommand.h"

CConfigCommand::CConfigCommand(QObject* parent, const char* name)
    : CConsoleCommand(QStringLiteral("Display and modify the configuration."), parent, name)
{
}

CConfigCommand::~CConfigCommand() = default;

void CConfigCommand::printHelp(bool full)
{
    // Two tabs stand where the base help pads the name to a 16-wide field.
    output(QStringLiteral("%1\t\t: %2\n").arg(objectName(), description()));
    if (full)
        output(QStringLiteral("\nWithout parameters will display a list of current settings.\n"));
}

void CConfigCommand::listExtras()
{
}
