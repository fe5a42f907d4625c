/*
 * Answers questions about the running system from one COSVersionInfo, which the constructor
 * creates and the destructor deletes, so every answer comes from the record read once. The plain
 * getters forward to that record. The family predicates combine the platform number, the major and
 * minor versions and the service-pack text. shortName and matchesType turn those predicates into
 * names and into the lower-case keywords of configuration files; their Windows Vista answers exist
 * only when isHostService() is true.
 */
#include "sources/qt/lib/framework/cosversion.h"

#include "sources/qt/lib/framework/cosversioninfo.h"
#include "sources/qt/lib/kernel/programvariant.h"

namespace {

// True only when all three numbers match exactly: platform NT, 5, 1 matches version 5.1 and
// nothing else.
bool isVersion(const COSVersionInfo& i, unsigned platform, unsigned major, unsigned minor)
{
    return i.platformId() == platform && i.majorVersion() == major && i.minorVersion() == minor;
}

} // namespace

COSVersion::COSVersion() : m_info(new COSVersionInfo) {}

COSVersion::~COSVersion()
{
    delete m_info;
}

unsigned COSVersion::majorVersion() const { return m_info->majorVersion(); }
unsigned COSVersion::minorVersion() const { return m_info->minorVersion(); }
unsigned COSVersion::buildNumber() const { return m_info->buildNumber(); }
QString COSVersion::osName() const { return m_info->osName(); }
QString COSVersion::versionString() const { return m_info->versionString(); }
QString COSVersion::productType() const { return m_info->productType(); }
QString COSVersion::servicePack() const { return m_info->servicePack(); }
bool COSVersion::isWow64() const { return m_info->isWow64(); }

bool COSVersion::isLinux() const
{
    return m_info->isLinux();
}

bool COSVersion::isWin9x() const
{
    // Windows ME is tested through isWinME (4.90 on the Win9x platform), because the record class
    // offers only is95 and is98.
    return m_info->is98() || m_info->is95() || isWinME();
}

bool COSVersion::isWin95() const
{
    // Version 4.0 on Win9x counts as plain Windows 95 only when the service-pack text lacks
    // "OSR2". COSVersionInfo::servicePack turns a second character 'C' into that text, so such a
    // record answers isWin95OSR2 instead.
    return m_info->is95() && !servicePack().contains(QLatin1String("OSR2"));
}

// The service-pack tests look at the text alone, whatever the platform; a
// Linux record never reaches them, so no distribution text can make a Windows
// name.
bool COSVersion::isWin95OSR2() const
{
    return !isLinux() && servicePack().contains(QLatin1String("OSR2"));
}

bool COSVersion::isWin98() const
{
    // The same split for 4.10: a service pack reported as "SE" moves the record to isWin98SE.
    return m_info->is98() && !servicePack().contains(QLatin1String("SE"));
}

bool COSVersion::isWin98SE() const
{
    return !isLinux() && servicePack().contains(QLatin1String("SE"));
}

bool COSVersion::isWinME() const
{
    return isVersion(*m_info, COSVersionInfo::Win9x, 4, 90);
}

bool COSVersion::isWin2000() const
{
    return isVersion(*m_info, COSVersionInfo::NT, 5, 0);
}

bool COSVersion::isWinXP() const
{
    return isVersion(*m_info, COSVersionInfo::NT, 5, 1);
}

bool COSVersion::isWin2003() const
{
    return isVersion(*m_info, COSVersionInfo::NT, 5, 2);
}

bool COSVersion::isWinNT() const
{
    return m_info->platformId() == COSVersionInfo::NT;
}

bool COSVersion::isWin2000OrLater() const
{
    // Any NT major above 4: 5.0 and 6.1 give true, 4.0 gives false.
    return isWinNT() && m_info->majorVersion() > 4;
}

bool COSVersion::isWinXPOrLater() const
{
    const unsigned major = m_info->majorVersion();
    // Minor 0 of major 5 is excluded: NT 5.0 gives false, 5.1 and 5.2 give true, and any major of
    // 6 or above gives true.
    return isWinNT() && ((major == 5 && m_info->minorVersion() != 0) || major > 5);
}

bool COSVersion::isWinXPSP2OrLater() const
{
    if (isLinux())
        return false; // the kernel's version numbers are no Windows version
    const unsigned major = m_info->majorVersion();
    const unsigned minor = m_info->minorVersion();
    const unsigned sp = m_info->servicePackMajor();
    // For example, 5.1 with service pack major 2 gives true and with 1 gives false. 5.2 needs any
    // service pack above 0. 5.3, and any major above 5, give true whatever the service pack.
    return (major == 5 && minor == 1 && sp > 1) || (major == 5 && minor == 2 && sp != 0) || major > 5
           || (major == 5 && minor > 2);
}

bool COSVersion::isWinVista() const
{
    return isVersion(*m_info, COSVersionInfo::NT, 6, 0);
}

bool COSVersion::isWinVistaOrLater() const
{
    return isWinNT() && m_info->majorVersion() > 5;
}

QString COSVersion::shortName() const
{
    if (isLinux())
        return QStringLiteral("Linux");
    if (isWin95())
        return QStringLiteral("Win95");
    if (isWin95OSR2())
        return QStringLiteral("Win95OSR2");
    if (isWin98())
        return QStringLiteral("Win98");
    if (isWin98SE())
        return QStringLiteral("Win98SE");
    if (isWinME())
        return QStringLiteral("WinME");
    if (isWin2000())
        return QStringLiteral("Win2000");
    if (isWinXP())
        return QStringLiteral("WinXP");
    if (isWin2003())
        return QStringLiteral("Win2003");
    if (isHostService() && isWinVista())
        return QStringLiteral("WinVista");
    return QString();
}

bool COSVersion::matchesType(const QString& type) const
{
    // The keyword is lowered once, so "WinXP+" and "winxp+" match alike; "win" is true on any
    // system, Linux included.
    const QString t = type.toLower();
    if (t == QLatin1String("win"))
        return true;
    if (t == QLatin1String("linux"))
        return isLinux();
    if (t == QLatin1String("win9x"))
        return isWin9x();
    if (t == QLatin1String("win95"))
        return isWin95();
    if (t == QLatin1String("win98x"))
        return m_info->is98();
    if (t == QLatin1String("win98"))
        return isWin98();
    if (t == QLatin1String("win98se"))
        return isWin98SE();
    if (t == QLatin1String("winme"))
        return isWinME();
    if (t == QLatin1String("win2000"))
        return isWin2000();
    if (t == QLatin1String("win2000+"))
        return isWin2000OrLater();
    if (t == QLatin1String("winxp"))
        return isWinXP();
    if (t == QLatin1String("winxp+"))
        return isWinXPOrLater();
    if (t == QLatin1String("winnt"))
        return isWinNT();
    if (t == QLatin1String("winxpsp2+"))
        return isWinXPSP2OrLater();
    if (t == QLatin1String("win2003"))
        return isWin2003();
    // True only for 5.2 on the NT platform while isWow64 also reports true.
    if (t == QLatin1String("winxp64"))
        return isWin2003() && isWow64();
    if (t == QLatin1String("wow64"))
        return isWow64();
    // Outside the host service the Vista keywords fall through to false, like an unknown keyword.
    if (isHostService()) {
        if (t == QLatin1String("winvista"))
            return isWinVista();
        if (t == QLatin1String("winvista+"))
            return isWinVistaOrLater();
    }
    return false;
}
