#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QtGlobal>

// The version record of an executable file: the fixed information (four-part
// file version, product version, build flags) and the string table.
//
// Two forms are understood:
// - our own programs carry a text record in the ELF section ".cv_version",
//   written by the build (cmake/CvVersion.cmake, see README.md);
// - Windows executables carry a VS_VERSIONINFO resource whose fixed part starts
//   with the signature 0xFEEF04BD; it is found by scanning a bounded prefix.
struct VersionRecord
{
    quint32 fileVersionMS = 0;    // major << 16 | minor
    quint32 fileVersionLS = 0;    // build << 16 | revision
    quint32 productVersionMS = 0;
    quint32 productVersionLS = 0;
    quint32 fileFlags = 0;        // 0x2 pre-release, 0x8 private build, 0x20 special build
    // String-table entries keyed by their query text, e.g.
    // "\StringFileInfo\040904b0\ProductName" (language and code page in lower case).
    QMap<QString, QString> strings;
};

// Random access to the bytes of one file; reads are bounded by the caller.
class VersionRecordSource
{
public:
    virtual ~VersionRecordSource() = default;
    virtual qint64 size() const = 0;
    // Up to length bytes at offset; fewer at the end of the file, empty on error.
    virtual QByteArray readAt(qint64 offset, int length) const = 0;
};

// A source over bytes held in memory.
class ByteArraySource : public VersionRecordSource
{
public:
    explicit ByteArraySource(const QByteArray& data) : m_data(data) {}
    qint64 size() const override { return m_data.size(); }
    QByteArray readAt(qint64 offset, int length) const override
    {
        if (offset < 0 || offset >= m_data.size() || length <= 0)
            return QByteArray();
        return m_data.mid(int(offset), length);
    }

private:
    QByteArray m_data;
};

namespace versionrecord {

// Largest embedded record accepted, and how much of a Windows file is scanned.
constexpr int kMaxEmbeddedRecord = 8 * 1024;
constexpr qint64 kMaxScannedPrefix = 32 * 1024 * 1024;

// The record of the file, or false when it carries none.
bool find(const VersionRecordSource& source, VersionRecord* record);

// The parts, exposed for tests.
bool findElfSection(const VersionRecordSource& source, const QByteArray& name, QByteArray* data);
bool parseEmbedded(const QByteArray& text, VersionRecord* record);
bool parseVsVersionInfo(const QByteArray& block, VersionRecord* record);
bool scanWindowsRecord(const VersionRecordSource& source, VersionRecord* record);

} // namespace versionrecord
