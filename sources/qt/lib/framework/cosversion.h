#pragma once

#include <QString>

class COSVersionInfo;

// Questions about the running system: names, predicates and the keywords that
// configuration files use to apply blocks to some systems only ("winxp+").
// On Linux the short name is "Linux", the keyword "linux" matches, and every
// Windows predicate is false.
class COSVersion
{
public:
    COSVersion();
    ~COSVersion();
    COSVersion(const COSVersion&) = delete;
    COSVersion& operator=(const COSVersion&) = delete;

    unsigned majorVersion() const;
    unsigned minorVersion() const;
    unsigned buildNumber() const;
    QString osName() const;
    QString versionString() const;
    QString productType() const;
    QString servicePack() const;
    bool isWow64() const;
    const COSVersionInfo& info() const { return *m_info; }

    bool isLinux() const;
    bool isWin9x() const;
    bool isWin95() const;
    bool isWin95OSR2() const;
    bool isWin98() const;
    bool isWin98SE() const;
    bool isWinME() const;
    bool isWin2000() const;
    bool isWinXP() const;
    bool isWin2003() const;
    bool isWinNT() const;
    bool isWin2000OrLater() const;
    bool isWinXPOrLater() const;
    bool isWinXPSP2OrLater() const;
    bool isWinVista() const;        // host service only
    bool isWinVistaOrLater() const; // host service only

    // "Win95", ..., "Win2003" ("WinVista" in the host service), "Linux", or empty.
    QString shortName() const;
    // The keyword test (case ignored); an unknown keyword gives false.
    bool matchesType(const QString& type) const;

private:
    COSVersionInfo* m_info;
};
