// Replay of the user profile and of the adapter profiles into the host
// console's tree.

#include "service/console/cconsolecommand.h"
#include "service/console/ccv740telnetconsole.h"
#include "service/core/ctopic.h"
#include "service/device/ccvadapter.h"
#include "service/device/ccveth.h"
#include "service/device/ccvpppoa.h"
#include "sources/qt/lib/kernel/programvariant.h"

#include <QThread>
#include <QtTest>

#include <memory>

namespace {

// The host console with its output kept and a few commands replaced by
// recorders that note "group command arguments" and the thread they ran on.
class RecordingConsole : public CCv740TelnetConsole
{
public:
    RecordingConsole()
    {
        CConsoleObject* atm = findCommand("atm");
        recorder(atm->findCommand("phonebook"), "atm phonebook", "add");
        recorder(atm, "atm", "ifadd");
        recorder(findCommand("eth"), "eth", "ifconfig");
        recorder(findCommand("pppoa"), "pppoa", "ifconfig");
        findCommand("pppoa")->command(
            "fail", "Fails.", {},
            [this](CConsoleCommand& c) {
                calls << "pppoa fail " + c.arguments();
                return int(eConsoleInternalError);
            },
            true);
    }

    void output(const QString& text) override { written += text; }

    QStringList calls;
    QString written;
    Qt::HANDLE thread = nullptr;

private:
    void recorder(CConsoleObject* group, const QString& path, const QString& name)
    {
        group->command(
            name, "Records.", {},
            [this, path, name](CConsoleCommand& c) {
                calls << path + ' ' + name + ' ' + c.arguments();
                thread = QThread::currentThreadId();
                return int(eConsoleOk);
            },
            true);
    }
};

QString fixture()
{
    return QStringLiteral(CONSOLE_DATA_DIR "/replay_user.ini");
}

} // namespace

class TestProfileReplay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void userProfile();
    void missingUserProfile();
    void userProfileFromOtherThread();
    void adapterProfile_data();
    void adapterProfile();
    void adapterObjects();
    void adapterFromOtherThread();

private:
    std::unique_ptr<RecordingConsole> m_console;
};

void TestProfileReplay::initTestCase()
{
    setProgramVariant(ProgramVariant::HostService);
}

void TestProfileReplay::init()
{
    m_console.reset(new RecordingConsole);
}

void TestProfileReplay::cleanup()
{
    m_console.reset();
}

void TestProfileReplay::userProfile()
{
    m_console->setGroupPath("adsl ");
    QVERIFY(m_console->loadUserProfileFrom(fixture()));

    // env.ini: the variables are set, comment lines of both kinds are not run.
    QCOMPARE(m_console->envVariable("CONF_REGION"), QString("Europe"));
    QCOMPARE(m_console->envVariable("CONF_PROVIDER"), QString("KPN"));
    QCOMPARE(m_console->envVariable("ETHNAME"), QString("eth0"));
    QVERIFY(!m_console->hasProperty("COMMENTED"));
    QVERIFY(!m_console->hasProperty("SEMICOLON"));

    // phone.ini into "atm phonebook", then atm.ini into "atm"; a failing line
    // prints its message and the replay goes on; a line that selects a group
    // does not move the user.
    const QStringList expected = {"atm phonebook add desc=pb1 addr=8.35",
                                  "atm phonebook add desc=pb2 addr=0.38",
                                  "atm ifadd intf=atm0", "atm ifadd intf=atm1"};
    QCOMPARE(m_console->calls, expected);
    QCOMPARE(m_console->written, QString("atm phonebook bogus ==>syntax error.\n"));
    QCOMPARE(m_console->groupPath(), QString("adsl "));

    // The profile failed its check (no language section) but was replayed.
    QVERIFY(m_console->profile().topic("env.ini"));
}

void TestProfileReplay::missingUserProfile()
{
    QVERIFY(m_console->loadUserProfileFrom(QDir::temp().filePath("no-such-dir/user.ini")));
    QVERIFY(m_console->calls.isEmpty());
    QVERIFY(m_console->written.isEmpty());
    // Without a service there is no user profile path: nothing to load.
    QVERIFY(m_console->userProfilePath().isEmpty());
    QVERIFY(m_console->loadUserProfile());
    QVERIFY(m_console->calls.isEmpty());
}

void TestProfileReplay::userProfileFromOtherThread()
{
    bool result = false;
    std::unique_ptr<QThread> thread(
        QThread::create([&]() { result = m_console->loadUserProfileFrom(fixture()); }));
    thread->start();
    QVERIFY(thread->wait(20000));
    QVERIFY(result);
    QTRY_COMPARE_WITH_TIMEOUT(m_console->calls.size(), 4, 20000);
    QCOMPARE(m_console->thread, QThread::currentThreadId());
    QCOMPARE(m_console->envVariable("ETHNAME"), QString("eth0"));
}

void TestProfileReplay::adapterProfile_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("intf");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<bool>("result");

    QTest::newRow("eth0 through a variable and the last intf word")
        << 1 << "eth0"
        << QStringList{"eth ifconfig intf=$ETHNAME dest=atm0",
                       "eth ifconfig intf=eth1 intf=eth0 dest=last"}
        << true;
    QTest::newRow("eth1") << 1 << "eth1" << QStringList{"eth ifconfig intf=eth1 dest=atm1"}
                          << true;
    QTest::newRow("no line for the adapter") << 1 << "eth7" << QStringList() << true;
    QTest::newRow("a failing line ends the replay")
        << 2 << "pppoa0"
        << QStringList{"pppoa ifconfig intf=pppoa0 dest=atm0", "pppoa fail intf=pppoa0"} << false;
    QTest::newRow("no section for the type") << 3 << "pppoe0" << QStringList() << true;
    QTest::newRow("adapter not started") << 0 << "eth0" << QStringList() << false;
    QTest::newRow("unknown type") << 7 << "eth0" << QStringList() << false;
}

void TestProfileReplay::adapterProfile()
{
    QFETCH(int, type);
    QFETCH(QString, intf);
    QFETCH(QStringList, calls);
    QFETCH(bool, result);

    QVERIFY(m_console->loadUserProfileFrom(fixture()));
    m_console->calls.clear();
    m_console->setGroupPath("env ");

    int checks = 0;
    QCOMPARE(m_console->replayAdapterSection(type, intf, [&checks]() { ++checks; }), result);
    QCOMPARE(m_console->calls, calls);
    // The link is looked at once before each line that runs.
    QCOMPARE(checks, calls.size());
    QCOMPARE(m_console->groupPath(), QString("env "));
}

// The adapter's type and interface name choose the lines; without a device
// the link is not looked at.
void TestProfileReplay::adapterObjects()
{
    QVERIFY(m_console->loadUserProfileFrom(fixture()));
    m_console->calls.clear();

    CCvEth eth("tag-eth", "eth1", "CVETHID");
    QVERIFY(m_console->loadAdapterProfile(nullptr, &eth));
    QCOMPARE(m_console->calls, QStringList{"eth ifconfig intf=eth1 dest=atm1"});

    CCvPPPoA pppoa("tag-pppoa", "pppoa0", "CVPPPOAID");
    QVERIFY(!m_console->loadAdapterProfile(nullptr, &pppoa));

    CCvAdapter notStarted("tag-x", "eth1", "CVETHID");
    m_console->calls.clear();
    QVERIFY(!m_console->loadAdapterProfile(nullptr, &notStarted));
    QVERIFY(m_console->calls.isEmpty());
    QVERIFY(!m_console->loadAdapterProfile(nullptr, nullptr));
}

// From another thread the replay is queued with a copy of the adapter, which
// may be gone by the time the lines run.
void TestProfileReplay::adapterFromOtherThread()
{
    QVERIFY(m_console->loadUserProfileFrom(fixture()));
    m_console->calls.clear();

    bool result = false;
    std::unique_ptr<QThread> thread(QThread::create([&]() {
        CCvEth eth("tag-eth", "eth1", "CVETHID");
        result = m_console->loadAdapterProfile(nullptr, &eth);
    }));
    thread->start();
    QVERIFY(thread->wait(20000));
    QVERIFY(result);
    QTRY_COMPARE_WITH_TIMEOUT(m_console->calls, QStringList{"eth ifconfig intf=eth1 dest=atm1"},
                              20000);
    QCOMPARE(m_console->thread, QThread::currentThreadId());
}

QTEST_MAIN(TestProfileReplay)
#include "tst_profilereplay.moc"
