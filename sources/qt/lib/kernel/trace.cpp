#include "sources/qt/lib/kernel/trace.h"

#include "sources/qt/lib/kernel/programvariant.h"
#include "sources/qt/lib/kernel/settingsstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSettings>
#include <QTime>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QMutex traceMutex;

namespace {

const char* const IncludeKey = "/Halvard/qt/debug/filter/include";
const char* const ExcludeKey = "/Halvard/qt/debug/filter/exclude";
const char* const TimeStampKey = "/Halvard/qt/debug/includeTimeStamp";
const char* const VersionKey = "/Halvard/qt/debug/version";

// A statement is handed on in pieces of this size, as the original stream
// buffer did when it filled up.
const int PieceSize = 1023;
// Indent of the lines of a text that holds inner line feeds: the width of
// the header, so message texts line up.
const int HeaderWidth = 23;
const int SourceWidth = 20;

struct TraceSettings
{
    bool read = false;
    bool passAll = true;
    bool timeStamp = false;
    QString include = QStringLiteral(".*");
    QString exclude;
    QRegularExpression includeRe;
    QRegularExpression excludeRe;
};

// Guards the settings; never held while tracing or while holding traceMutex.
QMutex settingsMutex;

TraceSettings& settingsState()
{
    // Never destroyed: statements may still run from static destructors.
    static TraceSettings* state = new TraceSettings;
    return *state;
}

// Output state, guarded by traceMutex.
struct TraceOutput
{
    TraceSink sink;
    QString fileName = QStringLiteral("trace.log");
    int fd = -1;
};

TraceOutput& outputState()
{
    static TraceOutput* state = new TraceOutput;
    return *state;
}

// Bool entries may be stored as a bool or as text ("true", "1").
bool readBool(const QVariant& value)
{
    if (value.userType() == QMetaType::Bool)
        return value.toBool();
    const QString text = value.toString().trimmed();
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    bool ok = false;
    const long long number = text.toLongLong(&ok);
    return ok && number != 0;
}

TraceSettings loadSettings()
{
    TraceSettings s;
    std::unique_ptr<QSettings> registry = openRegistry(RegistryHive::CurrentUser);
    std::unique_ptr<QSettings> machine = openRegistry(RegistryHive::LocalMachine);
    // Like the settings store's default search path: the user's value first,
    // then the machine's (where the logging switch writes), then the default.
    auto read = [&](const char* key, const QVariant& fallback) {
        const QString k = QLatin1String(key);
        if (registry->contains(k))
            return registry->value(k);
        return machine->value(k, fallback);
    };
    s.include = read(IncludeKey, QStringLiteral(".*")).toString();
    s.exclude = read(ExcludeKey, QString()).toString();
    s.timeStamp = readBool(read(TimeStampKey, false));
    registry->setValue(QLatin1String(VersionKey), QStringLiteral("1.0.0"));
    registry->sync();
    s.passAll = s.include.isEmpty()
                || (s.include == QLatin1String(".*") && s.exclude.isEmpty());
    if (!s.passAll) {
        s.includeRe = QRegularExpression(s.include);
        if (!s.exclude.isEmpty())
            s.excludeRe = QRegularExpression(s.exclude);
    }
    s.read = true;
    return s;
}

// The settings, read on first use. Reading is done without the lock so that
// a message the settings store might print cannot deadlock a handler that
// traces; a statement made while this thread reads sees the defaults.
TraceSettings currentSettings()
{
    static thread_local bool reading = false;
    {
        QMutexLocker lock(&settingsMutex);
        if (settingsState().read)
            return settingsState();
    }
    if (reading)
        return TraceSettings();
    reading = true;
    TraceSettings loaded = loadSettings();
    reading = false;
    QMutexLocker lock(&settingsMutex);
    if (!settingsState().read)
        settingsState() = loaded;
    return settingsState();
}

bool matches(const QRegularExpression& re, const QString& text)
{
    // An invalid pattern simply fails to match.
    return re.isValid() && re.match(text).hasMatch();
}

bool passes(const TraceSettings& s, const QByteArray& source)
{
    if (s.passAll)
        return true;
    const QString name = QString::fromLatin1(source);
    if (!matches(s.includeRe, name))
        return false;
    return s.exclude.isEmpty() || !matches(s.excludeRe, name);
}

QByteArray paddedSource(const QByteArray& source)
{
    QByteArray padded = source.left(SourceWidth);
    padded.append(QByteArray(SourceWidth - padded.size(), ' '));
    return padded;
}

void writeAll(int fd, const QByteArray& data)
{
    const char* p = data.constData();
    qint64 left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        p += n;
        left -= n;
    }
}

// One piece to the sinks (traceMutex held).
void writePiece(const QByteArray& prefix, const QByteArray& piece, bool host)
{
    QByteArray out = piece;
    if (!host)
        out.replace("\n", "\r\n");
    out.prepend(prefix);
    TraceOutput& o = outputState();
    // The file first: whoever sees a line on standard error finds it in the
    // file already.
    if (!host && o.fd >= 0)
        writeAll(o.fd, out);
    if (o.sink) {
        o.sink(out);
    } else {
        std::fwrite(out.constData(), 1, static_cast<size_t>(out.size()), stderr);
        std::fflush(stderr);
    }
}

// writeTraceText's body (traceMutex held).
void writeTextLocked(const QByteArray& text, bool timeStamp, bool host)
{
    const QByteArray prefix = timeStamp ? traceTimeStamp().toLatin1() : QByteArray();
    const int lf = text.indexOf('\n');
    if (lf >= 0 && lf < text.size() - 1) {
        const QByteArray indent(HeaderWidth, ' ');
        const QList<QByteArray> lines = text.split('\n');
        for (const QByteArray& line : lines) {
            if (!line.isEmpty())
                writePiece(prefix, indent + line + '\n', host);
        }
        return;
    }
    writePiece(prefix, text, host);
}

bool isPlainFileName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name.contains(QChar(0)))
        return false;
    return QFile::encodeName(name).size() <= 255;
}

// Opens (creating it when missing) the private trace directory: owned by us,
// not a symlink, mode 0700. Returns a directory descriptor or -1.
int openPrivateDirectory(const QString& path)
{
    const QFileInfo info(path);
    QDir().mkpath(info.absolutePath());
    const QByteArray local = QFile::encodeName(path);
    if (::mkdir(local.constData(), 0700) != 0 && errno != EEXIST)
        return -1;
    const int fd = ::open(local.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return -1;
    }
    if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Creates (empties) the trace file in the private directory, never through a
// symlink and never anything but a regular file, readable by its owner only.
// Returns a descriptor or -1.
int openTraceFile(const QString& name)
{
    const int dirFd = openPrivateDirectory(traceDirectory());
    if (dirFd < 0)
        return -1;
    const QByteArray local = QFile::encodeName(name);
    // Non-blocking so a FIFO planted under the name cannot hang the open.
    const int fd = ::openat(dirFd, local.constData(),
                            O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                            0600);
    ::close(dirFd);
    if (fd < 0)
        return -1;
    // A file left from earlier is made as private as a new one.
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()
        || ((st.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0)
        || ::ftruncate(fd, 0) != 0 || ::fcntl(fd, F_SETFL, O_APPEND) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

// ---------------------------------------------------------------------------

CTraceStatement::CTraceStatement(const char* source)
    : m_source(source ? source : "")
    , m_host(isHostService())
{
    m_pass = traceSourcePasses(m_source);
    // The diagnostics program writes nothing for a filtered source; the host
    // service still writes the message, only without the header.
    m_collect = m_pass || m_host;
}

CTraceStatement::~CTraceStatement()
{
    if (!m_collect)
        return;
    const bool timeStamp = currentSettings().timeStamp;
    if (m_host) {
        const QByteArray message = m_text.toLatin1() + '\n';
        QMutexLocker lock(&traceMutex);
        if (m_pass)
            writeTextLocked('[' + paddedSource(m_source) + ']', timeStamp, true);
        writeTextLocked(message, timeStamp, true);
        return;
    }
    const QByteArray all = traceHeader(m_source) + m_text.toLatin1() + '\n';
    QMutexLocker lock(&traceMutex);
    for (int pos = 0; pos < all.size(); pos += PieceSize)
        writeTextLocked(all.mid(pos, PieceSize), timeStamp, false);
}

CTraceStatement& CTraceStatement::operator<<(const QString& text)
{
    if (m_collect)
        m_text += text;
    return *this;
}

CTraceStatement& CTraceStatement::operator<<(const char* text)
{
    if (m_collect && text)
        m_text += QString::fromLatin1(text);
    return *this;
}

CTraceStatement& CTraceStatement::operator<<(const QByteArray& text)
{
    if (m_collect)
        m_text += QString::fromLatin1(text.constData(), text.size());
    return *this;
}

CTraceStatement& CTraceStatement::operator<<(char c)
{
    if (m_collect)
        m_text += QChar::fromLatin1(c);
    return *this;
}

CTraceStatement& CTraceStatement::operator<<(QChar c)
{
    if (m_collect)
        m_text += c;
    return *this;
}

CTraceStatement& CTraceStatement::operator<<(bool value)
{
    if (m_collect)
        m_text += value ? QLatin1Char('1') : QLatin1Char('0');
    return *this;
}

// Negative numbers in base 16 print as their two's complement, as a stream does.
CTraceStatement& CTraceStatement::operator<<(int value)
{
    if (m_collect)
        m_text += m_base == 10 ? QString::number(value)
                               : QString::number(static_cast<unsigned int>(value), m_base);
    return *this;
}

CTraceStatement& CTraceStatement::operator<<(unsigned int value)
{
    if (m_collect)
        m_text += QString::number(value, m_base);
    return *this;
}

CTraceStatement& CTraceStatement::operator<<(long value)
{
    if (m_collect)
        m_text += m_base == 10 ? QString::number(value)
                               : QString::number(static_cast<unsigned long>(value), m_base);
    return *this;
}

CTraceStatement& CTraceStatement::operator<<(unsigned long value)
{
    if (m_collect)
        m_text += QString::number(value, m_base);
    return *this;
}

CTraceStatement& CTraceStatement::operator<<(long long value)
{
    if (m_collect)
        m_text += m_base == 10 ? QString::number(value)
                               : QString::number(static_cast<unsigned long long>(value), m_base);
    return *this;
}

CTraceStatement& CTraceStatement::operator<<(unsigned long long value)
{
    if (m_collect)
        m_text += QString::number(value, m_base);
    return *this;
}

CTraceStatement& CTraceStatement::operator<<(short value)
{
    return *this << static_cast<int>(value);
}

CTraceStatement& CTraceStatement::operator<<(unsigned short value)
{
    return *this << static_cast<unsigned int>(value);
}

CTraceStatement& CTraceStatement::operator<<(double value)
{
    // A stream's default: six significant digits.
    if (m_collect)
        m_text += QString::number(value, 'g', 6);
    return *this;
}

CTraceStatement& CTraceStatement::operator<<(float value)
{
    return *this << static_cast<double>(value);
}

CTraceStatement& CTraceStatement::operator<<(const void* pointer)
{
    if (m_collect)
        m_text += QLatin1String("0x")
                  + QString::number(reinterpret_cast<quintptr>(pointer), 16);
    return *this;
}

CTraceStatement& CTraceStatement::operator<<(tracefmt::Base base)
{
    if (base.base >= 2 && base.base <= 36)
        m_base = base.base;
    return *this;
}

// ---------------------------------------------------------------------------

void writeTraceText(const QByteArray& text)
{
    const bool timeStamp = currentSettings().timeStamp;
    const bool host = isHostService();
    QMutexLocker lock(&traceMutex);
    writeTextLocked(text, timeStamp, host);
}

bool traceSourcePasses(const QByteArray& source)
{
    return passes(currentSettings(), source);
}

QByteArray traceHeader(const QByteArray& source)
{
    return '[' + paddedSource(source) + "] ";
}

QString traceTimeStamp()
{
    return traceTimeStamp(QTime::currentTime());
}

// Hour, minute and second right-aligned in 2 characters, milliseconds in 3,
// padded with blanks.
QString traceTimeStamp(const QTime& time)
{
    return QStringLiteral("%1:%2:%3.%4 ")
        .arg(time.hour(), 2)
        .arg(time.minute(), 2)
        .arg(time.second(), 2)
        .arg(time.msec(), 3);
}

QString traceDirectory()
{
    QString base = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"));
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/cv740/log");
}

void setTraceFileName(const QString& name)
{
    if (isHostService() || !isPlainFileName(name))
        return;
    QMutexLocker lock(&traceMutex);
    outputState().fileName = name;
}

QString traceFileName()
{
    QMutexLocker lock(&traceMutex);
    return traceDirectory() + QLatin1Char('/') + outputState().fileName;
}

void enableTraceFile(int flags)
{
    if (isHostService() || (flags & 1) == 0)
        return;
    QMutexLocker lock(&traceMutex);
    TraceOutput& o = outputState();
    if (o.fd >= 0) {
        ::close(o.fd);
        o.fd = -1;
    }
    o.fd = openTraceFile(o.fileName);
}

bool traceFileOpen()
{
    QMutexLocker lock(&traceMutex);
    return outputState().fd >= 0;
}

void closeTraceFile()
{
    QMutexLocker lock(&traceMutex);
    TraceOutput& o = outputState();
    if (o.fd >= 0)
        ::close(o.fd);
    o.fd = -1;
}

QString traceHexDump(const QString& prefix, const unsigned char* data, int length, bool flag,
                     int group)
{
    if (!data || length <= 0)
        return QString();
    if (group <= 0)
        group = 1;
    const int perLine = 16;
    // Width of the hexadecimal part of a full line, so that '|' lines up.
    const int fullWidth = perLine * 2 + perLine / group;
    QStringList lines;
    for (int offset = 0; offset < length; offset += perLine) {
        const int count = qMin(perLine, length - offset);
        QString hex;
        QString chars;
        for (int i = 0; i < count; ++i) {
            const unsigned char b = data[offset + i];
            hex += QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
            if ((i + 1) % group == 0)
                hex += QLatin1Char(' ');
            chars += (b < 0x20 || b > 0x7F) ? QLatin1Char('.') : QLatin1Char(char(b));
        }
        QString line = prefix;
        if (flag)
            line += QStringLiteral("%1: ").arg(offset, 4, 16, QLatin1Char('0')).toUpper();
        line += hex.leftJustified(fullWidth) + QLatin1Char('|') + chars;
        lines.append(line);
    }
    return lines.join(QLatin1Char('\n'));
}

void setTraceSink(const TraceSink& sink)
{
    QMutexLocker lock(&traceMutex);
    outputState().sink = sink;
}

void resetTraceSettings()
{
    QMutexLocker lock(&settingsMutex);
    settingsState() = TraceSettings();
}
