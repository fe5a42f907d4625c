// The control socket and the ravonctl tool, driving the simulated modem while
// this process uses the driver library the way the device layer does.

#include "platform/ravonlib/ravonlib.h"
#include "platform/ravonlib/ravonsim.h"
#include "tests/platform/ravonlib/ravondriverclient.h"
#include "tests/platform/ravonlib/ravonnotifyguard.h"

#include <QtTest>

#include <atomic>
#include <cstring>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

// Outcome of one ravonctl run. exitCode stays -1 when the tool did not finish in time, is -2 when
// it did not exit normally, and otherwise holds the tool's own exit code.
struct Result {
    int exitCode = -1;
    QString out;
    QString err;
};

// Collects the codes passed to the library's notification callback. The callback may run on
// another thread, so every access takes the mutex.
struct Notes {
    std::mutex mutex;
    std::vector<uint32_t> codes;
    static void callback(uint32_t code, void* context)
    {
        auto* n = static_cast<Notes*>(context);
        std::lock_guard<std::mutex> lock(n->mutex);
        n->codes.push_back(code);
    }
    // Returns a copy made under the lock, so QTRY polling never reads the vector while the
    // callback is appending to it.
    std::vector<uint32_t> seen()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return codes;
    }
};

// Everything the peer sends until it ends the connection.
QByteArray readUntilEof(int fd)
{
    QByteArray reply;
    char buf[512];
    ssize_t n;
    // The loop ends when recv returns 0 (the peer closed) or -1 (an error). Either way, whatever
    // arrived before that is returned.
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0)
        reply.append(buf, int(n));
    return reply;
}

// Keeps the bytes of each completed endpoint read. Reads that report a nonzero error are dropped,
// so count() counts only successful reads.
struct Reads {
    std::mutex mutex;
    std::vector<QByteArray> data;
    static void callback(uint32_t, uint8_t* bytes, uint32_t length, void* context, int32_t error)
    {
        auto* r = static_cast<Reads*>(context);
        std::lock_guard<std::mutex> lock(r->mutex);
        if (!error)
            r->data.push_back(QByteArray(reinterpret_cast<const char*>(bytes), int(length)));
    }
    std::size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return data.size();
    }
};

} // namespace

class TestRavonCtl : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Resets the simulator before every test. Without it, an unplugged modem, fault rules, log
    // entries or line settings from one test would carry into the next.
    void init() { ravonsim::resetToDefaults(); }
    void cleanupTestCase();

    void socketIsOwnerOnly();
    void plugUnplugWithNotifications();
    void bringUpAndLineEvents();
    void interruptsTracesAndPower();
    void faultRulesAndCallLog();
    void dumpShowsTheModem();
    void errorsAndExitCodes_data();
    void errorsAndExitCodes();
    void helpAndUnknownOptions_data();
    void helpAndUnknownOptions();
    void rawSessionSeveralCommands();
    void overlongLineClosesConnection();
    void mkimageWritesAnAcceptedImage();

private:
    Result ctl(const QStringList& args, bool withSocket = true);
    QString tool() const;
    // A raw connection to the control socket, or -1.
    int connectRaw() const;

    // Holds the scenario file, the control socket and the mkimage outputs for the whole run.
    QTemporaryDir m_dir;
    QString m_socket;
};

void TestRavonCtl::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_socket = m_dir.filePath(QStringLiteral("ravon.sock"));
    // The scenario is read and the control socket started at the library's first use.
    const QString scenario = m_dir.filePath(QStringLiteral("scenario.xml"));
    QFile file(scenario);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<ravonlib><modem/><modem board=\"3\" speed=\"high\"/></ravonlib>");
    file.close();
    // Both variables must be set before USB_Initialize below, because that first use is what reads
    // them. The scenario declares two modems, and the second has board 3 and speed high, as the
    // checks after the call confirm.
    qputenv("RAVONLIB_SCENARIO", scenario.toLocal8Bit());
    qputenv("RAVONLIB_CONTROL", m_socket.toLocal8Bit());
    QCOMPARE(USB_Initialize(), RAVON_OK);
    QCOMPARE(ravonsim::modemCount(), 2);
    QCOMPARE(ravonsim::modemField(2, "speed"), std::string("high"));
    QVERIFY(QFileInfo::exists(m_socket));
    QVERIFY(QFileInfo::exists(tool()));
}

void TestRavonCtl::cleanupTestCase()
{
    qunsetenv("RAVONLIB_CONTROL");
    qunsetenv("RAVONLIB_SCENARIO");
}

QString TestRavonCtl::tool() const
{
    // ravonctl is expected next to the test binary; initTestCase fails early if it is not there.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/ravonctl");
}

int TestRavonCtl::connectRaw() const
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    QByteArray path = m_socket.toLocal8Bit();
    // Copies the path together with its terminating NUL into the address.
    std::memcpy(addr.sun_path, path.constData(), std::size_t(path.size()) + 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Prepends "-s <socket>" unless withSocket is false. This lets rows pass their own -s, leave it
// out, or run mkimage, which needs no socket. A run that takes longer than 60 s is killed and
// returns exitCode -1 with empty output.
Result TestRavonCtl::ctl(const QStringList& args, bool withSocket)
{
    QProcess p;
    QStringList all;
    if (withSocket)
        all << QStringLiteral("-s") << m_socket;
    all << args;
    p.start(tool(), all);
    Result r;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    // -2 marks a crash or kill, so it can never match a real exit code.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

void TestRavonCtl::socketIsOwnerOnly()
{
    struct stat st;
    QCOMPARE(::lstat(m_socket.toLocal8Bit().constData(), &st), 0);
    QVERIFY(S_ISSOCK(st.st_mode));
    // Mode 0600 means only the owning user can connect to the control socket.
    QCOMPARE(int(st.st_mode & 0777), 0600);
}

void TestRavonCtl::plugUnplugWithNotifications()
{
    Notes n;
    RavonNotifyGuard guard(DMMSG_RegisterNotify(&Notes::callback, &n));
    QCOMPARE(RavonDriverClient::modemPaths().size(), 1);
    Result r = ctl({"unplug"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(RavonDriverClient::modemPaths().isEmpty());
    // A second unplug is refused by the modem with exit 1, because nothing is plugged in.
    QCOMPARE(ctl({"unplug"}).exitCode, 1); // already gone
    QCOMPARE(ctl({"plug"}).exitCode, 0);
    QCOMPARE(RavonDriverClient::modemPaths().size(), 1);
    QCOMPARE(ctl({"disable"}).exitCode, 0);
    QCOMPARE(ctl({"enable"}).exitCode, 0);
    // The test waits for four notifications, across the four commands that succeeded.
    QTRY_COMPARE_WITH_TIMEOUT(n.seen().size(), std::size_t(4), 20000);
    QCOMPARE(guard.release(), RAVON_OK);
}

void TestRavonCtl::bringUpAndLineEvents()
{
    RavonDriverClient dev;
    QVERIFY(dev.open());
    // A training time of 3600000 keeps the line training through bringUp, so the status reads
    // 0x08. Setting it to 0 afterwards moves the status to 0x20.
    QCOMPARE(ctl({"line", "training", "3600000"}).exitCode, 0);
    QCOMPARE(dev.bringUp(RavonDriverClient::samplePhase(1), RavonDriverClient::samplePhase(2)), RAVON_OK);
    QCOMPARE(int(dev.lineStatus()), 0x08);
    QCOMPARE(ctl({"line", "training", "0"}).exitCode, 0);
    QCOMPARE(int(dev.lineStatus()), 0x20);
    QCOMPARE(ctl({"line", "rates", "4096", "512"}).exitCode, 0);
    QByteArray rates;
    QCOMPARE(dev.phy(11, &rates, 8), RAVON_OK);
    // The first two bytes of the PHY reply are read little-endian. For example, bytes 0x00 0x10
    // give 0x1000, which is 4096, the first rate set just above.
    QCOMPARE(int(uint8_t(rates[0]) | (uint8_t(rates[1]) << 8)), 4096);
    QCOMPARE(dev.startWan(true), RAVON_OK);
    // After startWan, the test polls until the ATM receive-cell counter is above zero.
    QTRY_VERIFY_WITH_TIMEOUT(RavonDriverClient::word(dev.atmInfo(), RAVON_ATM_RX_CELLS) > 0, 20000);
    QCOMPARE(ctl({"line", "down"}).exitCode, 0);
    QCOMPARE(int(dev.lineStatus()), 0x02);
    QCOMPARE(ctl({"line", "up"}).exitCode, 0);
    QCOMPARE(int(dev.lineStatus()), 0x20);
    QCOMPARE(ctl({"traffic", "0", "0"}).exitCode, 0);
    QCOMPARE(ctl({"state", "7"}).exitCode, 0);
    int32_t s = -1;
    QCOMPARE(dev.state(&s), RAVON_OK);
    QCOMPARE(s, RAVON_STATE_STOPPING);
}

void TestRavonCtl::interruptsTracesAndPower()
{
    RavonDriverClient dev;
    QVERIFY(dev.open());
    // Drains earlier trace output, so the first completed trace read is the line injected below.
    dev.drainTrace();
    uint32_t irq = dev.openEndpoint(0, 0);
    uint32_t trace = dev.openEndpoint(2, 1);
    Reads irqs, traces;
    // Both reads are queued before the ctl commands run, so the injected data completes them
    // instead of waiting for a later read.
    QCOMPARE(CV740_ReadEndpoint(dev.handle(), irq, nullptr, 16, nullptr, &Reads::callback, &irqs), RAVON_OK);
    QCOMPARE(CV740_ReadEndpoint(dev.handle(), trace, nullptr, 512, nullptr, &Reads::callback, &traces), RAVON_OK);
    // The hex argument becomes raw bytes: "0100000071" gives the five bytes 01 00 00 00 71 that
    // are checked below.
    QCOMPARE(ctl({"irq", "0100000071"}).exitCode, 0);
    QCOMPARE(ctl({"trace", "sync", "at", "8128"}).exitCode, 0);
    QTRY_COMPARE_WITH_TIMEOUT(irqs.count(), std::size_t(1), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(traces.count(), std::size_t(1), 20000);
    QCOMPARE(irqs.data[0], QByteArray("\x01\x00\x00\x00\x71", 5));
    // mid(6) skips the first six bytes of the trace record and keeps only the text.
    QCOMPARE(traces.data[0].mid(6), QByteArray("sync at 8128")); // the tool joins its arguments

    Notes n;
    RavonNotifyGuard guard(DMMSG_RegisterNotify(&Notes::callback, &n));
    QCOMPARE(ctl({"power", "suspend"}).exitCode, 0);
    QTRY_COMPARE_WITH_TIMEOUT(ravonsim::modemField(1, "powered"), std::string("0"), 20000);
    QCOMPARE(ctl({"power", "resume"}).exitCode, 0);
    QTRY_COMPARE_WITH_TIMEOUT(n.seen().size(), std::size_t(4), 20000);
    // Suspend followed by resume yields exactly these four codes, in this order. After that, the
    // modem's state field reads 9.
    QCOMPARE(n.seen(), (std::vector<uint32_t>{2, 3, 5, 6}));
    QCOMPARE(ravonsim::modemField(1, "state"), std::string("9"));
    QCOMPARE(ctl({"power", "event", "4"}).exitCode, 0);
    // "power event 4" adds a single notification, so the total becomes five.
    QTRY_COMPARE_WITH_TIMEOUT(n.seen().size(), std::size_t(5), 20000);
    QCOMPARE(guard.release(), RAVON_OK);
}

void TestRavonCtl::faultRulesAndCallLog()
{
    RavonDriverClient dev;
    QVERIFY(dev.open());
    // The rule fires only on the first call with alternate=1. The tool prints the new rule's
    // number on standard output.
    Result r = ctl({"fault", "add", "CV740_SetAlternateSetting", "alternate=1", "once", "error=1001"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.out.trimmed().toInt() > 0);
    // Error 1001 comes back as RAVON_ERR_NO_BANDWIDTH, and the next identical call succeeds
    // because the rule was "once".
    QCOMPARE(CV740_SetAlternateSetting(dev.handle(), 1, 1), RAVON_ERR_NO_BANDWIDTH);
    QCOMPARE(CV740_SetAlternateSetting(dev.handle(), 1, 1), RAVON_OK);
    QCOMPARE(ctl({"fault", "add", "CV740_OpenDevice", "always"}).exitCode, 0);
    RavonDriverClient other;
    QVERIFY(!other.open());
    r = ctl({"fault", "list"});
    QCOMPARE(r.exitCode, 0);
    // A rule given without error= is listed with error=31.
    QVERIFY(r.out.contains(QStringLiteral("CV740_OpenDevice always error=31")));
    QCOMPARE(ctl({"fault", "clear"}).exitCode, 0);
    // Clearing the rules lets an open that failed before now succeed.
    QVERIFY(other.open());

    r = ctl({"log", "count", "CV740_SetAlternateSetting", "alternate=1"});
    QCOMPARE(r.exitCode, 0);
    // Both calls with alternate=1 are counted, including the one the fault rule failed.
    QCOMPARE(r.out.trimmed(), QStringLiteral("2"));
    r = ctl({"log"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.out.contains(QStringLiteral("CV740_SetAlternateSetting device=")));
    QVERIFY(r.out.contains(QStringLiteral("-> 1001")));
    QCOMPARE(ctl({"log", "clear"}).exitCode, 0);
    // After "log clear", the count drops to 0.
    QCOMPARE(ctl({"log", "count", "CV740_SetAlternateSetting"}).out.trimmed(), QStringLiteral("0"));
}

void TestRavonCtl::dumpShowsTheModem()
{
    RavonDriverClient dev;
    QVERIFY(dev.open());
    QCOMPARE(dev.bringUp(RavonDriverClient::samplePhase(1), RavonDriverClient::samplePhase(2)), RAVON_OK);
    Result r = ctl({"dump"});
    QCOMPARE(r.exitCode, 0);
    QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The dump prints one line for the modem and one for its adapter. After bringUp it shows
    // firmware=2, linemanager=1, and handles=1 for the single open client.
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines[0].startsWith(QStringLiteral("modem=1 board=0 speed=full")));
    QVERIFY(lines[0].contains(QStringLiteral(" firmware=2 ")));
    QVERIFY(lines[0].contains(QStringLiteral(" linemanager=1 ")));
    QVERIFY(lines[0].contains(QStringLiteral(" handles=1 ")));
    QVERIFY(lines[1].startsWith(QStringLiteral("adapter modem=1 id=1 name=eth0")));
    r = ctl({"status"});
    QCOMPARE(r.out.trimmed(), QStringLiteral("modems=1"));
    QCOMPARE(ctl({"help"}).exitCode, 0);
}

// Exit 1 means the modem answered with an error. Exit 2 means the tool refused the command itself
// (usage or connection) before anything was sent. The message is looked for on standard error.
void TestRavonCtl::errorsAndExitCodes_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("withSocket");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown command") << QStringList{"frobnicate"} << true << 1 << "unknown command";
    QTest::newRow("bad state") << QStringList{"state", "12"} << true << 1 << "usage";
    QTest::newRow("no modem 3") << QStringList{"@3", "unplug"} << true << 1 << "no modem 3";
    QTest::newRow("no arguments") << QStringList{} << true << 2 << "usage";
    QTest::newRow("missing socket") << QStringList{"-s", "/nonexistent/sock", "dump"} << false << 2 << "cannot connect";
    // mkimage runs without a socket, so a bad phase can only be rejected by the tool itself.
    QTest::newRow("mkimage bad phase") << QStringList{"mkimage", "3", "0", "10", "/tmp/x"} << false << 2 << "usage";
}

void TestRavonCtl::errorsAndExitCodes()
{
    QFETCH(QStringList, args);
    QFETCH(bool, withSocket);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    Result r = ctl(args, withSocket);
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
}

// Help asked for is no error: the usage on standard output and exit 0. An
// option the tool does not know is one: the usage on standard error and exit
// 2, before anything is sent (the modem would answer "unknown command", 1).
void TestRavonCtl::helpAndUnknownOptions_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("withSocket");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("-h") << QStringList{"-h"} << false << 0;
    QTest::newRow("--help") << QStringList{"--help"} << false << 0;
    QTest::newRow("-h after the socket") << QStringList{"-h"} << true << 0;
    QTest::newRow("unknown short option") << QStringList{"-x"} << false << 2;
    QTest::newRow("unknown long option") << QStringList{"--bogus", "dump"} << true << 2;
    QTest::newRow("-s without its socket") << QStringList{"-s"} << false << 2;
}

void TestRavonCtl::helpAndUnknownOptions()
{
    QFETCH(QStringList, args);
    QFETCH(bool, withSocket);
    QFETCH(int, exitCode);
    const Result r = ctl(args, withSocket);
    QCOMPARE(r.exitCode, exitCode);
    // Usage goes to the stream that matches the exit code, and the other stream must stay empty.
    const QString& usage = exitCode == 0 ? r.out : r.err;
    const QString& other = exitCode == 0 ? r.err : r.out;
    QVERIFY2(usage.startsWith(QStringLiteral("usage: ravonctl ")), qPrintable(usage));
    QVERIFY2(other.isEmpty(), qPrintable(other));
}

void TestRavonCtl::rawSessionSeveralCommands()
{
    int fd = connectRaw();
    QVERIFY(fd >= 0);
    // Several commands go over one connection.
    const QByteArray lines = "unplug\nplug\nbogus\nlog count CV740_OpenDevice\n";
    QCOMPARE(::send(fd, lines.constData(), std::size_t(lines.size()), 0), ssize_t(lines.size()));
    ::shutdown(fd, SHUT_WR);
    const QByteArray reply = readUntilEof(fd);
    ::close(fd);
    // An unknown command gets an ERR line, but the session goes on to answer the next line.
    QCOMPARE(reply, QByteArray("OK\nOK\nERR unknown command 'bogus' (try help)\nOK 0\n"));
}

void TestRavonCtl::overlongLineClosesConnection()
{
    int fd = connectRaw();
    QVERIFY(fd >= 0);
    // 64 KiB with no newline exceeds the server's line limit.
    QByteArray junk(64 * 1024, 'x'); // no line end at all
    ::send(fd, junk.constData(), std::size_t(junk.size()), MSG_NOSIGNAL);
    const QByteArray reply = readUntilEof(fd);
    ::close(fd);
    QCOMPARE(reply, QByteArray("ERR line too long\n"));
    // A fresh connection still works after the overlong one is dropped.
    QCOMPARE(ctl({"status"}).exitCode, 0); // the server goes on
}

void TestRavonCtl::mkimageWritesAnAcceptedImage()
{
    const QString p1 = m_dir.filePath(QStringLiteral("p1.bin"));
    const QString p2 = m_dir.filePath(QStringLiteral("p2.bin"));
    // The arguments are phase, board, size and path. Phase 2 is built with board "any".
    QCOMPARE(ctl({"mkimage", "1", "0", "300", p1}, false).exitCode, 0);
    QCOMPARE(ctl({"mkimage", "2", "any", "700", p2}, false).exitCode, 0);
    RavonDriverClient dev;
    QVERIFY(dev.open());
    QCOMPARE(dev.downloadFirmware(RavonDriverClient::readFile(p1), RavonDriverClient::readFile(p2)), RAVON_OK);
    QCOMPARE(ravonsim::modemField(1, "firmware"), std::string("2"));
    // an image for another board is refused silently
    const QString other = m_dir.filePath(QStringLiteral("other.bin"));
    // The image is built for board 3, while modem 1 has board 0.
    QCOMPARE(ctl({"mkimage", "1", "3", "300", other}, false).exitCode, 0);
    // Resets the simulator so the refused download starts from a fresh state.
    QVERIFY(ravonsim::run("reset"));
    RavonDriverClient again;
    QVERIFY(again.open());
    // The image for the other board produces no error from the modem; the download just times out.
    QCOMPARE(again.downloadFirmware(RavonDriverClient::readFile(other), RavonDriverClient::readFile(p2)),
             RAVON_ERR_TIMEOUT);
}

QTEST_GUILESS_MAIN(TestRavonCtl)
#include "tst_ravonctl.moc"
