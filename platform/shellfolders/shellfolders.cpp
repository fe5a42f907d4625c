/*
 * Maps shell folder ids and the Windows, system and temporary directories to Linux paths. Per-user
 * folders follow the XDG base directory variables with home-based defaults, shared ones are fixed
 * paths, and each path returned passes through withoutTrailingSlash.
 */
#include "platform/shellfolders/shellfolders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace shellfolders {

namespace {

// An unset or empty variable gives the fallback; a set value is decoded with the local 8-bit
// encoding.
QString envDir(const char* name, const QString& fallback)
{
    const QByteArray v = qgetenv(name);
    return v.isEmpty() ? fallback : QString::fromLocal8Bit(v);
}

QString configHome()
{
    return envDir("XDG_CONFIG_HOME", QDir::homePath() + QStringLiteral("/.config"));
}

QString dataHome()
{
    return envDir("XDG_DATA_HOME", QDir::homePath() + QStringLiteral("/.local/share"));
}

} // namespace

// Removes every trailing '/': "/opt//" becomes "/opt" and "/" becomes "".
QString withoutTrailingSlash(const QString& path)
{
    QString p = path;
    while (p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p;
}

Result folderPath(int folderId, QString* path)
{
    QString p;
    switch (folderId) {
    case ProgramFiles: p = QStringLiteral("/opt"); break;
    case DesktopDirectory: p = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation); break;
    case AppData: p = configHome(); break;
    case LocalAppData: p = dataHome(); break;
    case CommonAppData: p = QStringLiteral("/var/lib"); break;
    case StartMenu:
    case Programs: p = dataHome() + QStringLiteral("/applications"); break;
    case Startup: p = configHome() + QStringLiteral("/autostart"); break;
    case CommonStartMenu:
    case CommonPrograms: p = QStringLiteral("/usr/share/applications"); break;
    case CommonStartup: p = QStringLiteral("/etc/xdg/autostart"); break;
    default: return Failed; // the common desktop, among others, has no Linux counterpart
    }
    // The desktop location can come back empty; that is Failed and *path stays untouched.
    if (p.isEmpty())
        return Failed;
    *path = withoutTrailingSlash(p);
    // The path is written even when the directory is absent, so a FolderMissing caller still
    // receives it.
    return QFileInfo(p).isDir() ? Ok : FolderMissing;
}

QString windowsDirectory()
{
    return withoutTrailingSlash(envDir("CV_WINDIR", QStringLiteral("/usr")));
}

QString systemDirectory()
{
    return withoutTrailingSlash(envDir("CV_WINSYSDIR", QStringLiteral("/usr/lib")));
}

QString tempDirectory()
{
    return withoutTrailingSlash(envDir("TMPDIR", QStringLiteral("/tmp")));
}

} // namespace shellfolders
