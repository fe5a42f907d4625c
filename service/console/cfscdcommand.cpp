/*
 * Implements the debug file system's cd command. After the base class parses the arguments, it
 * shows or changes the process's current directory. The fscommands helpers supply the root path,
 * the file-system root, typed-path resolution and the containment check. The change goes through
 * QDir::setCurrent, so it applies to the whole process.
 */
#include "service/console/cfscdcommand.h"

#include "service/console/fscommands.h"

#include <QDir>
#include <QFileInfo>

CFsCdCommand::CFsCdCommand(QObject* parent, const char* name)
    : CConsoleCommand(
          QStringLiteral("Displays the name of or changes the current directory."), parent, name)
{
    addParameter(QStringLiteral("dir"), QStringLiteral("dir=<path>"),
                 QStringLiteral("Path to change to."), false);
}

CFsCdCommand::~CFsCdCommand() = default;

int CFsCdCommand::execute(const QString& args)
{
    const int result = CConsoleCommand::execute(args);
    if (result != eConsoleOk)
        return result;
    const QString rootPath = fscommands::rootPath(this);
    // Without a root path the command does nothing and reports success.
    if (rootPath.isEmpty())
        return eConsoleOk;

    const QString root = fscommands::fileSystemRoot(this);
    const QString base = QFileInfo(rootPath).canonicalFilePath();
    const QString current = QDir::current().canonicalPath();

    if (!hasProperty("dir")) {
        // Shown from the root path on, so the file-system root reads
        // "/filesystem".
        const QString shown = (!base.isEmpty() && fscommands::isInside(current, root))
                                  ? current.mid(base.length())
                                  : current;
        output(QStringLiteral("Current directory = %1\n").arg(shown));
        return eConsoleOk;
    }

    const QString dir = value(QStringLiteral("dir"));
    // ".." at the file-system root is refused here with the not-exist message, before any path is
    // resolved.
    if (dir == QLatin1String("..") && current == root) {
        output(QStringLiteral("Directory does not exist [%1]\n").arg(dir));
        return eConsoleInternalError;
    }

    const QFileInfo info(fscommands::typedPath(rootPath, dir));
    const QString canonical = info.canonicalFilePath();
    // An empty canonical path means the target does not exist.
    if (canonical.isEmpty() || !info.isDir()) {
        output(QStringLiteral("Failed to set current dir to %1\n").arg(dir));
        return eConsoleInternalError;
    }
    // The debug file system ends at its root: nothing above or beside it.
    if (!fscommands::isInside(canonical, root)) {
        output(QStringLiteral("Directory does not exist [%1]\n").arg(dir));
        return eConsoleInternalError;
    }
    // Changing directory can still fail after every check has passed, for example on permissions.
    if (!QDir::setCurrent(canonical)) {
        output(QStringLiteral("Failed to set current dir to %1\n").arg(dir));
        return eConsoleInternalError;
    }
    return eConsoleOk;
}
