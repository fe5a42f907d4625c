// The telnet transport: one client at a time, the line editor, line ends,
// telnet negotiation bytes, bounded lines, idle peers, threads, and output
// that leaves at the end of the pass that made it.

#include "telnetclient.h"

#include "service/console/cclienttelnetsocket.h"
#include "service/console/csockettelnetserver.h"
#include "service/console/ctelnetconsole.h"
#include "service/console/envcommands.h"
#include "sources/qt/lib/kernel/cvtime.h"
#include "sources/qt/lib/kernel/programvariant.h"
#include "sources/qt/lib/kernel/trace.h"

#include <QPointer>
#include <QThread>
#include <QtTest>

#include <memory>

namespace {

// Every session starts with this banner. connectClient reads up to it, so the data rows below
// compare only what follows it.
const QByteArray Banner = "Default Corvane telnet console\r\n";

// Sent just before the server closes a session whose sub-negotiation is too long. The leading CR
// LF puts the message on its own line, and the text is compared byte for byte with what the client
// receives.
const QByteArray SubOverflow =
    "\r\nTelnet protocol error: sub-negotiation longer than 64 bytes, connection closed.\r\n";

// The console as the line editor feeds it: every line handed to it is kept.
class RecordingConsole : public CTelnetConsole
{
public:
    // The line is recorded before the base class runs it, so lines the console rejects (syntax
    // errors) are listed too. The sub-negotiation rows compare this list to prove that no byte
    // inside a sub-negotiation became a command.
    int execute(const QString& line) override
    {
        executed << line;
        return CTelnetConsole::execute(line);
    }
    // Starts empty in each test because init() creates a new console.
    QStringList executed;
};

} // namespace

class TestTelnetTransport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void bannerOnConnect();
    void lineEditor_data();
    void lineEditor();
    void lineSplitAcrossPackets();
    void subnegotiation_data();
    void subnegotiation();
    void subnegotiationOverflowFreesSlotAtOnce();
    void longLineRefused();
    void exitEndsConnectionSilently();
    void newSessionStartsAtRoot();
    void partLineDiscardedWithConnection();
    void secondClientRefused();
    void peerCloseFreesSlotForNextConnection();
    void outputLeavesAtEndOfPass();
    void idlePeerLosesSlot();
    void outputWithoutClientDropped();
    void outputToStalledClientBounded();
    void outputFromOtherThreadQueued();
    void executeFromOtherThreadRunsOnMainThread();
    void closeClientDetachesConsole();
    void deletingServerClosesClient();
    void listensOnLoopbackAndReportsBindFailure();

private:
    std::unique_ptr<RecordingConsole> m_console;
    // A QPointer, so a test that deletes the server (deletingServerClosesClient) leaves it null,
    // and the delete in cleanup() then does nothing.
    QPointer<CSocketTelnetServer> m_server;
    // Written by the body of the "t where" command, so a test can tell which thread ran it.
    Qt::HANDLE m_bodyThread = nullptr;
    // The server is created on port 0, so the system picks a free port; this reads it back for the
    // clients.
    quint16 port() const { return m_server->serverPort(); }
    // A connected client with the banner read.
    bool connectClient(TelnetClient& client);
};

void TestTelnetTransport::initTestCase()
{
    setProgramVariant(ProgramVariant::HostService);
}

// Runs before every test function and every data row, so no environment variable, group path or
// client slot carries over from one test to the next.
void TestTelnetTransport::init()
{
    m_console.reset(new RecordingConsole);
    addEnvCommands(m_console.get());
    // Most rows use "env get var=greet", whose reply "hi" shows that the line reached the console
    // intact.
    m_console->setEnvVariable("greet", "hi");
    CConsoleCommand* t = m_console->group("t", "Test group");
    // Its output has two LF-terminated lines, which shows how line ends are converted on the way
    // out.
    t->command("two", "Two lines.", {}, [](CConsoleCommand& c) {
        c.output("a\nb\n");
        return int(eConsoleOk);
    });
    t->command("where", "Records its thread.", {}, [this](CConsoleCommand& c) {
        m_bodyThread = QThread::currentThreadId();
        c.output("here\n");
        return int(eConsoleOk);
    });
    // Port 0 lets the system choose the port (see port()).
    m_server = new CSocketTelnetServer(m_console.get(), 0);
    QVERIFY(m_server->isListening());
    // Cleared after the setup above, so any thread id seen later can only come from a command run
    // during the test.
    m_bodyThread = nullptr;
}

void TestTelnetTransport::cleanup()
{
    // The server holds a raw pointer to the console, so it is deleted first. When the test already
    // deleted it, the QPointer is null and this delete does nothing.
    delete m_server.data();
    m_console.reset();
}

// Returns bool instead of using QVERIFY, because QVERIFY returns from the function it is in.
// Callers wrap the call in QVERIFY.
bool TestTelnetTransport::connectClient(TelnetClient& client)
{
    if (!client.connectTo(port()))
        return false;
    // Compared with the banner itself, so any byte sent before the banner also fails the check.
    return client.readUntil(Banner) == Banner;
}

void TestTelnetTransport::bannerOnConnect()
{
    TelnetClient client;
    QVERIFY(client.connectTo(port()));
    QCOMPARE(client.readUntil(Banner), Banner);
    QTRY_VERIFY(m_console->hasClient());
    QCOMPARE(m_server->clientCount(), 1);
}

// Each row gives raw client bytes and the exact reply after the banner. Typed characters are not
// echoed; only the prompt ">", command output and erase sequences come back.
void TestTelnetTransport::lineEditor_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("output");

    QTest::newRow("empty line prints the prompt") << QByteArray("\r\n") << QByteArray(">");
    QTest::newRow("CR LF is one line end") << QByteArray("\r\n\r\n") << QByteArray(">>");
    // CR followed by NUL ends a line and the NUL is dropped. The second "\r\0" is an empty line,
    // which gives the second ">".
    QTest::newRow("NUL after CR is ignored")
        << (QByteArray("env get var=greet\r") + '\0' + "\r" + '\0') << QByteArray("hi\r\n>>");
    QTest::newRow("NUL inside a line is dropped, not an end")
        << (QByteArray(1, '\0') + "env get" + '\0' + " var=gr" + '\0' + "eet\r\n")
        << QByteArray("hi\r\n>");
    // The LF is dropped from the line, so "var=\ngreet" still reads as var=greet.
    QTest::newRow("LF alone does not end a line")
        << QByteArray("env get var=\ngreet\r\n") << QByteArray("hi\r\n>");
    QTest::newRow("tab is ignored") << QByteArray("env get\t var=greet\r\n") << QByteArray("hi\r\n>");
    // Each backspace that removes a character sends " \b". Three backspaces remove "XYZ", and the
    // reply follows.
    QTest::newRow("backspace edits")
        << QByteArray("env get var=greetXYZ\b\b\b\r\n") << QByteArray(" \b \b \bhi\r\n>");
    QTest::newRow("DEL edits like backspace")
        << QByteArray("env get var=greetXY\x7f\x7f\r\n") << QByteArray(" \b \bhi\r\n>");
    // There is nothing to erase, so no " \b" is sent and only the prompt for the empty line comes
    // back.
    QTest::newRow("backspace on an empty line sends nothing")
        << QByteArray("\b\x7f\r\n") << QByteArray(">");
    QTest::newRow("three characters, three backspaces")
        << QByteArray("abc\b\b\b\r\n") << QByteArray(" \b \b \b>");
    // Three-byte option commands are dropped, and no negotiation answer is sent: the reply starts
    // directly with "hi".
    QTest::newRow("option negotiation is removed")
        << QByteArray("\xff\xfd\x01\xff\xfb\x03" "env get var=greet\r\n") << QByteArray("hi\r\n>");
    QTest::newRow("sub-negotiation is removed")
        << (QByteArray("\xff\xfa\x18") + '\0' + "xterm\xff\xf0" "env get var=greet\r\n")
        << QByteArray("hi\r\n>");
    // Inside a sub-negotiation, IAC IAC is data and does not end it; only IAC SE does.
    QTest::newRow("sub-negotiation holding an escaped 255 is removed whole")
        << QByteArray("\xff\xfa\x18\xff\xff\x01\xff\xf0" "env get var=greet\r\n")
        << QByteArray("hi\r\n>");
    const int subMax = CClientTelnetSocket::MaxSubnegotiation;
    // A body of exactly MaxSubnegotiation bytes between IAC SB and IAC SE is still accepted and
    // removed.
    QTest::newRow("sub-negotiation of the longest length is removed whole")
        << (QByteArray("\xff\xfa") + QByteArray(subMax, 'x') + "\xff\xf0" "env get var=greet\r\n")
        << QByteArray("hi\r\n>");
    // A two-byte command in the middle of the line is removed, and the two halves join to form
    // "env get var=greet".
    QTest::newRow("telnet command is removed")
        << QByteArray("env \xff\xf1get var=greet\r\n") << QByteArray("hi\r\n>");
    // Outside a sub-negotiation, IAC IAC puts a single byte 255 into the line, and the error
    // message shows it back as one byte.
    QTest::newRow("IAC IAC is the byte 255")
        << QByteArray("zz\xff\xff\r\n") << QByteArray("zz\xff ==>syntax error.\r\n>");
    QTest::newRow("error message of the line language")
        << QByteArray("nothing\r\n") << QByteArray("nothing ==>syntax error.\r\n>");
    // "exit" with a trailing blank is passed to the console as a line and does not close the
    // session (compare exitEndsConnectionSilently).
    QTest::newRow("exit with a trailing blank goes to the tree")
        << QByteArray("exit \r\n") << QByteArray("\r\n>");
    QTest::newRow("every LF of the output is sent as CR LF")
        << QByteArray("t two\r\n") << QByteArray("a\r\nb\r\n>");
    // Byte 0xE9 is stored and returned unchanged. The set command prints nothing, only ">".
    QTest::newRow("Latin-1 bytes pass")
        << QByteArray("env set var=v value=caf\xe9\r\nenv get var=v\r\n")
        << QByteArray(">caf\xe9\r\n>");
    // Entering the group changes the prompt to "env >", and the next line runs inside that group.
    QTest::newRow("a group is entered")
        << QByteArray("env\r\nget var=greet\r\n") << QByteArray("env >hi\r\nenv >");
}

void TestTelnetTransport::lineEditor()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, output);

    TelnetClient client;
    QVERIFY(connectClient(client));
    client.send(input);
    QCOMPARE(client.readUntil(output), output);
    // An empty drain after the expected reply proves that nothing extra was sent, such as a second
    // prompt.
    QCOMPARE(client.drain(), QByteArray());
}

void TestTelnetTransport::lineSplitAcrossPackets()
{
    TelnetClient client;
    QVERIFY(connectClient(client));
    client.send("env get va");
    // A partial line produces no output until a line end arrives.
    QCOMPARE(client.drain(), QByteArray());
    client.send("r=greet\r");
    // A lone CR already ends the line, so the reply comes before the LF is sent.
    QCOMPARE(client.readUntil("hi\r\n>"), QByteArray("hi\r\n>"));
    client.send("\n");
    // The LF in the next packet completes the CR LF pair and does not count as a second, empty
    // line, so no extra prompt appears.
    QCOMPARE(client.drain(), QByteArray());

    // The NUL after a CR and a telnet command are recognised when they come
    // in a later packet than the byte before them.
    client.send("env get var=greet\r");
    QCOMPARE(client.readUntil("hi\r\n>"), QByteArray("hi\r\n>"));
    client.send(QByteArray(1, '\0'));
    QCOMPARE(client.drain(), QByteArray());
    client.send("\xff");
    // A lone IAC is held until the next packet; the parser state carries across reads.
    QCOMPARE(client.drain(), QByteArray());
    client.send("\xfb\x01" "env get var=greet\r\n");
    QCOMPARE(client.readUntil("hi\r\n>"), QByteArray("hi\r\n>"));
}

// Bytes of a sub-negotiation never reach the line editor, however they are
// split into reads; one that runs past its longest length without "IAC SE"
// ends the session with one line saying so.
void TestTelnetTransport::subnegotiation_data()
{
    // One socket write per entry. The test waits until the server has handled each write before
    // sending the next, so TCP cannot merge them.
    QTest::addColumn<QList<QByteArray>>("reads");
    QTest::addColumn<QStringList>("executed"); // lines the console ran
    QTest::addColumn<QString>("pending");      // left in the line editor (open session)
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<bool>("closes");

    const QByteArray sb = "\xff\xfa";
    const QByteArray se = "\xff\xf0";
    const QByteArray iac = "\xff";
    const int subMax = CClientTelnetSocket::MaxSubnegotiation;
    const QStringList greet = {"env get var=greet"};
    const QByteArray hi = "hi\r\n>";

    QTest::newRow("terminal type is removed")
        << QList<QByteArray>{sb + "\x18" + '\0' + "xterm" + se + "env get var=greet\r\n"}
        << greet << QString() << hi << false;
    // The CR LF and CR NUL inside the sub-negotiation are data. "env get" and " var=greet" outside
    // it join into one line.
    QTest::newRow("line ends inside do not end the line around it")
        << QList<QByteArray>{"env get" + sb + "\x18\r\nlist\r" + '\0' + se + " var=greet\r\n"}
        << greet << QString() << hi << false;
    // No line end follows, so "ab" stays in the line editor and nothing runs.
    QTest::newRow("escaped 255 inside is removed with it")
        << QList<QByteArray>{sb + "\x18" + iac + iac + "\x01" + se + "ab"}
        << QStringList() << QString("ab") << QByteArray() << false;
    QTest::newRow("longest length is removed whole")
        << QList<QByteArray>{sb + QByteArray(subMax, 'x') + se + "env get var=greet\r\n"}
        << greet << QString() << hi << false;
    // The escaped 255 is the last data before IAC SE at the limit, and it must not be taken as the
    // terminator.
    QTest::newRow("longest length ending in an escaped 255")
        << QList<QByteArray>{sb + QByteArray(subMax - 2, 'x') + iac + iac + se + "ab"}
        << QStringList() << QString("ab") << QByteArray() << false;
    // Every cut falls between an IAC and the byte that follows it, so the parser state must
    // survive across reads.
    QTest::newRow("split over reads, IAC SB and IAC SE cut")
        << QList<QByteArray>{"env ", iac, "\xfa", QByteArray("\x18\0xte", 5), "rm\r\n", iac,
                             "\xf0" "get var=greet\r\n"}
        << greet << QString() << hi << false;
    // Without IAC SE, everything after IAC SB is swallowed, including the CR LF, so only "ab"
    // stays pending.
    QTest::newRow("open one keeps what follows out of the line")
        << QList<QByteArray>{"ab" + sb + "\x18" + "env get var=greet\r\n"}
        << QStringList() << QString("ab") << QByteArray() << false;
    // The lines "list" and "t two" fall inside the open sub-negotiation and do not run. The line
    // around it ends in the second read.
    QTest::newRow("open one closed in a later read")
        << QList<QByteArray>{"env get" + sb + "\x18" + "list\r\n", "t two\r" + se + " var=greet\r\n"}
        << greet << QString() << hi << false;
    // The option byte plus subMax - 1 bytes reach the limit, and "\rlist\r" pushes past it before
    // IAC SE, so the session closes and "list" never runs.
    QTest::newRow("one past the longest length hides a line")
        << QList<QByteArray>{sb + "\x27" + QByteArray(subMax - 1, 'A') + "\rlist\r" + se}
        << QStringList() << QString() << SubOverflow << true;
    QTest::newRow("lines inside an overlong one do not run")
        << QList<QByteArray>{sb + "\x18" + "env list\r\n" + QByteArray("env get var=greet\r\n").repeated(4)
                             + "t two\r\n"}
        << QStringList() << QString() << SubOverflow << true;
    // The length counted in the first read carries into the second, so the combined body goes past
    // the limit and the session closes.
    QTest::newRow("overlong over two reads")
        << QList<QByteArray>{sb + "\x18" + QByteArray(40, 'x'), QByteArray(30, 'x') + "t two\r\n"}
        << QStringList() << QString() << SubOverflow << true;
    // The line before IAC SB runs and its reply is sent, followed by the overflow message. The
    // pending "ab" is discarded with the session.
    QTest::newRow("lines before an overlong one run")
        << QList<QByteArray>{"env get var=greet\r\nab" + sb + QByteArray(subMax + 1, 'x') + "\r\n"}
        << greet << QString() << (hi + SubOverflow) << true;
    // Once the limit is reached, IAC IAC counts as one more data byte and overflows; only an
    // immediate IAC SE would have ended it.
    QTest::newRow("after the longest length only IAC SE ends it")
        << QList<QByteArray>{sb + QByteArray(subMax, 'x') + iac + iac + se + "t two\r\n"}
        << QStringList() << QString() << SubOverflow << true;
    // Line feeds count toward the limit like any other byte, and none of them ends a line.
    QTest::newRow("flood of line feeds")
        << QList<QByteArray>{sb + "\x18" + QByteArray(10000, '\n') + "env get var=greet\r\n"}
        << QStringList() << QString() << SubOverflow << true;
}

void TestTelnetTransport::subnegotiation()
{
    QFETCH(QList<QByteArray>, reads);
    QFETCH(QStringList, executed);
    QFETCH(QString, pending);
    QFETCH(QByteArray, output);
    QFETCH(bool, closes);

    TelnetClient client;
    QVERIFY(connectClient(client));
    QTRY_VERIFY(m_server->hasClient());
    // Kept as a QPointer so the checks can see whether the session object was destroyed.
    QPointer<CClientTelnetSocket> served = m_server->client();
    // Connected after the line editor: counts its passes over the input.
    QObject watch;
    int passes = 0;
    // Slots run in the order they were connected, so this counter moves only after the server has
    // handled the read. Using watch as the context disconnects the lambda, which captures locals,
    // when the test returns.
    connect(served.data(), &QIODevice::readyRead, &watch, [&passes]() { ++passes; });
    for (const QByteArray& bytes : reads) {
        const int before = passes;
        client.send(bytes);
        QTRY_VERIFY(passes > before);
    }

    if (closes) {
        QVERIFY(client.waitClosed());
        // The bytes already received when the server closed: the reply to any lines that ran, then
        // the overflow message.
        QCOMPARE(client.drain(0), output);
        QVERIFY(!m_server->hasClient());
        QVERIFY(!m_console->hasClient());
    } else {
        QCOMPARE(client.readUntil(output), output);
        QCOMPARE(client.drain(), QByteArray());
        QVERIFY(served);
        // The open session is the same object, not a replacement.
        QCOMPARE(m_server->client(), served.data());
        QCOMPARE(served->lineBuffer(), pending);
    }
    QCOMPARE(m_console->executed, executed);
}

// The session closed for an overlong sub-negotiation frees the console at
// once: the next client is served, not refused.
void TestTelnetTransport::subnegotiationOverflowFreesSlotAtOnce()
{
    TelnetClient first;
    QVERIFY(connectClient(first));
    // IAC SB, one option byte and 100 data bytes, with no IAC SE, exceed the limit in a single
    // read.
    first.send("\xff\xfa\x18" + QByteArray(100, 'x'));
    QVERIFY(first.waitClosed());
    QCOMPARE(first.drain(0), SubOverflow);

    TelnetClient second;
    QVERIFY(connectClient(second));
    // The second client is served at once, so the closed session gave up the console slot before
    // the new connection arrived.
    QCOMPARE(second.command("env get var=greet", ">"), QByteArray("hi\r\n>"));
    QCOMPARE(m_console->executed, QStringList{"env get var=greet"});
}

void TestTelnetTransport::longLineRefused()
{
    TelnetClient client;
    QVERIFY(connectClient(client));

    // MaxLineLength + 100 bytes before the line end: the whole line is refused with a message and
    // a new prompt.
    client.send(QByteArray(CClientTelnetSocket::MaxLineLength + 100, 'a') + "\r\n");
    const QByteArray refusal = "Line too long (more than 512 characters), ignored.\r\n>";
    QCOMPARE(client.readUntil(refusal), refusal);

    // A line of exactly the limit is taken.
    const QByteArray head = "env set var=long value=";
    // head plus value is exactly MaxLineLength characters, the longest line that is accepted.
    const QByteArray value(CClientTelnetSocket::MaxLineLength - head.size(), 'b');
    QCOMPARE(client.command(head + value, ">"), QByteArray(">"));
    QCOMPARE(client.command("env get var=long", ">"), value + "\r\n>");
    // Shows that the line editor still works normally after the refusal and the limit-length line.
    QCOMPARE(client.command("env get var=greet", ">"), QByteArray("hi\r\n>"));
}

void TestTelnetTransport::exitEndsConnectionSilently()
{
    TelnetClient first;
    QVERIFY(connectClient(first));
    first.send("exit\r\n");
    QVERIFY(first.waitClosed());
    // "exit" closes the session without any reply or prompt.
    QCOMPARE(first.drain(0), QByteArray());
    QTRY_COMPARE(m_server->clientCount(), 0);
    QVERIFY(!m_console->hasClient());

    TelnetClient second;
    QVERIFY(connectClient(second));
    QCOMPARE(second.command("env get var=greet", ">"), QByteArray("hi\r\n>"));
}

// A session ended inside a group does not leave the next one there.
void TestTelnetTransport::newSessionStartsAtRoot()
{
    TelnetClient first;
    QVERIFY(connectClient(first));
    first.command("t", ">");
    // After "t" the console is inside group "t"; the path ends with a blank.
    QCOMPARE(m_console->groupPath(), QString("t "));
    first.send("exit\r\n");
    QVERIFY(first.waitClosed());
    QTRY_COMPARE(m_server->clientCount(), 0);

    TelnetClient second;
    QVERIFY(connectClient(second));
    // The new session starts at the root even though the previous one ended inside group "t".
    QCOMPARE(m_console->groupPath(), QString());
    QCOMPARE(second.command("env get var=greet", ">"), QByteArray("hi\r\n>"));
}

void TestTelnetTransport::partLineDiscardedWithConnection()
{
    TelnetClient first;
    QVERIFY(connectClient(first));
    first.send("env get");
    // Gives the server time to read "env get" into its line buffer before the abort.
    QTest::qWait(50);
    first.socket.abort();
    QTRY_COMPARE(m_server->clientCount(), 0);

    TelnetClient second;
    QVERIFY(connectClient(second));
    // Had "env get" survived, this line would run as "env get var=greet". The syntax error on
    // "var=greet" shows the buffer started empty; the leading blank is not echoed in the error.
    QCOMPARE(second.command(" var=greet", ">"), QByteArray("var=greet ==>syntax error.\r\n>"));
}

void TestTelnetTransport::secondClientRefused()
{
    TelnetClient first;
    QVERIFY(connectClient(first));

    // It may be closed before it is seen as connected here.
    TelnetClient second;
    // Uses connectToHost rather than connectTo, because the server may close the socket before the
    // connection is reported as established.
    second.socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port());
    QVERIFY(second.waitClosed());
    QCOMPARE(second.drain(0), QByteArray("Console busy, try again later.\r\n"));

    // The first client goes on working and keeps the console.
    QCOMPARE(first.command("env get var=greet", ">"), QByteArray("hi\r\n>"));
    QCOMPARE(m_server->clientCount(), 1);

    first.send("exit\r\n");
    QVERIFY(first.waitClosed());
    TelnetClient third;
    // The slot freed by the first client's exit is available to a new client.
    QVERIFY(connectClient(third));
}

// A peer that closes right before the next one connects: both arrive in one
// pass of the event loop, the close not yet read. The lines it sent before
// closing still run, and the new connection is served, not refused.
void TestTelnetTransport::peerCloseFreesSlotForNextConnection()
{
    TelnetClient first;
    QVERIFY(connectClient(first));
    QTRY_VERIFY(m_server->hasClient());
    // Sent just before the abort, so the data and the close are still unread when the second
    // connection arrives.
    first.send("env set var=last value=closing\r\n");
    first.socket.abort();

    TelnetClient second;
    QVERIFY(second.connectTo(port()));
    QCOMPARE(second.readUntil(Banner), Banner);
    // The value shows that the line from the closed peer ran before the new session began.
    QCOMPARE(second.command("env get var=last", ">"), QByteArray("closing\r\n>"));
    QCOMPARE(m_server->clientCount(), 1);
}

// What a pass of input, a connection or a lone output produces is sent before
// control goes back to the event loop, and a pass is sent in one piece.
void TestTelnetTransport::outputLeavesAtEndOfPass()
{
    QObject watch; // the watching connections end with this test
    QList<qint64> unsentAfterBanner;
    connect(m_server.data(), &CSocketTelnetServer::newConnect, &watch,
            [&](CClientTelnetSocket* c) { unsentAfterBanner << c->bytesToWrite(); });
    TelnetClient client;
    QVERIFY(connectClient(client));
    QCOMPARE(unsentAfterBanner, QList<qint64>({0}));
    QTcpSocket* served = m_console->socket();
    QVERIFY(served);

    // Connected after the line editor: runs once each pass is done.
    QVector<qint64> unsentAfterPass;
    int sends = 0;
    connect(served, &QIODevice::readyRead, &watch,
            [&]() { unsentAfterPass << served->bytesToWrite(); });
    connect(served, &QIODevice::bytesWritten, &watch, [&]() { ++sends; });
    client.send("env get var=greet\r\nt two\r\nabc\b\r\n");
    // Three lines in one packet give three replies. "abc\b" produces " \b", then the error for
    // "ab".
    const QByteArray replies = "hi\r\n>a\r\nb\r\n> \bab ==>syntax error.\r\n>";
    QCOMPARE(client.readUntil(replies), replies);
    QVERIFY(!unsentAfterPass.isEmpty());
    // Zero after every pass: the server leaves no output queued when it returns to the event loop.
    QCOMPARE(unsentAfterPass, QVector<qint64>(unsentAfterPass.size(), 0));
    // Writes never outnumber passes, so each pass goes out in at most one piece.
    QVERIFY2(sends <= unsentAfterPass.size(), qPrintable(QString::number(sends)));

    m_console->output("now\n");
    // Output given outside any input pass is also written out before the call returns.
    QCOMPARE(served->bytesToWrite(), qint64(0));
    QCOMPARE(client.readUntil("now\r\n"), QByteArray("now\r\n"));
}

void TestTelnetTransport::idlePeerLosesSlot()
{
    // 30 s of silence, scaled by CV_TIME_SCALE (0.01 in tests: 300 ms).
    if (cvtime::scale() > 0.1)
        QSKIP("needs a scaled time (CV_TIME_SCALE=0.01, as the test registration sets)");
    m_server->setIdleTimeout(30000);
    TelnetClient idle;
    QVERIFY(connectClient(idle));
    QVERIFY(idle.waitClosed());
    QCOMPARE(idle.drain(0), QByteArray("\r\nIdle time-out, connection closed.\r\n"));
    QTRY_COMPARE(m_server->clientCount(), 0);

    TelnetClient next;
    QVERIFY(connectClient(next));
}

void TestTelnetTransport::outputWithoutClientDropped()
{
    m_console->output("nobody hears this\n");
    // Output produced with no client attached is discarded, not kept for a later client; the drain
    // below finds nothing after the banner.
    m_console->execute("t two");
    TelnetClient client;
    QVERIFY(connectClient(client));
    QCOMPARE(client.drain(), QByteArray());
}

void TestTelnetTransport::outputToStalledClientBounded()
{
    TelnetClient client;
    QVERIFY(connectClient(client));
    QTRY_VERIFY(m_console->hasClient());
    // Nothing is sent while the test does not return to the event loop: the
    // output piles up on the console's side of the connection.
    const QString chunk(64 * 1024, QLatin1Char('x'));
    // 100 chunks of 64 Ki characters (about 6.5 M) are offered while the event loop cannot run.
    // The check below allows MaxPendingOutput plus two chunks of slack.
    for (int i = 0; i < 100; ++i)
        m_console->output(chunk);
    QVERIFY(m_console->socket()->bytesToWrite()
            <= CTelnetConsole::MaxPendingOutput + 2 * chunk.size());
    // Once the client has read its backlog, output reaches it again.
    const QByteArray backlog = client.readAtLeast(int(CTelnetConsole::MaxPendingOutput));
    QVERIFY(backlog.size() >= CTelnetConsole::MaxPendingOutput);
    // Empties the rest of the backlog, so the "again" output below is not hidden behind old data.
    client.drain(100);
    m_console->output("again\n");
    // Checked with endsWith because leftover backlog may still arrive before "again".
    QVERIFY(client.readUntil("again\r\n").endsWith("again\r\n"));
}

void TestTelnetTransport::outputFromOtherThreadQueued()
{
    TelnetClient client;
    QVERIFY(connectClient(client));
    std::unique_ptr<QThread> thread(QThread::create([this]() {
        m_console->output("one\n");
        m_console->output("two\n");
    }));
    thread->start();
    // The thread has finished before the client reads, so both lines sit queued until readUntil
    // runs the event loop, and their order is kept.
    QVERIFY(thread->wait(TelnetClient::WaitMs));
    QCOMPARE(client.readUntil("two\r\n"), QByteArray("one\r\ntwo\r\n"));
}

void TestTelnetTransport::executeFromOtherThreadRunsOnMainThread()
{
    TelnetClient client;
    QVERIFY(connectClient(client));
    std::unique_ptr<QThread> thread(QThread::create([this]() { m_console->execute("t where"); }));
    thread->start();
    QVERIFY(thread->wait(TelnetClient::WaitMs));
    QCOMPARE(client.readUntil("here\r\n"), QByteArray("here\r\n"));
    // The command body ran on the test's main thread, not on the thread that called execute.
    QCOMPARE(m_bodyThread, QThread::currentThreadId());
}

void TestTelnetTransport::closeClientDetachesConsole()
{
    TelnetClient client;
    QVERIFY(connectClient(client));
    QTRY_VERIFY(m_server->hasClient());
    m_server->closeClient();
    // Checked right after the call without waiting: the console is detached and the count drops at
    // once.
    QVERIFY(!m_console->hasClient());
    QCOMPARE(m_server->clientCount(), 0);
    QVERIFY(client.waitClosed());

    TelnetClient next;
    QVERIFY(connectClient(next));
}

void TestTelnetTransport::deletingServerClosesClient()
{
    TelnetClient client;
    QVERIFY(connectClient(client));
    QTRY_VERIFY(m_console->hasClient());
    delete m_server.data();
    // The console is detached inside the delete, before any event-loop pass.
    QVERIFY(!m_console->hasClient());
    QVERIFY(client.waitClosed());
}

void TestTelnetTransport::listensOnLoopbackAndReportsBindFailure()
{
    QCOMPARE(m_server->serverAddress(), QHostAddress(QHostAddress::LocalHost));

    QByteArray traced;
    // Captures trace output so the bind failure message can be checked.
    setTraceSink([&traced](const QByteArray& text) { traced += text; });
    CSocketTelnetServer second(m_console.get(), port());
    // Restores the default sink before the checks, so a failing check cannot leave a sink that
    // refers to the local traced.
    setTraceSink(TraceSink());
    QVERIFY(!second.isListening());
    QVERIFY2(traced.contains("Failed to bind to port " + QByteArray::number(port())),
             traced.constData());
}

QTEST_MAIN(TestTelnetTransport)
#include "tst_telnettransport.moc"
