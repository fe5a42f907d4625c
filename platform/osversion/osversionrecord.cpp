/*
 * Fills an OsVersionRecord either from the CV_OS_OVERRIDE text or from the running Linux system.
 * queryOsVersion tries the override first. If the override cannot be parsed, a message goes to
 * stderr and the running system is used instead. In that case uname's release gives major, minor
 * and build, and an os-release file gives the name. queryWow64 reads the same override for its
 * wow64 key, so both functions agree while an override parses. The parsing helpers work on plain
 * text and do not touch the environment.
 */
#include "platform/osversion/osversionrecord.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>
#include <sys/utsname.h>

namespace {

// Cap applied to the raw sp text of an override.
const int kMaxServicePack = 127;
const qint64 kMaxOsReleaseSize = 64 * 1024;

// Reads a small regular file; anything else (missing, FIFO, device, too big)
// gives an empty result.
QByteArray readSmallFile(const QString& path)
{
    QFileInfo info(path);
    // The size is checked before opening, and the read is capped again in case the file has grown
    // in between.
    if (!info.isFile() || info.size() > kMaxOsReleaseSize)
        return QByteArray();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.read(kMaxOsReleaseSize);
}

// One os-release value: unquoted, or in double quotes (with backslash escapes)
// or single quotes.
QString unquote(const QByteArray& raw)
{
    QByteArray v = raw.trimmed();
    if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"')) {
        QByteArray out;
        for (int i = 1; i < v.size() - 1; ++i) {
            char c = v.at(i);
            // Only \", \\, \$ and \` are unescaped; any other backslash stays. So "a\"b\n" gives
            // a"b\n, with the backslash-n kept as two characters. The bound keeps a backslash just
            // before the closing quote literal.
            if (c == '\\' && i + 1 < v.size() - 1) {
                char n = v.at(i + 1);
                if (n == '"' || n == '\\' || n == '$' || n == '`') {
                    out.append(n);
                    ++i;
                    continue;
                }
            }
            out.append(c);
        }
        return QString::fromUtf8(out);
    }
    if (v.size() >= 2 && v.startsWith('\'') && v.endsWith('\''))
        return QString::fromUtf8(v.mid(1, v.size() - 2));
    return QString::fromUtf8(v);
}

// Accepts decimal, or hex after a 0x prefix, and rejects values over 32 bits. For example, "0x10"
// gives 16 and "4294967296" fails. *value is written only on success.
bool parseNumber(const QString& text, quint32* value)
{
    bool ok = false;
    QString t = text.trimmed();
    qulonglong v = t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)
            ? t.mid(2).toULongLong(&ok, 16) : t.toULongLong(&ok, 10);
    if (!ok || v > 0xFFFFFFFFull)
        return false;
    *value = static_cast<quint32>(v);
    return true;
}

OsVersionRecord runningLinux()
{
    OsVersionRecord rec;
    rec.platform = OsPlatformLinux;
    struct utsname u;
    // A failing uname leaves major, minor and build at zero.
    if (uname(&u) == 0)
        parseKernelRelease(QByteArray(u.release), &rec.major, &rec.minor, &rec.build);
    QByteArray content = readSmallFile(QStringLiteral("/etc/os-release"));
    // /usr/lib/os-release is read only when /etc/os-release is missing, unreadable, too big or
    // empty.
    if (content.isEmpty())
        content = readSmallFile(QStringLiteral("/usr/lib/os-release"));
    rec.name = osReleaseName(content);
    if (rec.name.isEmpty())
        rec.name = QStringLiteral("Linux");
    return rec;
}

} // namespace

QString osReleaseName(const QByteArray& content)
{
    QString pretty, name, version;
    const QList<QByteArray> lines = content.split('\n');
    // A key that repeats keeps its last value.
    for (const QByteArray& rawLine : lines) {
        QByteArray line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        int eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        QByteArray key = line.left(eq).trimmed();
        QString value = unquote(line.mid(eq + 1));
        if (key == "PRETTY_NAME")
            pretty = value;
        else if (key == "NAME")
            name = value;
        else if (key == "VERSION")
            version = value;
    }
    // For example, without PRETTY_NAME, NAME=Foo and VERSION=2 give "Foo 2", while NAME alone
    // gives "Foo".
    if (!pretty.isEmpty())
        return pretty;
    if (!name.isEmpty() && !version.isEmpty())
        return name + QLatin1Char(' ') + version;
    return name;
}

// Reads up to three dot-separated decimal runs and stops at the first other character.
// 6.1.0-18-amd64 gives 6, 1, 0 (the '-' stores the 0 and ends the scan), 5.10 gives 5, 10, 0, and
// text starting with a non-digit gives all zeros. Each part saturates at 0xFFFFFFFF.
void parseKernelRelease(const QByteArray& release, quint32* major, quint32* minor, quint32* patch)
{
    quint32* parts[3] = {major, minor, patch};
    for (quint32* p : parts)
        *p = 0;
    int index = 0;
    quint64 value = 0;
    bool any = false;
    for (char c : release) {
        if (c >= '0' && c <= '9') {
            value = value * 10 + quint64(c - '0');
            if (value > 0xFFFFFFFFull)
                value = 0xFFFFFFFFull;
            any = true;
        } else {
            if (any)
                *parts[index] = static_cast<quint32>(value);
            ++index;
            // Two separators in a row, as in 5..1, also end the scan and keep only the parts read
            // so far.
            if (c != '.' || index >= 3 || !any)
                return;
            value = 0;
            any = false;
        }
    }
    if (any && index < 3)
        *parts[index] = static_cast<quint32>(value);
}

// Items are key=value pairs split by ';', and keys are case-insensitive. The record starts with
// platform NT. *rec and *failing are written only when every item parses, and *error only on
// failure. For example, major=10;build=19045;product=1;query=basic gives an NT record with failing
// 1.
bool parseOsOverride(const QString& text, OsVersionRecord* rec, int* failing, QString* error)
{
    OsVersionRecord r;
    r.platform = OsPlatformNT;
    int fail = 0;
    const QStringList items = text.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& rawItem : items) {
        QString item = rawItem.trimmed();
        if (item.isEmpty())
            continue;
        int eq = item.indexOf(QLatin1Char('='));
        if (eq <= 0) {
            *error = QStringLiteral("item without '=': ") + item;
            return false;
        }
        QString key = item.left(eq).trimmed().toLower();
        QString value = item.mid(eq + 1).trimmed();
        quint32 n = 0;
        if (key == QLatin1String("platform")) {
            // platform takes linux, in any case, or any 32-bit number.
            if (value.compare(QLatin1String("linux"), Qt::CaseInsensitive) == 0) {
                r.platform = OsPlatformLinux;
                continue;
            }
            if (!parseNumber(value, &n)) {
                *error = QStringLiteral("bad platform: ") + value;
                return false;
            }
            r.platform = n;
        } else if (key == QLatin1String("sp")) {
            // Taken as written: Windows 9x reports texts such as " C ".
            r.servicePack = rawItem.mid(rawItem.indexOf(QLatin1Char('=')) + 1).left(kMaxServicePack);
        } else if (key == QLatin1String("name")) {
            r.name = value;
        } else if (key == QLatin1String("query")) {
            // query maps ex, basic and none to failing 0, 1 and 2; these values are
            // case-sensitive.
            if (value == QLatin1String("ex"))
                fail = 0;
            else if (value == QLatin1String("basic"))
                fail = 1;
            else if (value == QLatin1String("none"))
                fail = 2;
            else {
                *error = QStringLiteral("bad query: ") + value;
                return false;
            }
        } else {
            if (!parseNumber(value, &n)) {
                *error = QStringLiteral("bad number for ") + key + QStringLiteral(": ") + value;
                return false;
            }
            // A number outside a field's range gets the same error as an unknown key, for example
            // product=256 or wow64=2.
            if (key == QLatin1String("major"))
                r.major = n;
            else if (key == QLatin1String("minor"))
                r.minor = n;
            else if (key == QLatin1String("build"))
                r.build = n;
            else if (key == QLatin1String("spmajor") && n <= 0xFFFF)
                r.servicePackMajor = quint16(n);
            else if (key == QLatin1String("spminor") && n <= 0xFFFF)
                r.servicePackMinor = quint16(n);
            else if (key == QLatin1String("suite") && n <= 0xFFFF)
                r.suiteMask = quint16(n);
            else if (key == QLatin1String("product") && n <= 0xFF)
                r.productType = quint8(n);
            else if (key == QLatin1String("wow64") && n <= 1)
                r.wow64 = n != 0;
            else {
                *error = QStringLiteral("unknown key or value out of range: ") + item;
                return false;
            }
        }
    }
    // A Linux override without a name gets "Linux", as runningLinux does.
    if (r.platform == OsPlatformLinux && r.name.isEmpty())
        r.name = QStringLiteral("Linux");
    *rec = r;
    *failing = fail;
    return true;
}

bool queryOsVersion(OsQuery query, OsVersionRecord* rec)
{
    *rec = OsVersionRecord();
    // rec is already reset, so a false return leaves it zero-filled.
    QByteArray env = qgetenv("CV_OS_OVERRIDE");
    if (!env.isEmpty()) {
        OsVersionRecord r;
        int failing = 0;
        QString error;
        if (parseOsOverride(QString::fromUtf8(env), &r, &failing, &error)) {
            // Failing 2 fails every query, while failing 1 fails only the extended one, so a basic
            // query under failing 1 still succeeds.
            if (failing == 2 || (failing == 1 && query == OsQuery::Extended))
                return false;
            // A basic query zeroes the extended fields even when the override sets them.
            if (query == OsQuery::Basic) {
                r.servicePackMajor = 0;
                r.servicePackMinor = 0;
                r.suiteMask = 0;
                r.productType = 0;
            }
            *rec = r;
            return true;
        }
        // An override that does not parse is reported and then ignored in favour of the running
        // system.
        std::fprintf(stderr, "CV_OS_OVERRIDE ignored: %s\n", error.toLocal8Bit().constData());
    }
    *rec = runningLinux();
    // queryWow64 reads the override again; it failed to parse here, so the real system is tested.
    rec->wow64 = queryWow64();
    return true;
}

bool queryWow64()
{
    QByteArray env = qgetenv("CV_OS_OVERRIDE");
    // An override that parses decides wow64 even without a wow64 key, and then gives false.
    if (!env.isEmpty()) {
        OsVersionRecord r;
        int failing = 0;
        QString error;
        if (parseOsOverride(QString::fromUtf8(env), &r, &failing, &error))
            return r.wow64;
    }
    // Only a 32-bit build can count as WOW64, and it does so when the kernel reports one of these
    // 64-bit machine names.
    if (sizeof(void*) != 4)
        return false;
    struct utsname u;
    if (uname(&u) != 0)
        return false;
    QByteArray machine(u.machine);
    return machine == "x86_64" || machine == "aarch64" || machine == "ppc64le" || machine == "s390x";
}
