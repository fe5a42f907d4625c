#include "sources/qt/lib/kernel/settingsstore.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace {

// An empty variable counts as unset in both helpers.
QString userConfigHome()
{
    QByteArray xdg = qgetenv("XDG_CONFIG_HOME");
    if (!xdg.isEmpty())
        return QString::fromLocal8Bit(xdg);
    return QDir::homePath() + QStringLiteral("/.config");
}

QString userDataHome()
{
    QByteArray xdg = qgetenv("XDG_DATA_HOME");
    if (!xdg.isEmpty())
        return QString::fromLocal8Bit(xdg);
    return QDir::homePath() + QStringLiteral("/.local/share");
}

} // namespace

// The user hive lives under the config home. The machine hive lives in CV_REGISTRY_DIR when set,
// otherwise under the data home.
QString registryFilePath(RegistryHive hive)
{
    if (hive == RegistryHive::CurrentUser)
        return userConfigHome() + QStringLiteral("/cv740/registry.ini");
    QByteArray dir = qgetenv("CV_REGISTRY_DIR");
    if (!dir.isEmpty())
        return QString::fromLocal8Bit(dir) + QStringLiteral("/registry.ini");
    return userDataHome() + QStringLiteral("/cv740/machine/registry.ini");
}

std::unique_ptr<QSettings> openRegistry(RegistryHive hive)
{
    // Each call opens a new QSettings owned by the caller, so two handles on one file see each
    // other's writes only after a sync.
    return std::make_unique<QSettings>(registryFilePath(hive), QSettings::IniFormat);
}
