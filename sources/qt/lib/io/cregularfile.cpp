/*
 * Holds a read-only POSIX descriptor that is kept only when fstat reports a regular file. open
 * records the size at that moment, and readAt reads with pread at explicit offsets, so reads share
 * no file position and are clamped to that size. The class serves as the VersionRecordSource that
 * versionrecord parsing reads through. The static readAll opens, size-checks and reads a whole
 * file in one call.
 */
#include "sources/qt/lib/io/cregularfile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

CRegularFile::CRegularFile(const QString& path)
{
    open(path);
}

CRegularFile::~CRegularFile()
{
    close();
}

// Any earlier descriptor is closed and the old error cleared first, so a failed open leaves the
// object closed with only the new reason.
bool CRegularFile::open(const QString& path)
{
    close();
    m_error.clear();
    if (path.isEmpty()) {
        m_error = QStringLiteral("no file name");
        return false;
    }
    const QByteArray native = QFile::encodeName(path);
    // O_NONBLOCK: opening a FIFO without a writer must not wait.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    struct stat st;
    // The descriptor is closed here because m_fd is not yet set, and close() would not release it.
    // Directories, devices, sockets and FIFOs all end up here.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        m_error = QStringLiteral("not a regular file");
        return false;
    }
    m_fd = fd;
    // The size is taken once at open. readAt clamps against this value, so bytes added to the file
    // later are not read.
    m_size = st.st_size;
    return true;
}

void CRegularFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_size = 0;
}

// Returns at most length bytes, fewer near the end. For example, with m_size 100, offset 90 and
// length 20, wanted is 10. An interrupted pread is retried. An end of file or an error stops the
// loop, and the buffer is cut to the bytes actually read.
QByteArray CRegularFile::readAt(qint64 offset, int length) const
{
    if (m_fd < 0 || offset < 0 || length <= 0 || offset >= m_size)
        return QByteArray();
    const qint64 wanted = qMin<qint64>(length, m_size - offset);
    QByteArray data(int(wanted), Qt::Uninitialized);
    qint64 done = 0;
    while (done < wanted) {
        const ssize_t n = ::pread(m_fd, data.data() + done, size_t(wanted - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    data.truncate(int(done));
    return data;
}

// The size limit is checked before any reading, so an oversized file is never loaded. Comparing
// the bytes read with the recorded size catches a short read, for example when the file shrank
// after it was opened.
bool CRegularFile::readAll(const QString& path, qint64 maxBytes, QByteArray* data, QString* error)
{
    CRegularFile file;
    if (!file.open(path)) {
        *error = file.errorString();
        return false;
    }
    if (file.size() > maxBytes) {
        *error = QStringLiteral("file too large");
        return false;
    }
    *data = file.readAt(0, int(file.size()));
    if (data->size() != file.size()) {
        *error = QStringLiteral("read error");
        return false;
    }
    return true;
}
