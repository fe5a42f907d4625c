#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The version record of the running system, as the Windows extended version
// query fills it. On Linux it describes the running kernel and distribution;
// the environment variable CV_OS_OVERRIDE can impose a Windows record instead
// (see README.md).

enum : unsigned {
    OsPlatformWin32s = 0,
    OsPlatformWin9x = 1,
    OsPlatformNT = 2,
    OsPlatformLinux = 256,
};

struct OsVersionRecord
{
    quint32 major = 0;
    quint32 minor = 0;
    quint32 build = 0;
    quint32 platform = 0;
    QString servicePack;          // at most 127 characters
    quint16 servicePackMajor = 0; // extended fields
    quint16 servicePackMinor = 0;
    quint16 suiteMask = 0;
    quint8 productType = 0;
    bool wow64 = false;
    QString name;                 // the full name of a Linux record
};

enum class OsQuery { Extended, Basic };

// One version query: fills rec (zero-filled first) and answers whether the
// query succeeded. The basic query leaves the extended fields zero.
bool queryOsVersion(OsQuery query, OsVersionRecord* rec);

// Whether the running process is a 32-bit process on a 64-bit system.
bool queryWow64();

// Parsing helpers, exposed for tests.
// The override text; false with a reason when it cannot be parsed. failing
// receives the kinds of query that fail (0 none, 1 extended, 2 both).
bool parseOsOverride(const QString& text, OsVersionRecord* rec, int* failing, QString* error);
// The display name from the content of an os-release file: PRETTY_NAME, else
// NAME and VERSION, else empty.
QString osReleaseName(const QByteArray& content);
// Major, minor and patch of a kernel release text such as 6.1.0-18-amd64.
void parseKernelRelease(const QByteArray& release, quint32* major, quint32* minor, quint32* patch);
