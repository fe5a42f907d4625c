#pragma once

#include <QByteArray>
#include <QSaveFile>
#include <QString>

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
    // Flushes, syncs and renames over the target. False (the target
    // untouched) when anything failed since open.
    bool commit();
    // Drops the new content; the target stays as it was.
    void cancel();

    QString fileName() const { return m_path; }
    // Why the last operation failed.
    QString errorString() const { return m_error; }

    // The whole content in one go; error (when given) says why it failed.
    static bool writeFile(const QString& path, const QByteArray& bytes, QString* error = nullptr);
    // Copies a regular file (never a FIFO or device, which could block)
    // over the target the same way.
    static bool copyFile(const QString& from, const QString& to, QString* error = nullptr);
    // Appends to a regular file (created when missing). On failure the file
    // is cut back to its old length, so no partial text stays behind.
    static bool appendToFile(const QString& path, const QByteArray& bytes, QString* error = nullptr);

private:
    void fail(const QString& reason);

    QString m_path;
    QSaveFile m_file;
    bool m_failed = false;
    QString m_error;
};
