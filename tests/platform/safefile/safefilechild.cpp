// Runs one CSafeFile operation for tst_safefile in a process of its own (the
// test lowers its file size limit):
//
//     safefilechild write <target> <size>      <size> bytes of a pattern
//     safefilechild stream <target> <size>     the same in 1000-byte writes
//     safefilechild copy <source> <target>
//     safefilechild append <target> <size>
//
// Exit status 0 when the operation succeeded, 1 when it failed (the reason
// on standard error), 2 on a usage error.

#include "platform/safefile/csafefile.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

QByteArray pattern(long size)
{
    QByteArray bytes(int(size), Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char('a' + i % 26);
    return bytes;
}

int done(bool ok, const QString& error)
{
    if (ok)
        return 0;
    std::fprintf(stderr, "%s\n", qPrintable(error));
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    const char* op = argv[1];
    const QString first = QString::fromLocal8Bit(argv[2]);
    const QString second = QString::fromLocal8Bit(argv[3]);
    const long size = std::strtol(argv[3], nullptr, 10);
    QString error;
    if (std::strcmp(op, "write") == 0)
        return done(CSafeFile::writeFile(first, pattern(size), &error), error);
    if (std::strcmp(op, "copy") == 0)
        return done(CSafeFile::copyFile(first, second, &error), error);
    if (std::strcmp(op, "append") == 0)
        return done(CSafeFile::appendToFile(first, pattern(size), &error), error);
    if (std::strcmp(op, "stream") == 0) {
        CSafeFile file(first);
        bool ok = file.open();
        const QByteArray bytes = pattern(size);
        for (int at = 0; ok && at < bytes.size(); at += 1000)
            ok = file.write(bytes.constData() + at, qMin(1000, bytes.size() - at));
        ok = ok && file.commit();
        return done(ok, file.errorString());
    }
    return 2;
}
