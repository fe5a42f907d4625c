/*
 * Reads the version record of an executable file and answers questions about it. load settles the
 * file name (the given one, the module holding an address, or the running program), opens it
 * through CRegularFile and lets versionrecord::find fill a VersionRecord. Every accessor reads
 * only that record and returns 0, false or an empty string while m_loaded is false, so a failed
 * load is never mixed with an earlier file's data.
 */
#include "sources/qt/lib/io/cmoduleversion.h"

#include "sources/qt/lib/io/cregularfile.h"
#include "sources/qt/lib/kernel/programvariant.h"

#include <QFile>

#include <climits>
#include <dlfcn.h>
#include <unistd.h>

namespace {

const int kMaxQuery = 79;

// With an address, dladdr names the mapped object that contains it. Without one, the program's own
// path comes from /proc/self/exe. readlink writes no terminator, so one byte is kept free and the
// length n is used instead. An empty result makes the later open fail with "no file name".
QString moduleFileName(const void* module)
{
    if (module) {
        Dl_info info;
        if (dladdr(module, &info) && info.dli_fname && *info.dli_fname)
            return QFile::decodeName(info.dli_fname);
        return QString();
    }
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0)
        return QString();
    return QFile::decodeName(QByteArray(buffer, int(n)));
}

} // namespace

CModuleVersion::CModuleVersion()
{
    load(QString());
}

CModuleVersion::CModuleVersion(const QString& fileName)
{
    load(fileName);
}

CModuleVersion::~CModuleVersion() = default;

// The record and the flag are reset before anything can fail, so a failed load leaves the object
// unloaded rather than holding the previous file. m_fileName still keeps the name that was tried.
bool CModuleVersion::load(const QString& fileName, const void* module)
{
    m_record = VersionRecord();
    m_loaded = false;
    m_fileName = fileName.isEmpty() ? moduleFileName(module) : fileName;
    CRegularFile file;
    if (!file.open(m_fileName))
        return false;
    VersionRecord record;
    if (!versionrecord::find(file, &record))
        return false;
    m_record = record;
    m_loaded = true;
    return true;
}

// With an empty fileName nothing is reloaded, and the record already held is reported.
QString CModuleVersion::versionText(const QString& fileName)
{
    if (!fileName.isEmpty())
        load(fileName);
    if (!m_loaded)
        return isHostService() ? QStringLiteral("0.0.0.0") : QStringLiteral("not available");
    return QString::asprintf("%d.%d.%d.%d", versionPart(0), versionPart(1), versionPart(2), versionPart(3));
}

quint16 CModuleVersion::versionPart(int index) const
{
    if (!m_loaded)
        return 0;
    switch (index) {
    case 0: return quint16(m_record.fileVersionMS >> 16);
    case 1: return quint16(m_record.fileVersionMS & 0xFFFF);
    case 2: return quint16(m_record.fileVersionLS >> 16);
    case 3: return quint16(m_record.fileVersionLS & 0xFFFF);
    default: return 0;
    }
}

bool CModuleVersion::isPreRelease() const
{
    return m_loaded && (m_record.fileFlags & 0x2);
}

bool CModuleVersion::isPrivateBuild() const
{
    return m_loaded && (m_record.fileFlags & 0x8);
}

bool CModuleVersion::isSpecialBuild() const
{
    return m_loaded && (m_record.fileFlags & 0x20);
}

// With the defaults, the name "FileVersion" becomes the query
// "\StringFileInfo\040904b0\FileVersion", cut to kMaxQuery characters. The keys are scanned in
// order and compared ignoring case, and the first equal key wins.
QString CModuleVersion::stringFileInfo(const QString& name, quint16 language, quint16 codePage) const
{
    if (!m_loaded)
        return QString();
    const QString query = (QString::asprintf("\\StringFileInfo\\%04x%04x\\", language, codePage) + name)
                                  .left(kMaxQuery);
    for (auto it = m_record.strings.cbegin(); it != m_record.strings.cend(); ++it) {
        if (it.key().compare(query, Qt::CaseInsensitive) == 0)
            return it.value();
    }
    return QString();
}
