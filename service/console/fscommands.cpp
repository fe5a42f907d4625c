/*
 * Resolves the debug file system's paths for the console commands and registers the dir, cd and
 * dump commands under "debug". rootPath reads the setting from the service reached through the
 * node's telnet console. fileSystemRoot canonicalizes the "filesystem" directory below that root
 * path. Commands combine typedPath with isInside to keep a path within that root.
 */
#include "service/console/fscommands.h"

#include "service/console/cfscdcommand.h"
#include "service/console/cfsdircommand.h"
#include "service/console/cfsdumpcommand.h"
#include "service/console/ctelnetconsole.h"
#include "sources/qt/lib/kernel/cpropertyobject.h"

#include <QDir>
#include <QFileInfo>

namespace fscommands {

QString rootPath(CConsoleObject* node)
{
    CTelnetConsole* console = CTelnetConsole::of(node);
    CPropertyObject* service = console ? console->serviceObject() : nullptr;
    if (!service || !service->hasProperty("rootPath"))
        return QString();
    return service->property("rootPath").toString();
}

QString fileSystemRoot(CConsoleObject* node)
{
    const QString root = rootPath(node);
    if (root.isEmpty())
        return QString();
    // canonicalFilePath returns an empty string when the directory does not exist, so callers get
    // the same empty result as for a missing setting.
    return QFileInfo(root + QLatin1String("/filesystem")).canonicalFilePath();
}

bool isInside(const QString& canonicalPath, const QString& root)
{
    if (canonicalPath.isEmpty() || root.isEmpty())
        return false;
    if (canonicalPath == root)
        return true;
    // The added separator keeps a sibling such as "/data/filesystem2" from matching the root
    // "/data/filesystem".
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    return canonicalPath.startsWith(prefix);
}

QString typedPath(const QString& rootPath, const QString& path)
{
    return path.startsWith(QLatin1Char('/'))
               ? rootPath + path
               : QDir::current().canonicalPath() + QLatin1Char('/') + path;
}

CConsoleCommand* addDebugCommands(CConsoleObject* console)
{
    CConsoleCommand* debug = new CConsoleCommand(QStringLiteral("debug"), console);
    debug->setGroup(true);
    CConsoleCommand* fs = new CConsoleCommand(QStringLiteral("Virtual file system"), console);
    fs->setGroup(true);
    fs->addCommand(QStringLiteral("dir"), new CFsDirCommand(console));
    fs->addCommand(QStringLiteral("cd"), new CFsCdCommand(console));
    fs->addCommand(QStringLiteral("dump"), new CFsDumpCommand(console));
    debug->addCommand(QStringLiteral("fs"), fs);
    console->addCommand(QStringLiteral("debug"), debug);
    return debug;
}

} // namespace fscommands
