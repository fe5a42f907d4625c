// The real cv740srv with a telnet peer on its console: banner, root help,
// error messages, groups and prompts, variables, hostile telnet bytes (and the
// session they end), the user profile replayed at start, exit and reconnect, a
// reconnect right after the peer closed, a second client refused, and a clean
// stop.
//
// The program runs from a private directory (a link to the built binary), so
// its file tree, log and single-instance lock are the test's own.

#include "../service/console/telnetclient.h"
#include "e2esupport.h"

#include <QDir>
#include <QtTest>

#include <memory>

using namespace e2e;

namespace {

const QByteArray Rule = QByteArray(75, '-') + "\r\n";
// The closing rule is followed by the first prompt on its line.
const QByteArray BannerEnd = "\r\n" + QByteArray(75, '-') + "=>";

QByteArray cell(const char* name, const char* separator = " ")
{
    return QByteArray(name).leftJustified(15, ' ') + separator;
}

} // namespace

class TestE2eTelnet : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void bannerAndRootHelp();
    void userProfileReplayedAtStart();
    void errorMessages();
    void groupsAndPrompts();
    void variables();
    void hostileBytes();
    void switchedOnDebugGroup();
    void secondClientRefused();
    void exitAndReconnect();
    void reconnectRightAfterPeerClose();
    void stopsCleanly();

private:
    // A client that has read the banner; the banner is kept in m_banner.
    std::unique_ptr<TelnetClient> connectConsole();
    QByteArray run(const QByteArray& line) { return m_client->command(line, "=>"); }

    Service m_service;
    quint16 m_port = 0;
    QByteArray m_banner;
    std::unique_ptr<TelnetClient> m_client;
};

void TestE2eTelnet::initTestCase()
{
    QVERIFY(m_service.valid());
    QVERIFY(QDir().mkpath(m_service.path("filesystem/configuration")));
    QVERIFY(QDir().mkpath(m_service.path("filesystem/backup")));

    m_port = freePort();
    QVERIFY(m_port != 0);
    // The port comes before the switch, so one listener is made, on this port.
    QVERIFY(m_service.writeConfig(configXml(propertyLine("telnet_port", QByteArray::number(m_port))
                                                + propertyLine("telnet", "enabled")
                                                + propertyLine("debug", "off"),
                                            false)));
    QVERIFY(writeFile(m_service.path("filesystem/configuration/user.ini"),
                      "' user profile of the e2e test\r\n"
                      "[ env.ini ]\r\n"
                      "set var=PROFILE_VAR value=\"from profile\"\r\n"
                      "'set var=COMMENTED value=1\r\n"
                      "[ phone.ini ]\r\n"
                      "add desc=pb1 addr=8.35\r\n"
                      "[ atm.ini ]\r\n"
                      "ifadd intf=atm0\r\n"));
    QVERIFY(m_service.start());

    // Lines logged before the system loop names the system log are dropped,
    // so the first session is counted only when it starts after that.
    QVERIFY2(m_service.waitStarted(), "system loop did not start");

    // The console is up once a connection gets the banner.
    QElapsedTimer timer;
    timer.start();
    while (!m_client && timer.elapsed() < Timeout) {
        QVERIFY2(m_service.running(), "cv740srv ended during start-up");
        m_client = connectConsole();
        if (!m_client)
            QTest::qWait(100);
    }
    QVERIFY2(m_client, "telnet console not reachable");
}

void TestE2eTelnet::cleanupTestCase()
{
    m_client.reset();
    if (m_service.running())
        m_service.stop();
}

std::unique_ptr<TelnetClient> TestE2eTelnet::connectConsole()
{
    std::unique_ptr<TelnetClient> client(new TelnetClient);
    if (!client->connectTo(m_port))
        return nullptr;
    m_banner = client->readUntil(BannerEnd);
    if (!m_banner.endsWith(BannerEnd))
        return nullptr;
    return client;
}

void TestE2eTelnet::bannerAndRootHelp()
{
    QVERIFY2(m_banner.startsWith(Rule), m_banner.constData());
    QVERIFY(m_banner.contains("Corvane Usb Devices Management"));

    const QByteArray expected =
        "\r\nFollowing commands are available :\r\n\r\n"
        "help            : Display this help information.\r\n"
        "?               : Display this help information.\r\n"
        "exit            : Exits this shell.\r\n"
        "..              : Exits group selection\r\n"
        "list            : List Corvane USB devices.\r\n"
        "saveall         : Saves current configuration.\r\n"
        "\r\nFollowing command groups are available :\r\n\r\n"
        + cell("adsl") + cell("atm") + cell("config") + cell("env") + cell("eth", "\r\n")
        + cell("interface") + cell("pppoa") + cell("pppoe") + cell("system")
        + cell("systemlog", "\r\n") + "\r\n"
        "\r\n=>";
    QCOMPARE(run("help"), expected);
}

void TestE2eTelnet::errorMessages()
{
    QCOMPARE(run("bogus"), QByteArray("bogus ==>syntax error.\r\n=>"));
    QCOMPARE(run("env get var=a x=1"), QByteArray("env get var=a x=1 ==>Invalid parameter.\r\n=>"));
    QCOMPARE(run("env set var=a"), QByteArray("env set var=a ==>Missing parameter.\r\n=>"));
    QCOMPARE(run("help nothing"), QByteArray("help nothing ==>Unknown command.\r\n=>"));
    QCOMPARE(run("env get var=undefined"), QByteArray("Error : 1 - Unknown variable\r\n=>"));
    QCOMPARE(run(""), QByteArray("=>"));
}

void TestE2eTelnet::groupsAndPrompts()
{
    QCOMPARE(run("atm phonebook"), QByteArray("[atm phonebook]=>"));
    QCOMPARE(run(".."), QByteArray("\r\n[atm]=>"));
    QCOMPARE(run("nothing"), QByteArray("atm  nothing ==>syntax error.\r\n[atm]=>"));
    QCOMPARE(run(":env"), QByteArray("[env]=>"));
    QCOMPARE(run("get var=_PROD_NAME"), QByteArray("Host Service\r\n[env]=>"));
    QCOMPARE(run(":"), QByteArray("=>"));
}

void TestE2eTelnet::variables()
{
    QCOMPARE(run("env set var=first value=\"two words\""), QByteArray("=>"));
    QCOMPARE(run("env set var=second value=$first"), QByteArray("=>"));
    QCOMPARE(run("env get var=second"), QByteArray("two words\r\n=>"));
    const QByteArray list = run("env list");
    QVERIFY2(list.contains("\r\nfirst=two words\r\n"), list.constData());
    QVERIFY(list.contains("\r\n_PROD_NAME=Host Service\r\n"));
    QCOMPARE(run("env unset var=first"), QByteArray("=>"));
    QCOMPARE(run("env get var=first"), QByteArray("Error : 1 - Unknown variable\r\n=>"));
    QCOMPARE(run("env flush"), QByteArray("=>"));
    QCOMPARE(run("env get var=second"), QByteArray("Error : 1 - Unknown variable\r\n=>"));
    QCOMPARE(run("env get var=_PROD_FRIENDLY_NAME"),
             QByteArray("Corvane Usb Devices Management\r\n=>"));
}

// NUL bytes inside a line leave the line whole; a sub-negotiation that is
// never closed ends the session with one line, none of its bytes run, and a
// new session is served at once.
void TestE2eTelnet::hostileBytes()
{
    m_client->send("env get var=_PROD" + QByteArray(1, '\0') + "_NAME\r\n");
    QCOMPARE(m_client->readUntil("=>"), QByteArray("Host Service\r\n=>"));

    m_client->send("\xff\xfa\x18" + QByteArray(5000, '\n') + "env set var=HIDDEN value=1\r\n");
    QVERIFY(m_client->waitClosed());
    QCOMPARE(m_client->drain(0),
             QByteArray("\r\nTelnet protocol error: sub-negotiation longer than 64 bytes, "
                        "connection closed.\r\n"));
    m_client = connectConsole();
    QVERIFY(m_client);
    QCOMPARE(run("env get var=HIDDEN"), QByteArray("Error : 1 - Unknown variable\r\n=>"));
}

void TestE2eTelnet::userProfileReplayedAtStart()
{
    // The system loop replays the profile shortly after the console is up.
    QByteArray answer;
    QElapsedTimer timer;
    timer.start();
    do {
        answer = run("env get var=PROFILE_VAR");
        if (answer != "from profile\r\n=>")
            QTest::qWait(100);
    } while (answer != "from profile\r\n=>" && timer.elapsed() < Timeout);
    QCOMPARE(answer, QByteArray("from profile\r\n=>"));
    QCOMPARE(run("env get var=COMMENTED"), QByteArray("Error : 1 - Unknown variable\r\n=>"));
    // The replay did not move this client out of the root.
    QCOMPARE(run(""), QByteArray("=>"));
}

void TestE2eTelnet::switchedOnDebugGroup()
{
    // A setting the service has: changing it switches the debug group on.
    QCOMPARE(run("system config debug=enabled"), QByteArray("=>"));
    const QByteArray help = run("help");
    QVERIFY2(help.contains(cell("config") + cell("debug") + cell("env", "\r\n")), help.constData());
    QCOMPARE(run("debug fs cd"), QByteArray("Current directory = /filesystem\r\n=>"));
    QCOMPARE(run("debug fs dump file=/filesystem/configuration/user.ini").left(30),
             QByteArray("' user profile of the e2e test"));
    QCOMPARE(run("debug fs cd dir=/"),
             QByteArray("Directory does not exist [/]\r\n"
                        "debug fs cd dir=/ ==>Internal error !!.\r\n=>"));
    QCOMPARE(run("system config debug=off"), QByteArray("=>"));
    QCOMPARE(run("debug"), QByteArray("debug ==>syntax error.\r\n=>"));
}

void TestE2eTelnet::secondClientRefused()
{
    TelnetClient second;
    second.socket.connectToHost(QHostAddress(QHostAddress::LocalHost), m_port);
    QVERIFY(second.waitClosed());
    QCOMPARE(second.drain(0), QByteArray("Console busy, try again later.\r\n"));
    // The first client is still served.
    QCOMPARE(run("env get var=_PROD_NAME"), QByteArray("Host Service\r\n=>"));
}

void TestE2eTelnet::exitAndReconnect()
{
    m_client->send("exit\r\n");
    QVERIFY(m_client->waitClosed());
    QCOMPARE(m_client->drain(0), QByteArray());

    m_client = connectConsole();
    QVERIFY(m_client);
    QCOMPARE(run("env get var=_PROD_NAME"), QByteArray("Host Service\r\n=>"));
}

// The peer closes and a new one connects at once: the new one is served, and
// what the old one sent before closing was run.
void TestE2eTelnet::reconnectRightAfterPeerClose()
{
    m_client->send("env set var=LAST value=closing\r\n");
    m_client->socket.abort();
    m_client = connectConsole();
    QVERIFY(m_client);
    QCOMPARE(run("env get var=LAST"), QByteArray("closing\r\n=>"));
}

void TestE2eTelnet::stopsCleanly()
{
    m_client.reset();
    m_service.process().terminate();
    QVERIFY(m_service.process().waitForFinished(Timeout));
    QCOMPARE(m_service.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_service.process().exitCode(), 0);

    QFile log(m_service.path("filesystem/syslog.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    QCOMPARE(text.count("] Telnet session started\n"), 4);
    QVERIFY(text.contains("] Load profile\n"));
}

QTEST_GUILESS_MAIN(TestE2eTelnet)
#include "tst_e2e_telnet.moc"
