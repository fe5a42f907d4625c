/*
 * Implements the debug file system's dump command. It prints an .ini or .tpl file inside the
 * file-system root, reading it line by line in bounded pieces and stopping once MaxDumpBytes have
 * been written.
 */
#include "service/console/cfsdumpcommand.h"

#include "service/console/fscommands.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Upper bound of one readLine call; a longer line arrives over several pieces.
const qint64 DumpPieceSize = 4096;

} // namespace

CFsDumpCommand::CFsDumpCommand(QObject* parent, const char* name)
    : CConsoleCommand(QStringLiteral("Dump content of a ini or tpl file."), parent, name)
{
    addParameter(QStringLiteral("file"), QStringLiteral("file=<file name>"),
                 QStringLiteral("File name"), true);
}

CFsDumpCommand::~CFsDumpCommand() = default;

int CFsDumpCommand::execute(const QString& args)
{
    const int result = CConsoleCommand::execute(args);
    if (result != eConsoleOk)
        return result;
    const QString rootPath = fscommands::rootPath(this);
    if (rootPath.isEmpty())
        return eConsoleOk;

    const QString file = value(QStringLiteral("file"));
    const QFileInfo info(fscommands::typedPath(rootPath, file));
    const QString canonical = info.canonicalFilePath();
    // A file outside the debug file system does not exist for it.
    if (!info.exists() || !fscommands::isInside(canonical, fscommands::fileSystemRoot(this))) {
        output(QStringLiteral("File does not exists %1\n").arg(file));
        return eConsoleInternalError;
    }
    // The suffix is taken from the typed name, not the canonical target, and must match exactly:
    // "x.ini" passes, while "x.bak.ini" has the suffix "bak.ini" and is refused.
    const QString suffix = info.completeSuffix();
    if (!QFileInfo(canonical).isFile()
        || (suffix != QLatin1String("ini") && suffix != QLatin1String("tpl"))) {
        output(QStringLiteral("Is not a file object %1\n").arg(file));
        return eConsoleInternalError;
    }

    QFile input(canonical);
    // A file that cannot be opened prints nothing and still reports success.
    if (!input.open(QIODevice::ReadOnly))
        return eConsoleOk;
    qint64 written = 0;
    while (!input.atEnd()) {
        // The cap is checked before each piece, so up to one piece beyond MaxDumpBytes can be
        // printed before the stop notice.
        if (written >= MaxDumpBytes) {
            output(QStringLiteral("\nOutput stopped after %1 bytes.\n").arg(MaxDumpBytes));
            break;
        }
        const QByteArray piece = input.readLine(DumpPieceSize + 1);
        if (piece.isEmpty())
            break;
        written += piece.size();
        output(QString::fromLatin1(piece.constData(), piece.size()));
    }
    input.close();
    return eConsoleOk;
}
