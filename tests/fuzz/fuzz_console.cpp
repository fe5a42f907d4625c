// Console lines through the command tree of the host console. The input is
// typed lines, one per line, run through the console's line language as the
// telnet line editor hands them over (every group and command of the tree,
// the built-in words, group navigation, environment variables). An input
// with a line that starts with '[' (a section header) is a user profile
// instead: it is stored as the service's "user.ini" and replayed into the
// tree as at start-up.
//
// Every input gets a system core of its own in a fresh file tree, so file
// commands, configuration backups and settings of one input never reach the
// next.

#include "fuzzsupport.h"
#include "hostsupport.h"

#include "service/console/ccv740telnetconsole.h"
#include "service/core/ccv740service.h"
#include "sources/qt/lib/kernel/cvtime.h"

#include <QCoreApplication>

namespace {

// Lines beyond this many are dropped (a console session is typed by hand).
const int MaxLines = 64;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::prepareEnvironment();
    static QCoreApplication app(*argc, *argv);
    // Waits the commands ask for (a device scan's settling time) pass quickly.
    cvtime::setScale(0.001);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = fuzz::latin1(data, size);
    fuzz::HostCore host(QStringLiteral("console"));
    if (!host.isReady())
        return 0;
    CCv740TelnetConsole& console = host.core()->console();

    if (text.startsWith(QLatin1Char('[')) || text.contains(QLatin1String("\n["))) {
        fuzz::writeFile(host.fileSystemRoot() + QStringLiteral("/configuration/user.ini"), text.toLatin1());
        console.loadUserProfile();
    } else {
        QStringList lines = text.split(QLatin1Char('\n'));
        if (lines.size() > MaxLines)
            lines = lines.mid(0, MaxLines);
        for (QString line : lines) {
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
            if (!line.isEmpty())
                console.execute(line);
            fuzz::processEvents();
        }
    }
    console.printPrompt();
    fuzz::processEvents();
    return 0;
}
