/*
 * Holds the version record of the running system and derives names and tests from it. The
 * constructor fills m_record with the extended query and falls back to the basic one; m_valid
 * records whether either succeeded. Later calls only read the record, with two exceptions: isWow64
 * asks the system again, and productType reads the registry when no query succeeded.
 */
#include "sources/qt/lib/framework/cosversioninfo.h"

#include "sources/qt/lib/kernel/winkernel/cregistrykey.h"

COSVersionInfo::COSVersionInfo()
{
    m_valid = queryOsVersion(OsQuery::Extended, &m_record);
    if (!m_valid)
        m_valid = queryOsVersion(OsQuery::Basic, &m_record);
}

COSVersionInfo::~COSVersionInfo() = default;

unsigned COSVersionInfo::buildNumber() const
{
    // On the Win9x platform only the low 16 bits count, so a build field of 0x00051234 gives
    // 0x1234 (4660); other platforms return the field whole.
    return m_record.platform == OsPlatformWin9x ? (m_record.build & 0xFFFF) : m_record.build;
}

QString COSVersionInfo::versionText() const
{
    return QStringLiteral("%1.%2").arg(m_record.major).arg(m_record.minor);
}

QString COSVersionInfo::versionString() const
{
    return QStringLiteral("%1.%2.%3").arg(m_record.major).arg(m_record.minor).arg(buildNumber());
}

bool COSVersionInfo::is95() const
{
    return m_record.platform == OsPlatformWin9x && m_record.major == 4 && m_record.minor == 0;
}

bool COSVersionInfo::is98() const
{
    return m_record.platform == OsPlatformWin9x && m_record.major == 4 && m_record.minor == 10;
}

bool COSVersionInfo::isWin9xPlatform() const
{
    return m_record.platform == OsPlatformWin9x;
}

bool COSVersionInfo::isNT4() const
{
    return m_record.platform == OsPlatformNT && m_record.major == 4;
}

bool COSVersionInfo::isNT3() const
{
    return m_record.platform == OsPlatformNT && m_record.major == 3;
}

bool COSVersionInfo::isWow64() const
{
    return queryWow64();
}

QString COSVersionInfo::servicePack() const
{
    const QString& sp = m_record.servicePack;
    // The second character of the raw text decides: for 4.0 on Win9x a 'C' becomes "OSR2", and for
    // 4.10 an 'A' becomes "SE". The size check keeps at() inside texts shorter than two
    // characters, and any other text is returned unchanged.
    if (is95() && sp.size() >= 2 && sp.at(1) == QLatin1Char('C'))
        return QStringLiteral("OSR2");
    if (is98() && sp.size() >= 2 && sp.at(1) == QLatin1Char('A'))
        return QStringLiteral("SE");
    return sp;
}

QString COSVersionInfo::osName() const
{
    const unsigned major = m_record.major;
    const unsigned minor = m_record.minor;
    switch (m_record.platform) {
    case OsPlatformWin32s:
        return QStringLiteral("Windows 32s");
    case OsPlatformWin9x:
        if (major == 4 && minor == 0)
            return QStringLiteral("Microsoft Windows 95");
        if (major == 4 && minor == 10)
            return QStringLiteral("Microsoft Windows 98");
        if (major == 4 && minor == 90)
            return QStringLiteral("Microsoft Windows ME");
        // An unlisted Win9x version gets a name built from its numbers, so 4.3 gives "Microsoft
        // Windows R4.3".
        return QStringLiteral("Microsoft Windows R%1.%2").arg(major).arg(minor);
    case OsPlatformNT:
        if (major == 5 && minor == 0)
            return QStringLiteral("Microsoft Windows 2000");
        if (major == 5 && minor == 1)
            return QStringLiteral("Microsoft Windows XP");
        return QStringLiteral("Microsoft Windows NT R%1.%2").arg(major).arg(minor);
    case OsPlatformLinux:
        // The Linux record carries its own name text, which is returned as it stands.
        return m_record.name;
    default:
        return QStringLiteral("Unrecognizable");
    }
}

QString COSVersionInfo::productType() const
{
    if (m_valid) {
        switch (m_record.productType) {
        case 1:
            // Product type 1 picks one of two names by bit 0x0200 of the suite mask. Type 3 checks
            // 0x0080 before 0x0002, so a mask with both bits gives "DataCenter Server".
            return (m_record.suiteMask & 0x0200) ? QStringLiteral("Home") : QStringLiteral("Professional");
        case 3:
            if (m_record.suiteMask & 0x0080)
                return QStringLiteral("DataCenter Server");
            if (m_record.suiteMask & 0x0002)
                return QStringLiteral("Advanced Server");
            return QStringLiteral("Server");
        default:
            return QString();
        }
    }
    // Reached only when both queries failed: the registry's ProductType value decides, and the
    // returned names keep their surrounding spaces.
    const QString type = CRegistryKey::readStringValue(
            CRegistryKey::LocalMachine, QStringLiteral("SYSTEM\\CurrentControlSet\\Control\\ProductOptions"),
            QStringLiteral("ProductType"));
    if (type == QLatin1String("WINNT"))
        return QStringLiteral(" Workstation ");
    if (type == QLatin1String("SERVERNT"))
        return QStringLiteral(" Server ");
    return QString();
}

bool COSVersionInfo::isWin9xSystem()
{
    // Each call builds a new object, so the version queries run again every time.
    COSVersionInfo info;
    return info.isWin9xPlatform();
}
