#pragma once

#include <QString>
#include <QtGlobal>

#include "platform/versionrecord/versionrecord.h"

// The version record of an executable file: the four-part file version, the
// build flags and the string table (platform/versionrecord/README.md). A file
// counts as loaded only when a version record was found in it.
class CModuleVersion
{
public:
    // Loads the running program's own record.
    CModuleVersion();
    // Loads the record of fileName.
    explicit CModuleVersion(const QString& fileName);
    virtual ~CModuleVersion();

    // Loads fileName, or, when it is empty, the file of the module that holds
    // the address module (the program itself when module is null).
    bool load(const QString& fileName, const void* module = nullptr);

    // "major.minor.build.revision", loading fileName first when it is not
    // empty; "not available" ("0.0.0.0" in the host service) without a record.
    QString versionText(const QString& fileName = QString());

    // 0 major, 1 minor, 2 build, 3 revision; 0 for another index or without a record.
    quint16 versionPart(int index) const;
    quint16 majorVersion() const { return versionPart(0); }
    quint16 minorVersion() const { return versionPart(1); }
    quint16 buildNumber() const { return versionPart(2); }

    bool isPreRelease() const;
    bool isPrivateBuild() const;
    bool isSpecialBuild() const;

    // The string-table entry "\StringFileInfo\<language><code page>\<name>"
    // (the query text cut to 79 characters); empty when missing.
    QString stringFileInfo(const QString& name, quint16 language = 0x0409, quint16 codePage = 0x04b0) const;

    bool isLoaded() const { return m_loaded; }
    QString fileName() const { return m_fileName; }

private:
    QString m_fileName;
    VersionRecord m_record;
    bool m_loaded = false;
};
