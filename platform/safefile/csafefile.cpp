#include "platform/safefile/csafefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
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
// regular file is kept. The descriptor, or -1 with errno set (EINVAL: not a
// regular file; ELOOP: a symbolic link, with O_NOFOLLOW).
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

// Why openRegular failed, in words.
QString openFailure(int code)
{
    switch (code) {
    case EINVAL: return QStringLiteral("Not a regular file");
    case ELOOP: return QStringLiteral("Is a symbolic link");
    default: return systemError(code);
    }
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

// Cuts an open file back to size bytes.
bool truncateTo(int fd, qint64 size)
{
    int rc;
    do {
        rc = ::ftruncate(fd, size);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

std::atomic<CSafeFile::DirectorySyncHook> g_directorySyncHook{nullptr};

// Syncs a directory, so that names made, replaced or removed in it survive a
// power cut. 0, or the errno value of the failure.
int syncDirectory(const QString& directory)
{
    if (const CSafeFile::DirectorySyncHook hook = g_directorySyncHook.load()) {
        if (const int code = hook(directory))
            return code;
    }
    const int fd = ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int code = syncToDisk(fd) ? 0 : errno;
    ::close(fd);
    return code;
}

// The directory that holds path (after links are followed when it exists).
QString directoryOf(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absolutePath() : QFileInfo(canonical).path();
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
    m_replacedOldFile = false;
    if (m_refuseLinks) {
        struct stat st;
        if (::lstat(QFile::encodeName(m_path).constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
            m_error = openFailure(S_ISLNK(st.st_mode) ? ELOOP : EINVAL);
            return false;
        }
    }
    if (!m_file.open(QIODevice::WriteOnly)) {
        m_error = m_file.errorString();
        return false;
    }
    // Only the owner may open the new file while it is written (Qt makes it
    // unnamed where the file system allows); its final owner, group and mode
    // are given just before the rename.
    const int fd = m_file.handle();
    struct stat st;
    if (::fstat(fd, &st) == 0)
        m_createdMode = st.st_mode & 07777;
    ::fchmod(fd, 0600);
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
    // The file that is replaced (links followed, as the rename does).
    struct stat target;
    const bool targetExists = ::stat(QFile::encodeName(m_path).constData(), &target) == 0;
    if (m_hasModel) {
        applyAttributes(true, m_modelUid, m_modelGid, m_modelMode);
    } else if (targetExists) {
        applyAttributes(true, target.st_uid, target.st_gid, target.st_mode & 07777);
    } else {
        applyAttributes(false, 0, 0, m_createdMode);
    }
    if (!m_file.commit()) {
        m_error = m_file.errorString();
        m_failed = true;
        return false;
    }
    m_replacedOldFile = targetExists;
    // The rename is on disk only once the directory is.
    const QString directory = directoryOf(m_path);
    if (const int code = syncDirectory(directory)) {
        m_error = systemError(code);
        m_failed = true;
        // A new name that may not survive is taken back; an old file that
        // was replaced cannot be brought back.
        if (!targetExists)
            ::unlink(QFile::encodeName(QFileInfo(m_path).canonicalFilePath()).constData());
        return false;
    }
    return true;
}

void CSafeFile::applyAttributes(bool setOwner, uid_t uid, gid_t gid, mode_t mode)
{
    const int fd = m_file.handle();
    struct stat current;
    if (::fstat(fd, &current) != 0)
        return;
    if (setOwner) {
        // Where the process may not give the file away, it stays the
        // process's own and the save goes on.
        if ((current.st_uid != uid || current.st_gid != gid) && ::fchown(fd, uid, gid) == 0) {
            current.st_uid = uid;
            current.st_gid = gid;
        }
        if (current.st_uid != uid)
            mode &= ~mode_t(S_ISUID);
        if (current.st_gid != gid)
            mode &= ~mode_t(S_ISGID);
    }
    ::fchmod(fd, mode);
}

bool CSafeFile::setAttributesFrom(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    setModel(st.st_uid, st.st_gid, st.st_mode & 07777);
    return true;
}

void CSafeFile::setModel(uid_t uid, gid_t gid, mode_t mode)
{
    m_hasModel = true;
    m_modelUid = uid;
    m_modelGid = gid;
    m_modelMode = mode;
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
        setError(error, openFailure(errno));
        return false;
    }
    QFile source;
    if (!source.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        setError(error, source.errorString());
        return false;
    }
    CSafeFile target(to);
    target.setRefuseLinks(true);
    target.setModel(st.st_uid, st.st_gid, st.st_mode & 07777);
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

void CSafeFile::setDirectorySyncHook(DirectorySyncHook hook)
{
    g_directorySyncHook.store(hook);
}

bool CSafeFile::cutBack(const QString& path, qint64 size, QString* error)
{
    struct stat st;
    const int fd = openRegular(path, O_WRONLY | O_NOFOLLOW, &st);
    if (fd < 0) {
        setError(error, openFailure(errno));
        return false;
    }
    const bool ok = truncateTo(fd, size) && syncToDisk(fd);
    if (!ok)
        setError(error, systemError(errno));
    ::close(fd);
    return ok;
}

bool CSafeFile::makeDirectory(const QString& path, QString* error)
{
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0777) != 0) {
        setError(error, systemError(errno));
        return false;
    }
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (const int code = syncDirectory(QFileInfo(absolute).path())) {
        ::rmdir(name.constData());
        setError(error, systemError(code));
        return false;
    }
    return true;
}

bool CSafeFile::appendToFile(const QString& path, const QByteArray& bytes, QString* error)
{
    struct stat st;
    const QByteArray name = QFile::encodeName(path);
    bool created = true;
    int fd = openRegular(path, O_WRONLY | O_APPEND | O_CREAT | O_EXCL, &st);
    if (fd < 0 && errno == EEXIST) {
        created = false;
        fd = openRegular(path, O_WRONLY | O_APPEND | O_NOFOLLOW, &st);
    }
    if (fd < 0) {
        setError(error, openFailure(errno));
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
    // A file made here has a new name in its directory.
    if (failure == 0 && created)
        failure = syncDirectory(directoryOf(path));
    if (failure != 0) {
        // What fitted is taken back: the file keeps its old content, or is
        // gone again when this call made it.
        if (created)
            ::unlink(name.constData());
        else
            truncateTo(fd, st.st_size);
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
