/*
 * Implements the console root's line handling, standard-mode input and output, and console
 * variables. execute either runs one line or, given an empty one, loops reading lines until the
 * input ends or "exit" is typed. Each line is resolved against m_groupPath, passed to
 * CConsoleObject::execute and reported through resultMessage; a group result then updates the
 * path. Output goes to the output device unless the "output" variable names a file that resolves
 * inside m_fileSystemRoot, in which case it is appended there. Console variables are the object's
 * dynamic properties, keyed by their Latin-1 names.
 */
#include "service/console/ccvconsole.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVariant>

#include <cstdio>

CCVConsole::CCVConsole(QObject* parent, const char* name)
    : CConsoleObject(parent, name)
{
}

CCVConsole::~CCVConsole() = default;

int CCVConsole::execute(const QString& line)
{
    if (line.isEmpty())
        return interactiveLoop();
    return runLine(line);
}

int CCVConsole::runLine(const QString& line)
{
    if (line == QLatin1String(":")) {
        setGroupPath(QString());
        return eConsoleOk;
    }
    const bool absolute = line.startsWith(QLatin1Char(':'));
    const QString body = absolute ? line.mid(1) : line;
    // Example: path "atm " and line "show" give "atm  show", which is then trimmed; at the root, "
    // show" becomes "show".
    const QString full = absolute ? body : groupPath() + QLatin1Char(' ') + line;

    const int result = executeAndReport(full.trimmed());
    // Any result other than a group selection, errors included, is passed back unchanged and
    // leaves the path as it was.
    if (result != eConsoleGroupSelected)
        return result;

    // A line of blanks selects no group: the path keeps its form (an absolute
    // one names the root).
    if (body.trimmed().isEmpty()) {
        if (absolute)
            setGroupPath(QString());
    } else if (absolute) {
        // An absolute group replaces the path: ":atm phonebook" gives "atm phonebook ". A relative
        // group is appended instead: with path "atm ", the line "phonebook" gives "atm phonebook
        // ".
        setGroupPath(body + QLatin1Char(' '));
    } else {
        enterGroup(line);
    }
    // The caller sees a group selection as eConsoleOk.
    return eConsoleOk;
}

int CCVConsole::executeAndReport(const QString& line)
{
    const int result = CConsoleObject::execute(line);
    const QString message = resultMessage(result, line);
    if (!message.isEmpty())
        output(message);
    return result;
}

QString CCVConsole::resultMessage(int result, const QString& line)
{
    // An unknown word and a syntax error print the same message; results not listed here print
    // nothing.
    switch (result) {
    case eConsoleUnknownWord:
    case eConsoleSyntaxError:
        return line + QLatin1String(" ==>syntax error.\n");
    case eConsoleInvalidParameter:
        return line + QLatin1String(" ==>Invalid parameter.\n");
    case eConsoleMissingParameter:
        return line + QLatin1String(" ==>Missing parameter.\n");
    case eConsoleUnknownCommand:
        return line + QLatin1String(" ==>Unknown command.\n");
    case eConsoleInternalError:
        return line + QLatin1String(" ==>Internal error !!.\n");
    default:
        return QString();
    }
}

int CCVConsole::interactiveLoop()
{
    for (;;) {
        QString line;
        // This prompt shows the trimmed path without brackets. Any nonzero read result ends the
        // loop, and the loop always returns eConsoleOk whatever the lines did.
        if (readLine(line, groupPath().trimmed() + prompt()) != 0)
            break;
        if (line.isEmpty())
            continue;
        if (line == QLatin1String("exit"))
            break;
        runLine(line);
    }
    return eConsoleOk;
}

// Reads up to the line end. A line that does not fit the line buffer is read
// to its end and refused as a whole, so its tail never runs as a line of its
// own; the line end ("\n" or "\r\n") is stripped as it stands.
int CCVConsole::readLine(QString& line, const QString& prompt)
{
    line.clear();
    output(prompt);

    QIODevice* in = inputDevice();
    if (!in || !in->isReadable())
        return ReadEndOfInput;

    QByteArray data;
    bool readSomething = false;
    bool tooLong = false;
    for (;;) {
        // Pieces of up to LineBufferSize + 1 bytes let a line that is too long show itself without
        // a newline being found first.
        const QByteArray piece = in->readLine(LineBufferSize + 1);
        if (piece.isEmpty()) {
            // Devices that deliver later (sockets, pipes) are waited for; a
            // file or buffer at its end is the end of the input.
            if (in->waitForReadyRead(-1))
                continue;
            break;
        }
        readSomething = true;
        if (!tooLong) {
            data += piece;
            // The line end counts toward the limit. For example, 510 characters plus "\r\n" is 512
            // bytes and is kept, while 511 characters plus "\r\n" is 513 and is refused. Once
            // refused, later pieces are read but dropped until the newline.
            if (data.size() > LineBufferSize) {
                tooLong = true;
                data.clear();
            }
        }
        if (piece.endsWith('\n'))
            break;
    }
    // End of input with no bytes at all is reported as ReadEndOfInput. Input that ends without a
    // newline is still returned as a line.
    if (!readSomething)
        return ReadEndOfInput;
    if (tooLong) {
        writeStandard(QStringLiteral("Line too long, ignored.\n"));
        // A refused line comes back as an empty line with success, and the interactive loop skips
        // empty lines.
        return 0;
    }

    if (data.endsWith("\r\n"))
        data.chop(2);
    else if (data.endsWith('\n'))
        data.chop(1);
    line = typedLine(data);
    return 0;
}

QString CCVConsole::typedLine(const QByteArray& bytes)
{
    QByteArray kept = bytes;
    // Each byte becomes one Latin-1 character, with NULs removed wherever they occur.
    kept.replace('\0', QByteArray());
    return QString::fromLatin1(kept.constData(), kept.size());
}

void CCVConsole::output(const QString& text)
{
    const QString target = envVariable(QStringLiteral("output"));
    // Standard output also clears the remembered refusal, so a later refusal of the same name is
    // reported again.
    if (target.isEmpty() || target == QLatin1String("stdout")) {
        m_refusedOutput.clear();
        writeStandard(text);
        return;
    }

    QString refusal;
    const QString path = outputFilePath(target, &refusal);
    if (!path.isEmpty()) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            // The file is opened, appended to as Latin-1 and closed on every call.
            file.write(text.toLatin1());
            file.close();
            m_refusedOutput.clear();
            return;
        }
        refusal = QStringLiteral("cannot be opened");
    }
    // Only the first refusal of a given target prints the notice; repeats fall back to standard
    // output silently.
    if (m_refusedOutput != target) {
        m_refusedOutput = target;
        writeStandard(QStringLiteral("Output file \"%1\" %2; writing to stdout.\n")
                          .arg(target, refusal));
    }
    writeStandard(text);
}

QString CCVConsole::outputFilePath(const QString& name, QString* refusal) const
{
    const QString outside = QStringLiteral("is outside the file system");
    // A root that is unset or does not exist canonicalizes to empty, and every file is then
    // refused as outside.
    const QString root = m_fileSystemRoot.isEmpty()
                             ? QString()
                             : QFileInfo(m_fileSystemRoot).canonicalFilePath();
    if (root.isEmpty()) {
        *refusal = outside;
        return QString();
    }

    // A relative name is taken from the root; an absolute name stays as given and must pass the
    // prefix check below.
    const QFileInfo info(QDir(root).absoluteFilePath(name));
    QString candidate;
    if (info.exists() || info.isSymLink()) {
        // Existing names are followed to what they stand for; a dangling link
        // is refused, since appending would create its target anywhere.
        candidate = info.canonicalFilePath();
        if (candidate.isEmpty() || !QFileInfo(candidate).isFile()) {
            *refusal = QStringLiteral("cannot be opened");
            return QString();
        }
    } else {
        // For a new file, only its directory is canonicalized, so ".." and links in the directory
        // part are resolved before the prefix check.
        const QString dir = QFileInfo(info.absolutePath()).canonicalFilePath();
        if (dir.isEmpty() || info.fileName().isEmpty()) {
            *refusal = QStringLiteral("cannot be opened");
            return QString();
        }
        candidate = dir + QLatin1Char('/') + info.fileName();
    }

    // The trailing slash stops a sibling such as "/srv/fsx/a" from matching the root "/srv/fs".
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    if (!candidate.startsWith(prefix)) {
        *refusal = outside;
        return QString();
    }
    return candidate;
}

void CCVConsole::writeStandard(const QString& text)
{
    QIODevice* out = outputDevice();
    if (!out)
        return;
    out->write(text.toLatin1());
    // A QFile is flushed so that each write appears at once; other devices are only written to.
    if (QFile* file = qobject_cast<QFile*>(out))
        file->flush();
}

QIODevice* CCVConsole::inputDevice()
{
    // A device set through setInputDevice wins; if it is deleted, the QPointer turns null and
    // standard input is used again.
    if (m_input)
        return m_input.data();
    if (!m_stdin) {
        m_stdin.reset(new QFile);
        // If opening fails, the closed QFile is kept, so later calls return null without trying
        // again. The output device below works the same way.
        if (!m_stdin->open(stdin, QIODevice::ReadOnly))
            return nullptr;
    }
    return m_stdin->isOpen() ? m_stdin.get() : nullptr;
}

QIODevice* CCVConsole::outputDevice()
{
    if (m_output)
        return m_output.data();
    if (!m_stdout) {
        m_stdout.reset(new QFile);
        if (!m_stdout->open(stdout, QIODevice::WriteOnly))
            return nullptr;
    }
    return m_stdout->isOpen() ? m_stdout.get() : nullptr;
}

void CCVConsole::setInputDevice(QIODevice* device)
{
    m_input = device;
}

void CCVConsole::setOutputDevice(QIODevice* device)
{
    m_output = device;
}

void CCVConsole::setFileSystemRoot(const QString& path)
{
    m_fileSystemRoot = path;
}

QString CCVConsole::envVariable(const QString& name) const
{
    // A variable that was never set reads as an empty string.
    const QByteArray key = name.toLatin1();
    if (!hasProperty(key.constData()))
        return QString();
    return property(key.constData()).toString();
}

void CCVConsole::setEnvVariable(const QString& name, const QString& value)
{
    setProperty(name.toLatin1().constData(), QVariant(value));
}

void CCVConsole::enterGroup(const QString& name)
{
    m_groupPath += name + QLatin1Char(' ');
}

void CCVConsole::setGroupPath(const QString& path)
{
    m_groupPath = path;
}

void CCVConsole::leaveGroup()
{
    // Drops the last word of the path: "atm phonebook " becomes "atm ", and "atm " becomes the
    // root.
    QStringList names = m_groupPath.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (names.isEmpty()) {
        m_groupPath.clear();
        return;
    }
    names.removeLast();
    m_groupPath = names.isEmpty() ? QString() : names.join(QLatin1Char(' ')) + QLatin1Char(' ');
}

QString CCVConsole::groupPath() const
{
    return m_groupPath;
}
