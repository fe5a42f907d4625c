/*
 * Implements the debug file system's dir command. It lists the process's current directory, only
 * when that directory lies inside the file-system root, with one output call per entry followed by
 * a count.
 */
#include "service/console/cfsdircommand.h"

#include "service/console/fscommands.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

CFsDirCommand::CFsDirCommand(QObject* parent, const char* name)
    : CConsoleCommand(
          QStringLiteral("Displays a list of files and subdirs in the file system."), parent, name)
{
}

CFsDirCommand::~CFsDirCommand() = default;

int CFsDirCommand::execute(const QString& args)
{
    const int result = CConsoleCommand::execute(args);
    if (result != eConsoleOk)
        return result;
    if (fscommands::rootPath(this).isEmpty())
        return eConsoleOk;

    const QString root = fscommands::fileSystemRoot(this);
    const QString current = QDir::current().canonicalPath();
    if (!fscommands::isInside(current, root)) {
        output(QStringLiteral("Current directory is outside the file system.\n"));
        return eConsoleInternalError;
    }
    const bool atRoot = current == root;

    // "." and ".." are included because AllEntries is used without NoDotAndDotDot. Hidden and
    // system entries are listed too, sorted by name regardless of case.
    const QFileInfoList entries =
        QDir(current).entryInfoList(QStringList(QStringLiteral("*")),
                                    QDir::AllEntries | QDir::Hidden | QDir::System,
                                    QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& entry : entries) {
        if (entry.isDir()) {
            if (atRoot && entry.fileName() == QLatin1String(".."))
                continue;
            output(QStringLiteral("[%1]\n").arg(entry.fileName()));
        } else {
            // The base name runs up to the first dot: "a.b.ini" prints as "a" + "." + "b.ini", and
            // a file without a dot prints with a trailing dot.
            output(QStringLiteral("%1.%2\t\t%3 bytes\t\t%4\n")
                       .arg(entry.baseName(), entry.completeSuffix(),
                            QString::number(entry.size()),
                            entry.lastModified().toString(Qt::TextDate)));
        }
    }
    // The count drops one at the root for the skipped "..", but "." is still counted. For example,
    // a root holding three files reports 4 objects.
    output(QStringLiteral("\t%1 vfs objects\n\n").arg(entries.size() - (atRoot ? 1 : 0)));
    return eConsoleOk;
}
