#pragma once

#include <QString>

#include "platform/osversion/osversionrecord.h"

// The version record of the running system, read once at construction
// (platform/osversion/README.md): the extended query first, the basic one when
// that fails.
class COSVersionInfo
{
public:
    // Platform numbers.
    enum { Win32s = OsPlatformWin32s, Win9x = OsPlatformWin9x, NT = OsPlatformNT, Linux = OsPlatformLinux };

    COSVersionInfo();
    virtual ~COSVersionInfo();

    unsigned majorVersion() const { return m_record.major; }
    unsigned minorVersion() const { return m_record.minor; }
    unsigned platformId() const { return m_record.platform; }
    // On platform 1 the low 16 bits of the build field, otherwise the field.
    unsigned buildNumber() const;
    unsigned servicePackMajor() const { return m_record.servicePackMajor; }
    unsigned servicePackMinor() const { return m_record.servicePackMinor; }
    unsigned suiteMask() const { return m_record.suiteMask; }
    unsigned productTypeCode() const { return m_record.productType; }
    // Whether a version query succeeded.
    bool isValid() const { return m_valid; }

    QString versionText() const;   // "major.minor"
    QString versionString() const; // "major.minor.build"

    bool is95() const;
    bool is98() const;
    bool isWin9xPlatform() const;
    bool isNT4() const;
    bool isNT3() const;
    bool isLinux() const { return m_record.platform == OsPlatformLinux; }

    bool isWow64() const;
    QString servicePack() const;
    QString osName() const;
    QString productType() const;

    // Whether the running system is of the Windows 9x family.
    static bool isWin9xSystem();

private:
    OsVersionRecord m_record;
    bool m_valid = false;
};
