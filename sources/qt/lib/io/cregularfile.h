#pragma once

#include <QByteArray>
#include <QString>

#include "platform/versionrecord/versionrecord.h"

// A file opened for reading only when it is a regular file: a FIFO, a device,
// a socket or a directory is refused without blocking. Reads are bounded by
// the caller.
class CRegularFile : public VersionRecordSource
{
public:
    CRegularFile() = default;
    explicit CRegularFile(const QString& path);
    ~CRegularFile() override;
    CRegularFile(const CRegularFile&) = delete;
    CRegularFile& operator=(const CRegularFile&) = delete;

    bool open(const QString& path);
    void close();
    bool isOpen() const { return m_fd >= 0; }
    // Why the last open failed.
    QString errorString() const { return m_error; }

    qint64 size() const override { return m_size; }
    QByteArray readAt(qint64 offset, int length) const override;

    // The whole file when it is at most maxBytes long; false (and a reason)
    // when it is missing, no regular file, larger, or cannot be read.
    static bool readAll(const QString& path, qint64 maxBytes, QByteArray* data, QString* error);

private:
    int m_fd = -1;
    qint64 m_size = 0;
    QString m_error;
};
