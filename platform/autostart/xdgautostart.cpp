/*
 * Builds, writes and removes XDG autostart desktop entries. entryPath checks the name and joins it
 * to the user or machine autostart directory. entryContent assembles the [Desktop Entry] text. Its
 * Exec line is quoted argument by argument by quoteArgument, and the whole line is then escaped by
 * escapeValue. writeEntry and removeEntry create or delete the file at that path. A run-once entry
 * starts its program through env with RunOnceVariable set, and takeRunOnceStart reads that
 * variable back in the started process.
 */
#include "platform/autostart/xdgautostart.h"

#include "platform/safefile/csafefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace xdgautostart {

namespace {

// Accepts only ASCII letters, digits, '_', '-' and '.', 1 to 128 characters, with no leading dot.
// Since no '/' can appear and "." and ".." are excluded, entryPath always stays inside the
// autostart directory.
bool plainName(const QString& name)
{
    if (name.isEmpty() || name.size() > 128 || name.startsWith(QLatin1Char('.')))
        return false;
    for (const QChar c : name) {
        const ushort u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_'
                        || u == '-' || u == '.';
        if (!ok)
            return false;
    }
    return true;
}

// Characters that make an Exec argument need quoting.
bool needsQuotes(const QString& argument)
{
    // An empty argument is quoted so it stays an empty word instead of vanishing from the command
    // line.
    if (argument.isEmpty())
        return true;
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    for (const QChar c : argument) {
        if (reserved.contains(c))
            return true;
    }
    return false;
}

// The escaping of a desktop-entry string value.
QString escapeValue(const QString& text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        // Only backslash, newline, tab and carriage return are escaped. A raw line break would
        // otherwise end the key's value in the file.
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case '\r': out += QLatin1String("\\r"); break;
        default: out += c; break;
        }
    }
    return out;
}

} // namespace

QString directory(bool machineWide)
{
    if (!machineWide)
        return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
    // The first entry of XDG_CONFIG_DIRS is used only when it is absolute; an unset, empty or
    // relative entry falls back to /etc/xdg. For example, "/opt/xdg:/etc/xdg" gives
    // "/opt/xdg/autostart".
    QString dirs = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_DIRS"));
    QString first = dirs.section(QLatin1Char(':'), 0, 0);
    if (first.isEmpty() || !first.startsWith(QLatin1Char('/')))
        first = QStringLiteral("/etc/xdg");
    return first + QStringLiteral("/autostart");
}

QString entryPath(const QString& name, bool runOnce, bool machineWide)
{
    if (!plainName(name))
        return QString();
    // A run-once entry differs only by the "-runonce" suffix, so both kinds of entry for one name
    // can exist side by side.
    return directory(machineWide) + QLatin1Char('/') + name + (runOnce ? QStringLiteral("-runonce") : QString())
           + QStringLiteral(".desktop");
}

QString quoteArgument(const QString& argument)
{
    QString out = argument;
    // '%' is doubled because Exec treats % as the start of a field code. needsQuotes still looks
    // at the original argument, which holds the same reserved characters.
    out.replace(QLatin1Char('%'), QLatin1String("%%"));
    if (!needsQuotes(argument))
        return out;
    QString quoted;
    quoted.reserve(out.size() + 4);
    quoted += QLatin1Char('"');
    for (const QChar c : out) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    return quoted;
}

QString execValue(const QString& program, const QStringList& arguments, bool runOnce)
{
    QStringList parts;
    // The env prefix sets the variable only for the started program, where takeRunOnceStart reads
    // it.
    if (runOnce)
        parts << QStringLiteral("env") << QString::fromLatin1(RunOnceVariable) + QStringLiteral("=1");
    parts << quoteArgument(program);
    for (const QString& a : arguments)
        parts << quoteArgument(a);
    return escapeValue(parts.join(QLatin1Char(' ')));
}

QByteArray entryContent(const QString& name, const QString& program, const QStringList& arguments, bool runOnce)
{
    QString text;
    text += QStringLiteral("[Desktop Entry]\n");
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Name=") + escapeValue(name) + QLatin1Char('\n');
    text += QStringLiteral("Exec=") + execValue(program, arguments, runOnce) + QLatin1Char('\n');
    text += QStringLiteral("NoDisplay=true\n");
    text += QStringLiteral("X-GNOME-Autostart-enabled=true\n");
    if (runOnce)
        text += QStringLiteral("X-Corvane-RunOnce=true\n");
    return text.toUtf8();
}

bool writeEntry(const QString& name, const QString& program, const QStringList& arguments, bool runOnce,
                bool machineWide)
{
    const QString path = entryPath(name, runOnce, machineWide);
    if (path.isEmpty() || program.isEmpty())
        return false;
    // env takes every leading word with '=' as an assignment: a program path
    // holding one would be swallowed and its first argument run instead.
    if (runOnce && program.contains(QLatin1Char('=')))
        return false;
    // Creates the autostart directory and any missing parents.
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    // A symlink in the entry's place is removed, never followed; the saved
    // file then replaces the old entry by a rename.
    if (QFileInfo(path).isSymLink() && !QFile::remove(path))
        return false;
    return CSafeFile::writeFile(path, entryContent(name, program, arguments, runOnce));
}

bool removeEntry(const QString& name, bool runOnce, bool machineWide)
{
    const QString path = entryPath(name, runOnce, machineWide);
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    // exists() follows links, so isSymLink is needed for a dangling symlink to be removed too. An
    // entry that is already gone counts as success.
    if (!info.exists() && !info.isSymLink())
        return true;
    return QFile::remove(path);
}

bool takeRunOnceStart()
{
    // Only the exact value "1" counts. Unsetting the variable makes any later call return false.
    if (qgetenv(RunOnceVariable) != "1")
        return false;
    qunsetenv(RunOnceVariable);
    return true;
}

} // namespace xdgautostart
