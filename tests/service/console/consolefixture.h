#pragma once

#include "service/console/cconsolecommand.h"
#include "service/console/ccvconsole.h"

#include <QBuffer>
#include <QStringList>

// A console with a few declared groups, shaped like the host console's tree:
//
//   list, saveall
//   env      get, set, list (raw arguments)
//   adsl     info, log (state mandatory, file optional)
//   atm      ifadd; phonebook: add, list
//   debug    fs: cd (dir optional; fails with 6 for "nowhere"), dump (file mandatory)
//
// Every body records its call in calls ("adsl log file=true state=on", the
// parameters in name order) and writes its output to the buffer.
class ConsoleFixture
{
public:
    ConsoleFixture();
    ~ConsoleFixture();

    // Runs one typed line.
    int run(const QString& line);
    // The output written since the last take.
    QByteArray take();

    CCVConsole* console = nullptr;
    QBuffer out;
    QStringList calls;

private:
    int record(CConsoleCommand& command);
};
