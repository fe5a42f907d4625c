#pragma once

#include <QByteArray>
#include <QSaveFile>
#include <QString>

#include <sys/types.h>

// Writes a file as a whole or not at all (README.md).
//
// The new content goes into a temporary file beside the target (QSaveFile),
// which replaces the target by a rename only when every write, the final
// flush and the sync to disk succeeded. On any failure the save is cancelled:
// the temporary file is removed and the target keeps its old content byte for
// byte; the caller reports the failure. QSaveFile alone is not enough: its
// commit() flushes the last buffered bytes without looking at the result, so
// a short write on a full disk would still replace the target. Writes go
// unbuffered to the temporary file and are checked one by one.
//
// After the rename the directory that holds the file is synced, so the new
// name survives a power cut. The new file keeps the owner, group and mode of
// the file it replaces (those of a model when one is set, as for a copy);
// while it is written only its owner may open it.
class CSafeFile
{
public:
    explicit CSafeFile(const QString& path);
    // An open save that was not committed is cancelled.
    ~CSafeFile();

    CSafeFile(const CSafeFile&) = delete;
    CSafeFile& operator=(const CSafeFile&) = delete;

    bool open();
    // False once any write failed; later writes are not tried.
    bool write(const char* data, qint64 size);
    bool write(const QByteArray& bytes) { return write(bytes.constData(), bytes.size()); }
    // Flushes, syncs and renames over the target, then syncs the directory.
    // False when anything failed. Before the rename the target is untouched;
    // when only the directory sync failed, a new file is removed again and a
    // file that was there stays replaced (replacedOldFile()).
    bool commit();
    // Drops the new content; the target stays as it was.
    void cancel();

    // The target must be missing or a regular file of its own: a symbolic
    // link (even one to a regular file) or any other kind of file there
    // fails open(), so nothing outside the target's directory is written.
    // Off by default: a target that is a link has the link's target replaced.
    void setRefuseLinks(bool refuse) { m_refuseLinks = refuse; }

    // The new file takes the owner, group and mode of the file at path (the
    // owner and group as far as the process may give them away) instead of
    // those of the target. False when path cannot be looked at.
    bool setAttributesFrom(const QString& path);
    // True once the commit has renamed the new content over a file that was
    // there, also when the directory sync after it failed.
    bool replacedOldFile() const { return m_replacedOldFile; }

    QString fileName() const { return m_path; }
    // Why the last operation failed.
    QString errorString() const { return m_error; }

    // The whole content in one go; error (when given) says why it failed.
    static bool writeFile(const QString& path, const QByteArray& bytes, QString* error = nullptr);
    // Copies a regular file (never a FIFO or device, which could block)
    // over the target the same way. The copy takes the source's owner, group
    // and mode. The source may be a link; the target may not (setRefuseLinks).
    static bool copyFile(const QString& from, const QString& to, QString* error = nullptr);
    // Appends to a regular file (created when missing; then its directory is
    // synced), never through a symbolic link. On failure the file is cut back
    // to its old length, or removed when this call made it, so no partial
    // text stays behind.
    static bool appendToFile(const QString& path, const QByteArray& bytes, QString* error = nullptr);
    // Cuts a regular file (not a link) back to size bytes and syncs it: takes
    // back what appends made after it had that size. False with the reason
    // in error.
    static bool cutBack(const QString& path, qint64 size, QString* error = nullptr);
    // Makes one directory and syncs its parent; when the sync fails the
    // directory is removed again. False with the reason in error.
    static bool makeDirectory(const QString& path, QString* error = nullptr);

    // For tests: called with a directory's path before each sync of a
    // directory; a non-zero return fails that sync with that errno value.
    using DirectorySyncHook = int (*)(const QString& directory);
    static void setDirectorySyncHook(DirectorySyncHook hook);

private:
    void fail(const QString& reason);
    void setModel(uid_t uid, gid_t gid, mode_t mode);
    // Gives the temporary file its final mode and, with setOwner, its owner
    // and group as far as the process may.
    void applyAttributes(bool setOwner, uid_t uid, gid_t gid, mode_t mode);

    QString m_path;
    QSaveFile m_file;
    bool m_failed = false;
    QString m_error;
    bool m_replacedOldFile = false;
    // The mode the temporary file was made with (the target's, or the
    // default for a new file).
    mode_t m_createdMode = 0600;
    bool m_refuseLinks = false;
    bool m_hasModel = false;
    uid_t m_modelUid = 0;
    gid_t m_modelGid = 0;
    mode_t m_modelMode = 0;
};
