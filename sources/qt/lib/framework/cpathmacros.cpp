/*
 * Builds the table of folder macros and expands them in text. reset clears the map, adds %APP% in
 * the host service and calls init. init adds the Windows and system directories and an empty
 * %WINDRIVE%. It then adds the folders of one of two tables: the diagnostics table outside the
 * host service, or the host's single folders and user/common pairs inside it. expand replaces
 * macro names until no %name% pattern remains, within a pass limit and a length limit.
 */
#include "sources/qt/lib/framework/cpathmacros.h"

#include "platform/shellfolders/shellfolders.h"
#include "sources/qt/lib/framework/cosversion.h"
#include "sources/qt/lib/kernel/programvariant.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <climits>
#include <unistd.h>

namespace {

// One row of a folder table: the macro name with its percent signs, and the folder id passed to
// shellfolders::folderPath.
struct Folder
{
    const char* macro;
    int id;
};

// The diagnostics program's table, in its order.
const Folder kFolders[] = {
    {"%PROGRAM_FILES%", shellfolders::ProgramFiles},
    {"%DESKTOP%", shellfolders::DesktopDirectory},
    {"%APPDATA%", shellfolders::AppData},
    {"%LOCAL_APPDATA%", shellfolders::LocalAppData},
    {"%COMMON_APPDATA%", shellfolders::CommonAppData},
    {"%STARTMENU%", shellfolders::StartMenu},
    {"%STARTUP%", shellfolders::Startup},
    {"%PROGRAMS%", shellfolders::Programs},
    {"%COMMON_PROGRAMS%", shellfolders::CommonPrograms},
    {"%COMMON_DESKTOP%", shellfolders::CommonDesktopDirectory},
    {"%COMMON_STARTMENU%", shellfolders::CommonStartMenu},
    {"%COMMON_STARTUP%", shellfolders::CommonStartup},
};

// The host service's user folders and their common partners.
const Folder kHostPairs[][2] = {
    {{"%PROGRAMS%", shellfolders::Programs}, {"%COMMON_PROGRAMS%", shellfolders::CommonPrograms}},
    {{"%DESKTOP%", shellfolders::DesktopDirectory}, {"%COMMON_DESKTOP%", shellfolders::CommonDesktopDirectory}},
    {{"%STARTMENU%", shellfolders::StartMenu}, {"%COMMON_STARTMENU%", shellfolders::CommonStartMenu}},
    {{"%STARTUP%", shellfolders::Startup}, {"%COMMON_STARTUP%", shellfolders::CommonStartup}},
};

const Folder kHostSingles[] = {
    {"%PROGRAM_FILES%", shellfolders::ProgramFiles},
    {"%APPDATA%", shellfolders::AppData},
    {"%LOCAL_APPDATA%", shellfolders::LocalAppData},
    {"%COMMON_APPDATA%", shellfolders::CommonAppData},
};

} // namespace

CPathMacros::CPathMacros()
{
    reset();
}

QString CPathMacros::programDirectory()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    char buffer[PATH_MAX];
    // readlink does not null-terminate the buffer, so the returned length n, not a terminator,
    // bounds the text; a failure or an empty result gives an empty string.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0)
        return QString();
    return QFileInfo(QFile::decodeName(QByteArray(buffer, int(n)))).absolutePath();
}

void CPathMacros::reset()
{
    clear();
    if (isHostService())
        insert(QStringLiteral("%APP%"), programDirectory());
    init();
}

void CPathMacros::insert(const QString& key, const QString& value)
{
    // Forwards to QMap::insert, which replaces the value of an existing key, so a later insert of
    // the same macro wins.
    QMap<QString, QString>::insert(key, value);
}

void CPathMacros::init()
{
    const QString systemDir = shellfolders::systemDirectory();
    insert(QStringLiteral("%WINDIR%"), shellfolders::windowsDirectory());
    insert(QStringLiteral("%WINSYSDIR%"), systemDir);
    // Linux paths have no drive: the system directory's "drive" is empty.
    insert(QStringLiteral("%WINDRIVE%"), QString());

    QString path;
    if (!isHostService()) {
        for (const Folder& f : kFolders) {
            // Outside the host service any status other than Failed inserts the path, while the
            // host branch below inserts only on Ok.
            if (shellfolders::folderPath(f.id, &path) != shellfolders::Failed)
                insert(QLatin1String(f.macro), path);
        }
        return;
    }

    insert(QStringLiteral("%TEMP%"), shellfolders::tempDirectory());
    for (const Folder& f : kHostSingles) {
        if (shellfolders::folderPath(f.id, &path) == shellfolders::Ok)
            insert(QLatin1String(f.macro), path);
    }
    // Systems without common folders (the Windows 9x family) get the user's.
    COSVersion os;
    // Common folders count only on Windows 2000 or later and on Linux; elsewhere every common
    // macro gets the user folder's path, so %COMMON_DESKTOP% equals %DESKTOP%.
    const bool commonFolders = os.isWin2000OrLater() || os.isLinux();
    for (const auto& pair : kHostPairs) {
        QString user;
        // A pair whose user folder is not found is skipped whole, so neither of its two macros is
        // defined.
        if (shellfolders::folderPath(pair[0].id, &user) != shellfolders::Ok)
            continue;
        insert(QLatin1String(pair[0].macro), user);
        QString common;
        const bool found = shellfolders::folderPath(pair[1].id, &common) == shellfolders::Ok;
        insert(QLatin1String(pair[1].macro), found && commonFolders ? common : user);
    }
}

QString CPathMacros::expand(const QString& text) const
{
    static const QRegularExpression pattern(QStringLiteral("%[a-zA-Z0-9_]+%"));
    QString result = text;
    // Each pass replaces every macro in key order, and later passes expand macro values that
    // themselves contain macros. A %name% with no entry in the map keeps the pattern matching, so
    // such text runs all MaxPasses passes without changing.
    for (int pass = 0; pass < MaxPasses && pattern.match(result).hasMatch(); ++pass) {
        for (auto it = constBegin(); it != constEnd(); ++it) {
            const QString& name = it.key();
            if (name.isEmpty())
                continue;
            // Counting is case-sensitive, so "%desktop%" does not match the key "%DESKTOP%".
            const int count = result.count(name);
            if (count == 0)
                continue;
            // The length after replacing all count occurrences, computed in 64 bits so the product
            // cannot overflow int. For example, a 7-character text with one "%APP%" (5 characters)
            // replaced by a 6-character path grows to 8.
            const qint64 grown = qint64(result.size()) + qint64(count) * (it.value().size() - name.size());
            if (grown > MaxExpandedLength)
                return result;
            result.replace(name, it.value());
        }
    }
    return result;
}
