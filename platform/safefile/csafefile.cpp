#include "platform/safefile/csafefile.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// Opens a file without blocking on a FIFO or device put in its place; only a
// regular file is kept. The descriptor, or -1 with errno set.
int openRegular(const QString& path, int flags, struct stat* st)
{
    const QByteArray name = QFile::encodeName(path);
    int fd;
    do {
        fd = ::open(name.constData(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

// fsync, where the file system supports it.
bool syncToDisk(int fd)
{
    int rc;
    do {
        rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 || errno == EINVAL || errno == EROFS;
}

} // namespace

CSafeFile::CSafeFile(const QString& path)
    : m_path(path)
    , m_file(path)
{
}

CSafeFile::~CSafeFile()
{
    cancel();
}

bool CSafeFile::open()
{
    m_failed = false;
    m_error.clear();
    if (m_file.isOpen())
        return true;
    if (!m_file.open(QIODevice::WriteOnly)) {
        m_error = m_file.errorString();
        return false;
    }
    return true;
}

bool CSafeFile::write(const char* data, qint64 size)
{
    if (m_failed)
        return false;
    if (!m_file.isOpen()) {
        m_error = QStringLiteral("File not open");
        return false;
    }
    // Straight to the temporary file's descriptor: every short write is seen
    // at once, with its reason (a full disk, a size limit).
    const int fd = m_file.handle();
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            fail(n < 0 ? systemError(errno) : QStringLiteral("Write error"));
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

bool CSafeFile::commit()
{
    if (m_failed)
        return false;
    if (!m_file.isOpen()) {
        m_error = QStringLiteral("File not open");
        return false;
    }
    // Nothing should be left in Qt's buffer; whatever is must be written
    // and checked before the rename.
    if (!m_file.flush()) {
        fail(m_file.errorString());
        return false;
    }
    if (!syncToDisk(m_file.handle())) {
        fail(systemError(errno));
        return false;
    }
    if (!m_file.commit()) {
        m_error = m_file.errorString();
        m_failed = true;
        return false;
    }
    return true;
}

void CSafeFile::cancel()
{
    if (!m_file.isOpen())
        return;
    m_file.cancelWriting();
    // A cancelled save's commit removes the temporary file and keeps the target.
    m_file.commit();
}

void CSafeFile::fail(const QString& reason)
{
    m_failed = true;
    m_error = reason.isEmpty() ? QStringLiteral("Write error") : reason;
    cancel();
}

bool CSafeFile::writeFile(const QString& path, const QByteArray& bytes, QString* error)
{
    CSafeFile file(path);
    if (file.open() && file.write(bytes) && file.commit())
        return true;
    setError(error, file.errorString());
    return false;
}

bool CSafeFile::copyFile(const QString& from, const QString& to, QString* error)
{
    struct stat st;
    const int fd = openRegular(from, O_RDONLY, &st);
    if (fd < 0) {
        setError(error, errno == EINVAL ? QStringLiteral("Not a regular file") : systemError(errno));
        return false;
    }
    QFile source;
    if (!source.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        setError(error, source.errorString());
        return false;
    }
    CSafeFile target(to);
    if (!target.open()) {
        setError(error, target.errorString());
        return false;
    }
    char buffer[16384];
    for (;;) {
        const qint64 n = source.read(buffer, sizeof(buffer));
        if (n < 0) {
            target.fail(source.errorString());
            setError(error, target.errorString());
            return false;
        }
        if (n == 0)
            break;
        if (!target.write(buffer, n)) {
            setError(error, target.errorString());
            return false;
        }
    }
    if (!target.commit()) {
        setError(error, target.errorString());
        return false;
    }
    return true;
}

bool CSafeFile::appendToFile(const QString& path, const QByteArray& bytes, QString* error)
{
    struct stat st;
    const int fd = openRegular(path, O_WRONLY | O_APPEND | O_CREAT, &st);
    if (fd < 0) {
        setError(error, errno == EINVAL ? QStringLiteral("Not a regular file") : systemError(errno));
        return false;
    }
    const char* data = bytes.constData();
    qint64 left = bytes.size();
    int failure = 0;
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            failure = n < 0 ? errno : EIO;
            break;
        }
        data += n;
        left -= n;
    }
    if (failure == 0 && !syncToDisk(fd))
        failure = errno;
    if (failure != 0) {
        // What fitted is taken back: the file keeps its old content.
        int rc;
        do {
            rc = ::ftruncate(fd, st.st_size);
        } while (rc != 0 && errno == EINTR);
        ::close(fd);
        setError(error, systemError(failure));
        return false;
    }
    if (::close(fd) != 0 && errno != EINTR) {
        setError(error, systemError(errno));
        return false;
    }
    return true;
}
