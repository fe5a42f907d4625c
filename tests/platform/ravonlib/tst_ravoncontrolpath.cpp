// The one rule for where the simulated modem's control socket is when nobody
// names one (ravonctl without -s, scripts/run): the user's runtime directory,
// else a private directory of the user's cache directory.

#include "platform/ravonlib/ravoncontrolpath.h"

#include <QtTest>

#include <sys/stat.h>

namespace {

// Sets or (with a null value) unsets a variable for one test row; the old
// value comes back at the end of the row.
class EnvOverride
{
public:
    void set(const char* name, const QByteArray& value)
    {
        if (!m_saved.contains(name))
            m_saved.insert(name, qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray());
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~EnvOverride()
    {
        for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it) {
            if (it.value().isNull())
                qunsetenv(it.key().constData());
            else
                qputenv(it.key().constData(), it.value());
        }
    }

private:
    QMap<QByteArray, QByteArray> m_saved;
};

int modeOf(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

} // namespace

class TestRavonControlPath : public QObject
{
    Q_OBJECT

private slots:
    void defaultSocket_data();
    void defaultSocket();
    void namedSocketWins();
    void tooLongForASocket_data();
    void tooLongForASocket();
};

// Directories below the row's temporary directory: "runtime" (mode 0700),
// "open" (0777), "file" (a plain file), "cache", "home". Paths in the table
// are relative to it; "" as the expected path means: no socket, with a reason.
void TestRavonControlPath::defaultSocket_data()
{
    QTest::addColumn<QString>("runtimeDir");   // XDG_RUNTIME_DIR; "-" unset
    QTest::addColumn<QString>("cacheHome");    // XDG_CACHE_HOME; "-" unset
    QTest::addColumn<QString>("precreate");    // a cache directory made beforehand with mode 0777
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("reason");

    QTest::newRow("runtime directory") << "runtime" << "cache" << "" << "runtime/ravonlib.sock" << "";
    QTest::newRow("no runtime directory: private cache directory")
        << "-" << "cache" << "" << "cache/ravonlib/ravonlib.sock" << "";
    QTest::newRow("no cache home: under HOME")
        << "-" << "-" << "" << "home/.cache/ravonlib/ravonlib.sock" << "";
    QTest::newRow("relative runtime directory is passed over")
        << "relative/dir" << "cache" << "" << "cache/ravonlib/ravonlib.sock" << "";
    QTest::newRow("runtime directory others may write is passed over")
        << "open" << "cache" << "" << "cache/ravonlib/ravonlib.sock" << "";
    QTest::newRow("missing runtime directory is passed over")
        << "missing" << "cache" << "" << "cache/ravonlib/ravonlib.sock" << "";
    QTest::newRow("runtime path that is a file is passed over")
        << "file" << "cache" << "" << "cache/ravonlib/ravonlib.sock" << "";
    QTest::newRow("cache directory others may write is refused")
        << "-" << "cache" << "cache/ravonlib" << "" << "may be written by others";
}

void TestRavonControlPath::defaultSocket()
{
    QFETCH(QString, runtimeDir);
    QFETCH(QString, cacheHome);
    QFETCH(QString, precreate);
    QFETCH(QString, expected);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.path();
    QVERIFY(QDir(root).mkdir("runtime"));
    QVERIFY(QFile::setPermissions(root + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(QDir(root).mkdir("open"));
    QCOMPARE(::chmod(QFile::encodeName(root + "/open").constData(), 0777), 0);
    QFile file(root + "/file");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(QDir(root).mkdir("home"));
    if (!precreate.isEmpty()) {
        QVERIFY(QDir(root).mkpath(precreate));
        QCOMPARE(::chmod(QFile::encodeName(root + "/" + precreate).constData(), 0777), 0);
    }

    EnvOverride env;
    env.set("RAVONLIB_CONTROL", QByteArray(""));
    env.set("HOME", QFile::encodeName(root + "/home"));
    auto place = [&root](const QString& value) {
        if (value == "-")
            return QByteArray();
        return QFile::encodeName(value.startsWith("relative") ? value : root + "/" + value);
    };
    env.set("XDG_RUNTIME_DIR", place(runtimeDir));
    env.set("XDG_CACHE_HOME", place(cacheHome));

    std::string error;
    const QString socket = QString::fromStdString(ravonsim::defaultControlSocketPath(&error));
    if (expected.isEmpty()) {
        QVERIFY2(socket.isEmpty(), qPrintable(socket));
        QVERIFY2(QString::fromStdString(error).contains(reason), error.c_str());
        return;
    }
    QCOMPARE(socket, root + "/" + expected);
    // Both sides agree: an unset RAVONLIB_CONTROL (empty counts as unset)
    // means the default.
    QCOMPARE(QString::fromStdString(ravonsim::controlSocketPath()), socket);
    // The directory that holds the socket is private: made 0700 when the
    // rule made it.
    const QString holder = QFileInfo(socket).path();
    if (holder.endsWith("/ravonlib"))
        QCOMPARE(modeOf(holder), 0700);
}

void TestRavonControlPath::namedSocketWins()
{
    EnvOverride env;
    env.set("RAVONLIB_CONTROL", "/somewhere/else.sock");
    env.set("XDG_RUNTIME_DIR", "/nonexistent-runtime");
    env.set("HOME", QByteArray());
    env.set("XDG_CACHE_HOME", QByteArray());
    QCOMPARE(ravonsim::controlSocketPath(), std::string("/somewhere/else.sock"));
    std::string error;
    QCOMPARE(ravonsim::defaultControlSocketPath(&error), std::string());
    QVERIFY(!error.empty());
}

// A directory whose socket path would not fit a socket address is passed
// over like any other unusable one; only when no candidate fits is there no
// socket.
void TestRavonControlPath::tooLongForASocket_data()
{
    QTest::addColumn<bool>("longRuntime");
    QTest::addColumn<bool>("longCache");
    QTest::addColumn<QString>("expected"); // below the cache home; "" no socket

    QTest::newRow("runtime directory too long: private cache directory")
        << true << false << "ravonlib/ravonlib.sock";
    QTest::newRow("both too long") << true << true << "";
}

void TestRavonControlPath::tooLongForASocket()
{
    QFETCH(bool, longRuntime);
    QFETCH(bool, longCache);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString deep = dir.path() + "/" + QString(100, QLatin1Char('d'));
    const QString runtime = longRuntime ? deep + "/runtime" : dir.path() + "/runtime";
    const QString cache = longCache ? deep + "/cache" : dir.path() + "/cache";
    QVERIFY(QDir().mkpath(runtime));
    QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    EnvOverride env;
    env.set("RAVONLIB_CONTROL", QByteArray());
    env.set("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    env.set("XDG_CACHE_HOME", QFile::encodeName(cache));
    std::string error;
    const QString socket = QString::fromStdString(ravonsim::controlSocketPath(&error));
    if (expected.isEmpty()) {
        QCOMPARE(socket, QString());
        QVERIFY2(QString::fromStdString(error).contains("too long"), error.c_str());
        return;
    }
    QCOMPARE(socket, cache + "/" + expected);
}

QTEST_GUILESS_MAIN(TestRavonControlPath)
#include "tst_ravoncontrolpath.moc"
