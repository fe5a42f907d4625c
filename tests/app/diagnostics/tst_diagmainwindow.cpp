// The main window: its configuration (pages, hex view, window, host and
// port), the connection state machine against a small diagnostics server,
// the tray icon of each state, the poll timer, the routing of packets by
// sender id, the decoding of its own replies, and the quit path.

#include "diagtestsupport.h"

#include "app/diagnostics/cdiagnosticsdlgimpl.h"
#include "sources/qt/lib/kernel/trace.h"
#include "sources/qt/lib/net/cdiagclientsocket.h"
#include "sources/qt/lib/widgets/comwidgets/capplication.h"
#include "sources/qt/lib/widgets/comwidgets/ctrayicon.h"

#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMutex>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

using diagtest::FakeServer;
using diagtest::words;

namespace {

// The timeout in milliseconds for every wait on the network, the state or the event loop in these
// tests.
const int Wait = 20000;

// Trace lines written while an instance lives.
class TraceCapture
{
public:
    // The sink lambda captures this. The destructor installs an empty sink so the lambda is never
    // called after the capture is gone.
    TraceCapture()
    {
        setTraceSink([this](const QByteArray& text) {
            // m_text is read and written only under m_mutex.
            QMutexLocker lock(&m_mutex);
            m_text += text;
        });
    }
    ~TraceCapture() { setTraceSink(TraceSink()); }
    bool contains(const QByteArray& text) const
    {
        QMutexLocker lock(&m_mutex);
        return m_text.contains(text);
    }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_text.clear();
    }

private:
    mutable QMutex m_mutex;
    QByteArray m_text;
};

// A local port nobody listens on.
quint16 closedPort()
{
    // The system picks a free port for probe, and probe's destruction closes it. Nothing listens
    // on the returned port until a test calls listen on it, as retriesUntilServerListens does.
    QTcpServer probe;
    probe.listen(QHostAddress(QHostAddress::LocalHost), 0);
    return probe.serverPort();
}

// %2 places extra properties inside HostSettings. Callers add other elements after the closing
// tag, as windowSettings does.
QString hostSettings(quint16 port, const QString& more = QString())
{
    return QStringLiteral("<HostSettings><property name=\"host\" value=\"127.0.0.1\"/>"
                          "<property name=\"port\" value=\"%1\"/>%2</HostSettings>")
        .arg(port)
        .arg(more);
}

// Builds a reply packet for handleData without a connection. The reply arguments are the request
// type, the request id and the sender id.
REQUEST_PACKET packet(quint8 reqtype, quint8 reqid, quint8 senderid, const QByteArray& body = QByteArray())
{
    REQUEST_PACKET p(diag::CONTROL_REPLY, reqtype, reqid, senderid);
    p.setBody(body);
    return p;
}

// The page widgets' object names, in tab order, so a test can compare which pages are shown and in
// what order.
QStringList tabNames(const QTabWidget* tabs)
{
    QStringList names;
    for (int i = 0; i < tabs->count(); ++i)
        names << tabs->widget(i)->objectName();
    return names;
}

} // namespace

class TestDiagMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void screenCheck_data();
    void screenCheck();
    void pagesAndHexView_data();
    void pagesAndHexView();
    void viewMode();
    void windowSettings();
    void hostAndPort();
    void switches();
    void sampleConfiguration();

    void connectsAndFollowsDevice();
    void deviceStateReplies_data();
    void deviceStateReplies();
    void notifications_data();
    void notifications();
    void pollsWhilePresent();
    void reconnectsAfterClose();
    void retriesUntilServerListens();
    void errorStopsPollOnly();
    void trayShowsLatestState();
    void notificationBurst();

    void hostileStream_data();
    void hostileStream();
    void survivesAnyPacket();

    void routesBySenderId();
    void decodesOwnReplies();
    void ignoresWrongLengths();
    void errorReplies();
    void unsupportedRequests();
    void failedDumpSaveShowsMessage();

    void trayMenu();
    void closeAndMinimiseHide();
    void withoutTrayCloseQuits();
    void quitWhileConnected();
    void quitNeverConnected();

private:
    // A window initialised with the configuration below <configuration>.
    CDiagnosticsDlgImpl* makeWindow(const QString& config);
    // A window connected to m_server, in STATE_CONNECTED.
    CDiagnosticsDlgImpl* connectedWindow();
    // A connected window with a device present and its line up.
    CDiagnosticsDlgImpl* lineUpWindow();
    bool trayShows(CTrayIcon* icon) const;
    int runQuit(CDiagnosticsDlgImpl* window);

    // cleanup destroys the window first, then the server it may be connected to, and last the
    // directory that holds its configuration.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FakeServer> m_server;
    std::unique_ptr<CDiagnosticsDlgImpl> m_window;
};

void TestDiagMainWindow::init()
{
    m_dir.reset(new QTemporaryDir);
    m_server.reset(new FakeServer);
    // Clears the switches so each test's host, port and view mode come only from its own
    // configuration.
    diagtest::setSwitch("viewfile", QString());
    diagtest::setSwitch("host", QString());
    diagtest::setSwitch("port", QString());
}

void TestDiagMainWindow::cleanup()
{
    m_window.reset();
    m_server.reset();
    m_dir.reset();
    diagtest::setSwitch("viewfile", QString());
    diagtest::setSwitch("host", QString());
    diagtest::setSwitch("port", QString());
}

CDiagnosticsDlgImpl* TestDiagMainWindow::makeWindow(const QString& config)
{
    if (!diagtest::loadConfig(*m_dir, config))
        return nullptr;
    m_window.reset(new CDiagnosticsDlgImpl);
    if (!m_window->init())
        return nullptr;
    return m_window.get();
}

// Returns nullptr when the server cannot listen, the window cannot be built, no client connects
// within Wait, or the state never reaches STATE_CONNECTED.
CDiagnosticsDlgImpl* TestDiagMainWindow::connectedWindow()
{
    if (!m_server->listen())
        return nullptr;
    CDiagnosticsDlgImpl* w = makeWindow(hostSettings(m_server->port()));
    if (!w)
        return nullptr;
    QSignalSpy connected(m_server.get(), &FakeServer::clientConnected);
    if (!connected.wait(Wait))
        return nullptr;
    QElapsedTimer t;
    t.start();
    // A client being accepted does not mean the window has seen its connection, so the state is
    // polled until it does or Wait runs out.
    while (w->state() != CDiagPageHost::STATE_CONNECTED && t.elapsed() < Wait)
        QTest::qWait(5);
    return w->state() == CDiagPageHost::STATE_CONNECTED ? w : nullptr;
}

CDiagnosticsDlgImpl* TestDiagMainWindow::lineUpWindow()
{
    CDiagnosticsDlgImpl* w = connectedWindow();
    if (!w)
        return nullptr;
    // A device-present notification, then a device state reply with 5, which the
    // deviceStateReplies data maps to STATE_LINE_UP.
    m_server->sendPacket(diag::CONTROL_NOTIFICATION, diag::REQTYPE_EVENT, diag::REQID_EVENT_DEVICE_PRESENT, 0);
    m_server->sendPacket(diag::CONTROL_REPLY, diag::REQTYPE_DEVICE, diag::REQID_DEVICE_STATE, 0, words({5}));
    QElapsedTimer t;
    t.start();
    while (w->state() != CDiagPageHost::STATE_LINE_UP && t.elapsed() < Wait)
        QTest::qWait(5);
    return w->state() == CDiagPageHost::STATE_LINE_UP ? w : nullptr;
}

bool TestDiagMainWindow::trayShows(CTrayIcon* icon) const
{
    // The tray follows the state once the event loop runs.
    QElapsedTimer t;
    t.start();
    // Tray updates are applied from the event loop, so events are processed until no update is
    // pending.
    while (m_window->isTrayUpdatePending() && t.elapsed() < Wait)
        QCoreApplication::processEvents();
    // Exactly one of the three icons may be shown, and it must be the expected one.
    int shown = 0;
    for (CTrayIcon* i : {m_window->trayIconUp(), m_window->trayIconInit(), m_window->trayIconDown()})
        shown += i->isShown() ? 1 : 0;
    return shown == 1 && icon->isShown();
}

// ---------------------------------------------------------------- configuration

void TestDiagMainWindow::screenCheck_data()
{
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<bool>("tooSmall");
    // 640x480 or less in both dimensions is too small. One more pixel in either dimension is
    // enough, as the 641x480 and 640x481 rows show.
    QTest::newRow("640x480") << QRect(0, 0, 640, 480) << true;
    QTest::newRow("smaller") << QRect(0, 0, 320, 200) << true;
    QTest::newRow("641x480") << QRect(0, 0, 641, 480) << false;
    QTest::newRow("640x481") << QRect(0, 0, 640, 481) << false;
    QTest::newRow("800x600") << QRect(0, 0, 800, 600) << false;
}

void TestDiagMainWindow::screenCheck()
{
    QFETCH(QRect, screen);
    QFETCH(bool, tooSmall);
    QCOMPARE(CDiagnosticsDlgImpl::isScreenTooSmall(screen), tooSmall);
}

void TestDiagMainWindow::pagesAndHexView_data()
{
    QTest::addColumn<QString>("properties");
    QTest::addColumn<QStringList>("pages");
    QTest::addColumn<bool>("hexView");
    const QStringList all = {"GeneralTab", "DSLTab", "USBTab", "AdvancedTab", "VersionTab"};
    // Without a tabs property all five pages show, and with 0 none do. The other rows' expected
    // pages are this test's data.
    QTest::newRow("no tabs property") << QString() << all << false;
    QTest::newRow("tabs 0") << "<property name=\"tabs\" value=\"0\"/>" << QStringList() << false;
    QTest::newRow("tabs 9") << "<property name=\"tabs\" value=\"9\"/>" << QStringList{"GeneralTab", "AdvancedTab"}
                            << false;
    QTest::newRow("tabs 32774") << "<property name=\"tabs\" value=\"32774\"/>"
                                << QStringList{"DSLTab", "USBTab", "VersionTab"} << false;
    // The dump value is compared case by case: only "enabled" turns on the hex view, and "Enabled"
    // and "yes" do not.
    QTest::newRow("dump enabled") << "<property name=\"dump\" value=\"enabled\"/>" << all << true;
    QTest::newRow("dump Enabled") << "<property name=\"dump\" value=\"Enabled\"/>" << all << false;
    QTest::newRow("dump yes") << "<property name=\"dump\" value=\"yes\"/>" << all << false;
}

void TestDiagMainWindow::pagesAndHexView()
{
    QFETCH(QString, properties);
    QFETCH(QStringList, pages);
    QFETCH(bool, hexView);
    CDiagnosticsDlgImpl* w = makeWindow(hostSettings(closedPort(), properties));
    QVERIFY(w);
    QCOMPARE(tabNames(w->tabWidget), pages);
    // The hex view is checked three ways: the member pointer, a child named dataDump, and
    // dumpViewWanted().
    QCOMPARE(w->dataDump != nullptr, hexView);
    QCOMPARE(w->findChild<QPlainTextEdit*>("dataDump") != nullptr, hexView);
    QCOMPARE(w->dumpViewWanted(), hexView);
    // Removed pages stay alive.
    QVERIFY(w->GeneralTab && w->VersionTab);
    // The port is closed, so the window stays not connected and keeps retrying.
    QCOMPARE(w->state(), int(CDiagPageHost::STATE_NOT_CONNECTED));
    QVERIFY(w->isReconnecting());
}

void TestDiagMainWindow::viewMode()
{
    const QString dump = m_dir->path() + "/view.xml";
    {
        QFile file(dump);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<!DOCTYPE CV_Dump_File>\n<Corvane740>\n <item name=\"Hardware\" value=\"\">\n"
                   "  <item name=\"Chipset\" value=\"ravon\"/>\n </item>\n</Corvane740>\n");
    }
    diagtest::setSwitch("viewfile", dump);
    // The dump and tabs properties would enable the hex view and all pages. File view overrides
    // both, leaving only the Advanced page and no hex view.
    CDiagnosticsDlgImpl* w = makeWindow(hostSettings(closedPort(), "<property name=\"dump\" value=\"enabled\"/>"
                                                                   "<property name=\"tabs\" value=\"65535\"/>"));
    QVERIFY(w);
    QCOMPARE(w->state(), int(CDiagPageHost::STATE_VIEW_FILE));
    QCOMPARE(tabNames(w->tabWidget), QStringList{"AdvancedTab"});
    QVERIFY(!w->dataDump);
    // File view has no tray icons and no tray menu, no socket and no reconnecting. Its size is not
    // fixed: the maximum is the widget size limit of 32767.
    QVERIFY(!w->trayIconUp() && !w->trayIconDown() && !w->trayIconInit() && !w->trayMenu());
    // "/icon" cannot hide a window that has no tray icon to come back through.
    QVERIFY(!w->canStartInTray());
    QVERIFY(!w->isReconnecting());
    QVERIFY(!w->socket());
    QCOMPARE(w->maximumSize(), QSize(32767, 32767));
    QCOMPARE(w->propertyList->maximumSize(), QSize(32767, 32767));
    QCOMPARE(w->viewFileName(), dump);
    // No connection is ever tried.
    QTest::qWait(100);
    QVERIFY(!w->socket());
    // Requests go nowhere.
    w->sendRequest(diag::CONTROL_GET_REQUEST, 13, 1, 128);
    // The tray state does not apply.
    w->setTrayState(CDiagnosticsDlgImpl::TRAY_STATE_UP);
    // The dump's rows are shown.
    QVERIFY(w->propertyList->topLevelItemCount() >= 1);
}

void TestDiagMainWindow::windowSettings()
{
    // sizeX and windowBorder are elements after HostSettings. The expected size is 700 wide with a
    // height of 0 for both minimum and maximum. windowBorder 0 makes the window frameless, but it
    // stays a top-level window.
    CDiagnosticsDlgImpl* w = makeWindow(hostSettings(closedPort()) + "<sizeX>700</sizeX><windowBorder>0</windowBorder>");
    QVERIFY(w);
    QCOMPARE(w->minimumSize(), QSize(700, 0));
    QCOMPARE(w->maximumSize(), QSize(700, 0));
    QVERIFY(w->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(w->isWindow());

    // Building a second window through makeWindow destroys the first, so w is not used after this
    // line.
    CDiagnosticsDlgImpl* framed = makeWindow(hostSettings(closedPort()));
    QVERIFY(framed);
    QVERIFY(!(framed->windowFlags() & Qt::FramelessWindowHint));
    // Without sizeX and sizeY the form's own fixed size stays: at least
    // 430 by 500, more where its contents need it.
    QCOMPARE(framed->maximumSize(), framed->minimumSize());
    QVERIFY(framed->maximumWidth() >= 430 && framed->maximumHeight() >= 500);
}

void TestDiagMainWindow::hostAndPort()
{
    // Built-in defaults.
    CDiagnosticsDlgImpl* w = makeWindow(QString());
    QVERIFY(w);
    QCOMPARE(w->connectionProperties().property("host").toString(), QStringLiteral("localhost"));
    QCOMPARE(w->connectionProperties().property("port").toString(), QStringLiteral("2001"));
    // The window is destroyed before the next one is built, so only one window connects at a time.
    m_window.reset();

    // The configuration, with properties of its own kept.
    w = makeWindow(QStringLiteral("<HostSettings><property name=\"host\" value=\"10.1.2.3\"/>"
                                  "<property name=\"port\" value=\"2999\"/>"
                                  "<property name=\"colour\" value=\"blue\"/></HostSettings>"));
    QVERIFY(w);
    QCOMPARE(w->connectionProperties().property("host").toString(), QStringLiteral("10.1.2.3"));
    QCOMPARE(w->connectionProperties().property("port").toString(), QStringLiteral("2999"));
    QCOMPARE(w->connectionProperties().property("colour").toString(), QStringLiteral("blue"));
    m_window.reset();

    // The switches win, and the window really connects there.
    QVERIFY(m_server->listen());
    diagtest::setSwitch("host", "127.0.0.1");
    diagtest::setSwitch("port", QString::number(m_server->port()));
    // The configuration names a closed port, so a connection to the server proves the port switch
    // took effect.
    w = makeWindow(hostSettings(closedPort()));
    QVERIFY(w);
    QCOMPARE(w->connectionProperties().property("port").toString(), QString::number(m_server->port()));
    QSignalSpy connected(m_server.get(), &FakeServer::clientConnected);
    QVERIFY(connected.wait(Wait));
    QTRY_COMPARE_WITH_TIMEOUT(w->state(), int(CDiagPageHost::STATE_CONNECTED), Wait);
}

// The program's own switches with their help texts; the usage lists every
// switch in the order of its lower-cased key.
void TestDiagMainWindow::switches()
{
    // The usage text is an HTML table with one row per switch, written as a switch cell and then a
    // help cell.
    const QString usage = diagtest::app().cmdParam().usage(false);
    const char* const own[][2] = {
        {"/icon", "Start application only systray icon mode"},
        {"/mi", "Disable single instance"},
        {"/host:", "Connect to host ip address"},
        {"/port:", "Connect to port"},
        {"/view:", "View a dump file"},
    };
    for (const auto& row : own) {
        const QString text = QStringLiteral("<tr><td>%1</td><td>%2</td></tr>")
                                 .arg(QLatin1String(row[0]), QLatin1String(row[1]));
        QVERIFY2(usage.contains(text), qPrintable(text));
    }
    // Each switch's row must come after the previous one in this list. Starting from -1 also fails
    // a switch whose row is missing, since indexOf then returns -1.
    int at = -1;
    for (const char* sw : {"-c:", "-e", "-h", "/host:", "-l:", "-log", "/mi", "/port:", "-s:", "/icon", "/view:"}) {
        const int found = usage.indexOf(QStringLiteral("<tr><td>%1</td>").arg(QLatin1String(sw)));
        QVERIFY2(found > at, sw);
        at = found;
    }
}

// The sample configuration shipped beside the program builds every page and
// every typed item of the Advanced page, without conflicts.
void TestDiagMainWindow::sampleConfiguration()
{
    // DIAG_SAMPLE_CONFIG is a path given to the build. Only the text between the outermost
    // configuration tags is passed to makeWindow, as the configuration.
    QFile file(QStringLiteral(DIAG_SAMPLE_CONFIG));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    const int begin = text.indexOf(QStringLiteral("<configuration>"));
    const int end = text.lastIndexOf(QStringLiteral("</configuration>"));
    QVERIFY(begin >= 0 && end > begin);
    // inner is the first character after the opening tag, so mid(inner, end - inner) excludes both
    // tags.
    const int inner = begin + int(qstrlen("<configuration>"));
    CDiagnosticsDlgImpl* w = makeWindow(text.mid(inner, end - inner));
    QVERIFY(w);
    QCOMPARE(tabNames(w->tabWidget), QStringList({"GeneralTab", "DSLTab", "USBTab", "AdvancedTab", "VersionTab"}));
    QVERIFY(!w->dataDump);
    QCOMPARE(w->connectionProperties().property("host").toString(), QStringLiteral("localhost"));
    QCOMPARE(w->connectionProperties().property("port").toString(), QStringLiteral("2001"));
    // Each of the item types 1 to 14 must have an Advanced-page item that itemBySenderId finds.
    for (quint8 type = 1; type <= 14; ++type)
        QVERIFY2(w->advancedTab().itemBySenderId(type), qPrintable(QString::number(type)));
}

// A dump that cannot be written: once the last reply is in, the window
// shows the application message box (icon Critical, one button Ok), after
// the packet has been handled; the page is ready for the next save.
void TestDiagMainWindow::failedDumpSaveShowsMessage()
{
    QVERIFY(m_server->listen());
    CDiagnosticsDlgImpl* w = makeWindow(hostSettings(m_server->port())
                                        + "<AdvancedTab><item name=\"Identity\" type=\"1\"/></AdvancedTab>");
    QVERIFY(w);
    QSignalSpy connected(m_server.get(), &FakeServer::clientConnected);
    QVERIFY(connected.wait(Wait));
    QTRY_COMPARE_WITH_TIMEOUT(w->state(), int(CDiagPageHost::STATE_CONNECTED), Wait);
    // The file lies in a subdirectory that does not exist, so writing the dump fails.
    const QString file = m_dir->path() + "/missing/CV740.xml";
    // The provider stands in for a file dialog and always returns the unwritable file name.
    w->advancedTab().setFileNameProvider([&file](QWidget*) { return file; });

    int boxes = 0;
    QString text;
    int icon = -1;
    QMessageBox::StandardButtons buttons;
    QWidget* parent = nullptr;
    QTimer watch;
    watch.setInterval(10);
    // A message box is modal and runs its own event loop. The timer fires inside that loop every
    // 10 ms, records the box's text, icon, buttons and parent, and clicks Ok to close it.
    connect(&watch, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        ++boxes;
        text = box->text();
        icon = int(box->icon());
        buttons = box->standardButtons();
        parent = box->parentWidget();
        box->button(QMessageBox::Ok)->click();
    });
    watch.start();

    w->buttonSave->click();
    // Save asks the server for the Identity item's data. The server must have received exactly one
    // request of hardware type, request id 2, with sender id 1.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->count(diag::REQTYPE_HARDWARE, 2, 1), 1, Wait);
    QVERIFY(w->advancedTab().isDumpPending());
    // A 112-byte zeroed reply to that request completes the dump, which then fails to write.
    m_server->sendPacket(diag::CONTROL_REPLY, diag::REQTYPE_HARDWARE, 2, 1, QByteArray(112, '\0'));
    // Exactly one box must appear, and no modal widget may remain before the timer stops.
    QTRY_COMPARE_WITH_TIMEOUT(boxes, 1, Wait);
    QTRY_VERIFY(!QApplication::activeModalWidget());
    watch.stop();
    QCOMPARE(text, QStringLiteral("Failed to write dump file %1").arg(file));
    QCOMPARE(icon, int(QMessageBox::Critical));
    QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(parent, static_cast<QWidget*>(w));
    // After the failure no file exists, no dump is pending, and Save is enabled again.
    QVERIFY(!QFile::exists(file));
    QVERIFY(!w->advancedTab().isDumpPending());
    QVERIFY(w->buttonSave->isEnabled());
    // The connection carries on.
    QCOMPARE(w->state(), int(CDiagPageHost::STATE_CONNECTED));
}

// ---------------------------------------------------------------- state machine

void TestDiagMainWindow::connectsAndFollowsDevice()
{
    QVERIFY(m_server->listen());
    CDiagnosticsDlgImpl* w = makeWindow(hostSettings(m_server->port()));
    QVERIFY(w);
    // Right after init the window is not connected, with the down icon and "Searching ..." as its
    // status.
    QCOMPARE(w->state(), int(CDiagPageHost::STATE_NOT_CONNECTED));
    QVERIFY(trayShows(w->trayIconDown()));
    QCOMPARE(w->textLabelStatus->text(), QStringLiteral("Searching ..."));

    QTRY_COMPARE_WITH_TIMEOUT(w->state(), int(CDiagPageHost::STATE_CONNECTED), Wait);
    QVERIFY(!w->isReconnecting());
    QVERIFY(trayShows(w->trayIconDown()));
    QCOMPARE(w->textLabelStatus->text(), QStringLiteral("Modem not detected"));
    // The Version page asks for the host's OS with its own sender id.
    QTRY_VERIFY_WITH_TIMEOUT(m_server->count(13, 1, 128) == 1, Wait);

    // The greeting of a server with a modem: device present, then the USB state.
    m_server->clearRequests();
    // Request type 7 carries the notifications: 1 is device present and 5 is the USB state. A USB
    // state of 0 shows the working-properly message.
    m_server->sendPacket(diag::CONTROL_NOTIFICATION, 7, 1, 0);
    m_server->sendPacket(diag::CONTROL_NOTIFICATION, 7, 5, 0, words({0}));
    QTRY_COMPARE_WITH_TIMEOUT(w->state(), int(CDiagPageHost::STATE_DEVICE_PRESENT), Wait);
    QVERIFY(trayShows(w->trayIconInit()));
    QVERIFY(w->isPolling());
    QCOMPARE(w->textLabelUSBError->text(), QStringLiteral("Your device is working properly."));
    QCOMPARE(w->textLabelStatus->text(), QStringLiteral("Device Connected\nDSL synchronization pending"));
    // Board, USB information and device state, in that order, all with sender id 0.
    QTRY_VERIFY_WITH_TIMEOUT(m_server->indexOf(8, 1) >= 0 && m_server->count(1, 1) == 2, Wait);
    const int board = m_server->indexOf(9, 1);
    const int usb = m_server->indexOf(1, 1);
    const int state = m_server->indexOf(8, 1);
    QVERIFY(board >= 0 && board < usb && usb < state);
    // Every request so far has the control byte 0x50, an empty body and sender id 0.
    for (const diagtest::Request& r : m_server->requests()) {
        QCOMPARE(r.control, quint8(0x50));
        QVERIFY(r.body.isEmpty());
        QCOMPARE(r.senderid, quint8(0));
    }

    // The device state reply brings the line up.
    m_server->clearRequests();
    // Device state 5 brings the line up, after which the window asks for the USB information again
    // and then the line rates (4,1).
    m_server->sendPacket(diag::CONTROL_REPLY, 8, 1, 0, words({5}));
    QTRY_COMPARE_WITH_TIMEOUT(w->state(), int(CDiagPageHost::STATE_LINE_UP), Wait);
    QVERIFY(trayShows(w->trayIconUp()));
    QCOMPARE(w->textLabelStatus->text(), QStringLiteral("Device Connected\nDSL line synchronized"));
    QTRY_VERIFY_WITH_TIMEOUT(m_server->indexOf(4, 1) >= 0, Wait);
    QVERIFY(m_server->indexOf(1, 1) >= 0 && m_server->indexOf(1, 1) < m_server->indexOf(4, 1));

    // The line goes down, the device goes away.
    m_server->sendPacket(diag::CONTROL_NOTIFICATION, 7, 4, 0);
    QTRY_COMPARE_WITH_TIMEOUT(w->state(), int(CDiagPageHost::STATE_LINE_DOWN), Wait);
    QVERIFY(trayShows(w->trayIconInit()));
    QCOMPARE(w->textLabelDSLMode->text(), QStringLiteral("Mode"));
    QVERIFY(w->isPolling());
    m_server->sendPacket(diag::CONTROL_NOTIFICATION, 7, 2, 0);
    QTRY_COMPARE_WITH_TIMEOUT(w->state(), int(CDiagPageHost::STATE_DEVICE_REMOVED), Wait);
    QVERIFY(trayShows(w->trayIconDown()));
    QVERIFY(!w->isPolling());
    QCOMPARE(w->textLabelStatus->text(), QStringLiteral("Device not detected"));
    QCOMPARE(w->textLabelUSBError->text(),
             QStringLiteral("The USB cable of your device is not plugged into your computer."));
}

void TestDiagMainWindow::deviceStateReplies_data()
{
    QTest::addColumn<quint32>("deviceState");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QByteArray>("traceLine");
    // Device states 0, 4 and 7 put the line down, and 5 brings it up. 6, 8, 9 and 10 leave the
    // state as it was and are traced. 11 leaves it too, and no trace line is checked for it.
    const int down = CDiagPageHost::STATE_LINE_DOWN;
    const int unchanged = CDiagPageHost::STATE_DEVICE_PRESENT;
    QTest::newRow("idle") << 0u << down << QByteArray();
    QTest::newRow("syncing") << 4u << down << QByteArray();
    QTest::newRow("stopping") << 7u << down << QByteArray();
    QTest::newRow("show time") << 5u << int(CDiagPageHost::STATE_LINE_UP) << QByteArray();
    QTest::newRow("rebooting") << 6u << unchanged << QByteArray("Device state : DEVICE_STATE_REBOOTING");
    QTest::newRow("powered off") << 8u << unchanged << QByteArray("Device state : DEVICE_STATE_POWERED_OFF");
    QTest::newRow("powered on") << 9u << unchanged << QByteArray("Device state : DEVICE_STATE_POWERED_ON");
    QTest::newRow("error") << 10u << unchanged << QByteArray("Device state : DEVICE_STATE_ERROR");
    QTest::newRow("unknown") << 11u << unchanged << QByteArray();
}

void TestDiagMainWindow::deviceStateReplies()
{
    QFETCH(quint32, deviceState);
    QFETCH(int, expected);
    QFETCH(QByteArray, traceLine);
    CDiagnosticsDlgImpl* w = makeWindow(hostSettings(closedPort()));
    QVERIFY(w);
    // The state is set directly, so the reply is decoded against a present device without any
    // connection.
    w->setState(CDiagPageHost::STATE_DEVICE_PRESENT);
    // The capture starts before handleData, so it holds the trace lines that the reply writes.
    TraceCapture capture;
    REQUEST_PACKET p = packet(8, 1, 0, words({deviceState}));
    w->handleData(&p);
    QCOMPARE(w->state(), expected);
    if (!traceLine.isEmpty())
        QVERIFY(capture.contains(traceLine));
}

void TestDiagMainWindow::notifications_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("expected");
    QTest::newRow("present") << 1 << int(CDiagPageHost::STATE_DEVICE_PRESENT);
    QTest::newRow("removed") << 2 << int(CDiagPageHost::STATE_DEVICE_REMOVED);
    QTest::newRow("configured") << 3 << int(CDiagPageHost::STATE_LINE_UP);
    QTest::newRow("line down") << 4 << int(CDiagPageHost::STATE_LINE_DOWN);
    QTest::newRow("usb error") << 5 << int(CDiagPageHost::STATE_CONNECTED);
    QTest::newRow("unknown") << 9 << int(CDiagPageHost::STATE_CONNECTED);
}

void TestDiagMainWindow::notifications()
{
    QFETCH(int, code);
    QFETCH(int, expected);
    CDiagnosticsDlgImpl* w = connectedWindow();
    QVERIFY(w);
    m_server->clearRequests();
    // Only the USB-state notification has a body: the word 2, which shows the bulk transfer
    // message. From STATE_CONNECTED, codes 5 and 9 leave the state unchanged.
    REQUEST_PACKET p(diag::CONTROL_NOTIFICATION, 7, quint8(code), 0);
    p.setBody(code == 5 ? words({2}) : QByteArray());
    w->handleData(&p);
    QCOMPARE(w->state(), expected);
    if (code == 5) {
        // The USB state is shown and the USB information asked again.
        QCOMPARE(w->textLabelUSBError->text(),
                 QStringLiteral("The USB connection of your device uses Bulk transfer mode.\n"
                                "As a consequence, performance may be low."));
        QTRY_COMPARE_WITH_TIMEOUT(m_server->count(1, 1), 1, Wait);
    }
}

void TestDiagMainWindow::pollsWhilePresent()
{
    CDiagnosticsDlgImpl* w = connectedWindow();
    QVERIFY(w);
    QVERIFY(!w->isPolling());
    // A device being present starts the poll timer. At least three (2,3) traffic requests show
    // that it repeats.
    m_server->sendPacket(diag::CONTROL_NOTIFICATION, 7, 1, 0);
    QTRY_VERIFY_WITH_TIMEOUT(m_server->count(2, 3) >= 3, Wait);
    // The traffic replies feed the plots and the counters.
    m_server->sendPacket(diag::CONTROL_REPLY, 2, 3, 0, words({1024, 2048, 0, 512, 64}));
    QTRY_COMPARE_WITH_TIMEOUT(w->groupDownstream->title(), QStringLiteral("Downstream 512 Kb/s"), Wait);
    QCOMPARE(w->groupUpstream->title(), QStringLiteral("Upstream 64 Kb/s"));
    QCOMPARE(w->textLabelTotalBytesSent->text(), QStringLiteral("106 kilobyte(s)"));
    QCOMPARE(w->textLabelTotalBytesReceived->text(), QStringLiteral("53 kilobyte(s)"));
    // No device, no polling.
    m_server->sendPacket(diag::CONTROL_NOTIFICATION, 7, 2, 0);
    QTRY_VERIFY_WITH_TIMEOUT(!w->isPolling(), Wait);
    // Once a marker request sent now has arrived, every earlier poll has too.
    w->sendRequest(diag::CONTROL_GET_REQUEST, diag::REQTYPE_CONTROL, diag::REQID_CONTROL_RESET, 0);
    QTRY_VERIFY_WITH_TIMEOUT(m_server->count(11, 1) == 1, Wait);
    m_server->clearRequests();
    QTest::qWait(200);
    QCOMPARE(m_server->count(2, 3), 0);
}

void TestDiagMainWindow::reconnectsAfterClose()
{
    CDiagnosticsDlgImpl* w = lineUpWindow();
    QVERIFY(w);
    // A QPointer becomes null when the old socket is deleted, which the wait below relies on.
    QPointer<diagclient::CDiagClientSocket> first = w->socket();
    QVERIFY(first);
    TraceCapture capture;
    m_server->dropClient();
    QTRY_COMPARE_WITH_TIMEOUT(w->state(), int(CDiagPageHost::STATE_NOT_CONNECTED), Wait);
    QVERIFY(trayShows(w->trayIconDown()));
    QVERIFY(!w->isPolling());
    QCOMPARE(w->textLabelStatus->text(), QStringLiteral("Searching ..."));
    QVERIFY(capture.contains("-------- Socket ConnectionClosed --------"));
    // The old socket deletes itself; a new one connects.
    QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), Wait);
    QTRY_COMPARE_WITH_TIMEOUT(w->state(), int(CDiagPageHost::STATE_CONNECTED), Wait);
    QCOMPARE(m_server->connectionCount(), 2);
    QVERIFY(w->socket());
}

void TestDiagMainWindow::retriesUntilServerListens()
{
    const quint16 port = closedPort();
    CDiagnosticsDlgImpl* w = makeWindow(hostSettings(port));
    QVERIFY(w);
    // Attempts fail; the socket stays and the timer keeps trying.
    QTRY_VERIFY_WITH_TIMEOUT(w->socket(), Wait);
    QPointer<diagclient::CDiagClientSocket> socket = w->socket();
    QSignalSpy failed(socket.data(), &QAbstractSocket::errorOccurred);
    // At least two failed attempts show that the retries reuse one socket object, which still
    // connects once the port listens.
    QTRY_VERIFY_WITH_TIMEOUT(failed.count() >= 2, Wait);
    QCOMPARE(w->socket(), socket.data());
    QCOMPARE(w->state(), int(CDiagPageHost::STATE_NOT_CONNECTED));
    QVERIFY(w->isReconnecting());
    QVERIFY(m_server->listen(port));
    QTRY_COMPARE_WITH_TIMEOUT(w->state(), int(CDiagPageHost::STATE_CONNECTED), Wait);
    QCOMPARE(w->socket(), socket.data());
}

void TestDiagMainWindow::errorStopsPollOnly()
{
    CDiagnosticsDlgImpl* w = lineUpWindow();
    QVERIFY(w);
    QVERIFY(w->isPolling());
    // The error is given directly. It stops the polling but leaves the state, and the window, at
    // line up.
    w->socketError(QAbstractSocket::NetworkError);
    QVERIFY(!w->isPolling());
    QCOMPARE(w->state(), int(CDiagPageHost::STATE_LINE_UP));
}

void TestDiagMainWindow::trayShowsLatestState()
{
    CDiagnosticsDlgImpl* w = makeWindow(hostSettings(closedPort()));
    QVERIFY(w);
    QVERIFY(trayShows(w->trayIconDown()));
    QPointer<QSystemTrayIcon> entry = w->trayIconDown()->systemTrayIcon();
    QVERIFY(entry);
    // Three states in a row, without the event loop in between: the tray
    // has not moved yet, and then moves once, to the last one.
    w->setState(CDiagPageHost::STATE_DEVICE_PRESENT);
    w->setState(CDiagPageHost::STATE_LINE_UP);
    w->setState(CDiagPageHost::STATE_DEVICE_REMOVED);
    w->setState(CDiagPageHost::STATE_LINE_DOWN);
    QVERIFY(w->isTrayUpdatePending());
    QCOMPARE(w->trayIconDown()->systemTrayIcon(), entry.data());
    QVERIFY(trayShows(w->trayIconInit()));
    // One tray entry all along, handed from icon to icon.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(entry);
    QCOMPARE(w->trayIconInit()->systemTrayIcon(), entry.data());
    QCOMPARE(w->trayIconInit()->trayToolTip(), QStringLiteral("USB cable is connected, but the ADSL line is down."));
}

void TestDiagMainWindow::notificationBurst()
{
    CDiagnosticsDlgImpl* w = connectedWindow();
    QVERIFY(w);
    QVERIFY(trayShows(w->trayIconDown()));
    QPointer<QSystemTrayIcon> entry = w->trayIconDown()->systemTrayIcon();
    QVERIFY(entry);
    int handled = 0;
    // A direct connection counts each packet the socket delivers, as it is delivered.
    connect(w->socket(), &diagclient::CDiagClientSocket::dataReceived, this,
            [&handled](PREQUEST_PACKET) { ++handled; }, Qt::DirectConnection);

    // Present, line up, line down, removed, over and over, in one write;
    // the last one leaves a device present.
    const quint8 cycle[] = {1, 3, 4, 2};
    // 8193 notifications follow the cycle present, configured, line down, removed. The last has
    // index 8192, and 8192 % 4 = 0 gives present.
    const int count = 4 * 2048 + 1;
    QByteArray burst;
    for (int i = 0; i < count; ++i) {
        REQUEST_PACKET p(diag::CONTROL_NOTIFICATION, diag::REQTYPE_EVENT, cycle[i % 4], 0);
        // All the packets are encoded into one byte array, so they arrive together in as few reads
        // as the network allows.
        burst += p.encode();
    }
    m_server->send(burst);
    QTRY_COMPARE_WITH_TIMEOUT(handled, count, Wait);
    QCOMPARE(w->state(), int(CDiagPageHost::STATE_DEVICE_PRESENT));

    // The window and the tray show the last state, with the tray entry it
    // had before: no entry was made or left behind per notification.
    QVERIFY(trayShows(w->trayIconInit()));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(entry);
    QCOMPARE(w->trayIconInit()->systemTrayIcon(), entry.data());
    QCOMPARE(w->textLabelStatus->text(), QStringLiteral("Device Connected\nDSL synchronization pending"));
    QCOMPARE(w->textLabelUSBError->text(), QStringLiteral("Your device is working properly."));
    // The USB tab icon is updated later, so the test waits until no icon is pending and the tab
    // shows none.
    QTRY_VERIFY_WITH_TIMEOUT(!w->usbTab().isTabIconPending(), Wait);
    QVERIFY(w->tabWidget->tabIcon(w->tabWidget->indexOf(w->USBTab)).isNull());
    QVERIFY(w->isPolling());
}

// ---------------------------------------------------------------- hostile servers

// A stream that breaks off inside a packet, or announces a body no reply can
// have: the connection ends, nothing of the broken packet is delivered, and
// the window connects again.
void TestDiagMainWindow::hostileStream_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("serverCloses");
    const QByteArray present = diag::encodePacket(diag::CONTROL_NOTIFICATION, 7, 1, 0, words({0}));
    // The first five bytes cut the header, which holds the body length at offsets 4 to 7. The
    // ten-byte row is the one this test names as closed inside a body. In both rows the server
    // closes the connection itself.
    QTest::newRow("closed inside a header") << present.left(5) << true;
    QTest::newRow("closed inside a body") << present.left(10) << true;
    QByteArray huge = present.left(8);
    // The length field is overwritten to announce 0xFFFFFFFF bytes of body, with 64 filler bytes
    // after it. The server keeps the connection open, so the window must end it itself.
    diag::putU32BE(reinterpret_cast<uchar*>(huge.data()) + 4, 0xFFFFFFFFu);
    QTest::newRow("body of 4 GiB announced") << huge + QByteArray(64, '\x07') << false;
    QByteArray tooLong = present.left(8);
    // One byte more than MAX_REPLY_BODY is already more than any reply may carry.
    diag::putU32BE(reinterpret_cast<uchar*>(tooLong.data()) + 4, diag::MAX_REPLY_BODY + 1);
    QTest::newRow("body beyond the largest reply") << tooLong << false;
}

void TestDiagMainWindow::hostileStream()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, serverCloses);
    CDiagnosticsDlgImpl* w = connectedWindow();
    QVERIFY(w);
    QSignalSpy gone(m_server.get(), &FakeServer::clientGone);
    m_server->clearRequests();
    m_server->send(bytes);
    if (serverCloses)
        m_server->dropClient();
    // The server must see the client go, then a second connection, then the window connected
    // again.
    QTRY_COMPARE_WITH_TIMEOUT(gone.count(), 1, Wait);
    QTRY_COMPARE_WITH_TIMEOUT(m_server->connectionCount(), 2, Wait);
    QTRY_COMPARE_WITH_TIMEOUT(w->state(), int(CDiagPageHost::STATE_CONNECTED), Wait);
    // The device-present notification never got through: no device requests.
    QCOMPARE(m_server->count(9, 1), 0);
    QCOMPARE(m_server->count(8, 1), 0);
    QVERIFY(!w->isPolling());
}

// Every request type and item, with bodies shorter and longer than their
// layouts and filled with zeros or with ones, for the window itself and for
// every item of the Advanced page: nothing breaks, and the window still
// decodes a good reply afterwards.
void TestDiagMainWindow::survivesAnyPacket()
{
    QString items;
    // One Advanced item for each of types 1 to 14, plus an item with explicit request type 9, id 1
    // and sender id 20.
    for (int type = 1; type <= 14; ++type)
        items += QStringLiteral("<item name=\"T%1\" type=\"%1\"/>").arg(type);
    items += QStringLiteral("<item name=\"G\" reqtype=\"9\" reqid=\"1\" senderid=\"20\"/>");
    CDiagnosticsDlgImpl* w = makeWindow(hostSettings(closedPort()) + "<AdvancedTab>" + items + "</AdvancedTab>");
    QVERIFY(w);
    QVERIFY(w->advancedTab().itemBySenderId(14));

    // The sender ids are 0 for the window, 20 for the extra item, 128 for the Version page, 77 for
    // no one, and 1 to 14 for the typed items.
    QList<quint8> senders = {0, 20, 128, 77};
    for (quint8 id = 1; id <= 14; ++id)
        senders << id;
    // 2 fills × 5 body sizes × 18 senders × 16 request types × 6 request ids makes 17280 packets,
    // handled one after another.
    for (char fill : {'\0', '\xFF'}) {
        for (int size : {0, 3, 5, 68, 2364 + 5}) {
            const QByteArray body(size, fill);
            for (quint8 sender : senders) {
                for (int reqtype = 0; reqtype <= 15; ++reqtype) {
                    for (int reqid = 0; reqid <= 5; ++reqid) {
                        REQUEST_PACKET p = packet(quint8(reqtype), quint8(reqid), sender, body);
                        w->handleData(&p);
                    }
                }
            }
        }
    }

    // Decoding still works afterwards: device state 5 brings the line up, and a (2,2) sample sets
    // the downstream title.
    REQUEST_PACKET p = packet(8, 1, 0, words({5}));
    w->handleData(&p);
    QCOMPARE(w->state(), int(CDiagPageHost::STATE_LINE_UP));
    p = packet(2, 2, 0, words({700, 80}));
    w->handleData(&p);
    QCOMPARE(w->groupDownstream->title(), QStringLiteral("Downstream 700 Kb/s"));
}

// ---------------------------------------------------------------- packets

void TestDiagMainWindow::routesBySenderId()
{
    CDiagnosticsDlgImpl* w = connectedWindow();
    QVERIFY(w);
    QSignalSpy routed(w, &CDiagnosticsDlgImpl::dataReceived);
    // A packet is only read inside the slot, so its sender id and body size are recorded there and
    // not kept as a pointer.
    QList<QPair<int, int>> seen;   // (sender id, body size) while the packet is valid
    connect(w, &CDiagnosticsDlgImpl::dataReceived, this,
            [&seen](PREQUEST_PACKET p) { seen.append({p->senderid, int(p->length())}); });

    // Another page's reply that would change the General page if decoded.
    m_server->sendPacket(diag::CONTROL_REPLY, 2, 3, 7, words({1, 2, 3, 4000, 5000}));
    m_server->sendPacket(diag::CONTROL_REPLY, 13, 1, 128, QByteArray(25, 'L'));
    // An error for a row of the Advanced page.
    m_server->sendPacket(diag::CONTROL_REPLY, 6, 2, 9);
    QTRY_COMPARE_WITH_TIMEOUT(routed.count(), 3, Wait);
    QCOMPARE(seen, (QList<QPair<int, int>>{{7, 20}, {128, 25}, {9, 0}}));
    QCOMPARE(w->groupDownstream->title(), QStringLiteral("Downstream"));
    QCOMPARE(w->state(), int(CDiagPageHost::STATE_CONNECTED));

    // Sender id 0 is decoded here and never passed on.
    m_server->sendPacket(diag::CONTROL_REPLY, 2, 3, 0, words({1, 2, 3, 4000, 5000}));
    QTRY_COMPARE_WITH_TIMEOUT(w->groupDownstream->title(), QStringLiteral("Downstream 4000 Kb/s"), Wait);
    QCOMPARE(routed.count(), 3);
}

void TestDiagMainWindow::decodesOwnReplies()
{
    CDiagnosticsDlgImpl* w = makeWindow(hostSettings(closedPort()));
    QVERIFY(w);

    // (9,1): the board type at offset 64.
    QByteArray board(68, '\0');
    diag::putU32BE(reinterpret_cast<uchar*>(board.data()) + 64, 4);
    REQUEST_PACKET p = packet(9, 1, 0, board);
    w->handleData(&p);
    QCOMPARE(w->boardType(), 4);

    // (1,1): data mode and USB version (board 4 at full speed is warned).
    p = packet(1, 1, 0, words({1, 1}));
    w->handleData(&p);
    QCOMPARE(w->usbDataModeInfo->text(), QStringLiteral("Bulk"));
    QCOMPARE(w->usbModeInfo->text(), QStringLiteral("Full speed"));
    QVERIFY(w->usbModeDescription->text().contains("For optimal performance"));
    // (1,2): data mode only.
    p = packet(1, 2, 0, words({3}));
    w->handleData(&p);
    QCOMPARE(w->usbDataModeInfo->text(), QStringLiteral("Isochronous"));

    // (4,1): rates as sums of fast and interleaved, the mode, the scales.
    TraceCapture capture;
    // Rates are fast plus interleaved: 8000000 + 128000 = 8128000 bit/s, shown as 8128 Kb/s, and
    // 1000000 + 24000 = 1024000, shown as 1024 Kb/s. Mode 3 is G992_1_B. The scales take the same
    // Kb/s values.
    p = packet(4, 1, 0, words({8000000, 128000, 1000000, 24000, 3}));
    w->handleData(&p);
    QCOMPARE(w->textLabelDSLLineRateRx->text(), QStringLiteral("8128 Kb/s"));
    QCOMPARE(w->textLabelDSLLineRateTx->text(), QStringLiteral("1024 Kb/s"));
    QCOMPARE(w->textLabelDSLMode->text(), QStringLiteral("Mode G992_1_B"));
    QCOMPARE(w->generalTab().downstreamScale(), 8128u);
    QCOMPARE(w->generalTab().upstreamScale(), 1024u);
    QVERIFY(capture.contains("ADLS down speed  : 8128000"));
    QVERIFY(capture.contains("ADLS up speed    : 1024000"));

    // (2,1): counters only; received = word 0 + word 2.
    p = packet(2, 1, 0, words({1000, 2048, 24}));
    w->handleData(&p);
    QCOMPARE(w->textLabelTotalBytesSent->text(), QStringLiteral("106 kilobyte(s)"));
    QCOMPARE(w->textLabelTotalBytesReceived->text(), QStringLiteral("53 kilobyte(s)"));
    // (2,2): a sample only.
    p = packet(2, 2, 0, words({700, 80}));
    w->handleData(&p);
    QCOMPARE(w->groupDownstream->title(), QStringLiteral("Downstream 700 Kb/s"));
    QCOMPARE(w->groupUpstream->title(), QStringLiteral("Upstream 80 Kb/s"));

    // (8,2): the USB state.
    p = packet(8, 2, 0, words({1}));
    w->handleData(&p);
    QVERIFY(w->textLabelUSBError->text().startsWith("The requested isochronous bandwidth"));

    // A reply shorter than its layout reads zeros, never past its body.
    p = packet(1, 1, 0, QByteArray(2, '\x01'));
    w->handleData(&p);
    QCOMPARE(w->usbDataModeInfo->text(), QString());
}

void TestDiagMainWindow::ignoresWrongLengths()
{
    CDiagnosticsDlgImpl* w = makeWindow(hostSettings(closedPort()));
    QVERIFY(w);
    const QString sent = w->textLabelTotalBytesSent->text();
    const QString title = w->groupDownstream->title();
    // Group 2's layouts are (2,3) at 20 bytes, (2,1) at 12 and (2,2) at 8. Each pair gives a body
    // length that is not its layout's, and each such reply is ignored: no label or title changes
    // and no sample is taken.
    for (const auto& c : {qMakePair(3, 16), qMakePair(3, 24), qMakePair(1, 8), qMakePair(2, 12)}) {
        REQUEST_PACKET p = packet(2, quint8(c.first), 0, QByteArray(c.second, '\x11'));
        w->handleData(&p);
    }
    QCOMPARE(w->textLabelTotalBytesSent->text(), sent);
    QCOMPARE(w->groupDownstream->title(), title);
    QCOMPARE(w->generalTab().sampleIndex(), 0);
}

void TestDiagMainWindow::errorReplies()
{
    CDiagnosticsDlgImpl* w = makeWindow(hostSettings(closedPort()));
    QVERIFY(w);
    // The state is taken to line up, and an 8000000 bit/s downstream rate is shown, so the effect
    // of a later reset can be seen.
    w->setState(CDiagPageHost::STATE_DEVICE_PRESENT);
    w->setState(CDiagPageHost::STATE_LINE_UP);
    REQUEST_PACKET p = packet(4, 1, 0, words({8000000, 0, 1000000, 0, 1}));
    w->handleData(&p);
    const struct
    {
        quint8 code;
        const char* line;
    } codes[] = {
        {1, "Error state : ERROR_UNSUCCESSFUL"},
        {3, "Error state : ERROR_UNDEFINED_MSG"},
        {4, "Error state : ERROR_UNSUPPORTED_ACTION"},
        {5, "Error state : ERROR_UNSUPPORTED_MSG"},
        {6, "Error state : ERROR_INCORRECT_DATA_LENGTH"},
        {77, "Error state : UNKNOWN ERROR : 77"},
    };
    TraceCapture capture;
    // These error codes, including the unknown 77, are only traced, and the rate label keeps its
    // 8000 Kb/s.
    for (const auto& c : codes) {
        p = packet(6, c.code, 0);
        w->handleData(&p);
        QVERIFY2(capture.contains(c.line), c.line);
    }
    // Only tracing so far.
    QCOMPARE(w->textLabelDSLLineRateRx->text(), QStringLiteral("8000 Kb/s"));
    // Device disconnected resets the pages, the state stays.
    p = packet(6, 2, 0);
    w->handleData(&p);
    QVERIFY(capture.contains("Error state : ERROR_DEVICE_DISCONNECTED"));
    QCOMPARE(w->textLabelDSLLineRateRx->text(), QStringLiteral("Kb/s"));
    QCOMPARE(w->textLabelStatus->text(), QStringLiteral("Device not detected"));
    QCOMPARE(w->state(), int(CDiagPageHost::STATE_LINE_UP));
}

void TestDiagMainWindow::unsupportedRequests()
{
    CDiagnosticsDlgImpl* w = makeWindow(hostSettings(closedPort()));
    QVERIFY(w);
    TraceCapture capture;
    // Request types the window does not decode are traced as unsupported, with a zeroed 40-byte
    // body.
    for (quint8 type : {3, 5, 10, 12, 13, 14, 15, 200}) {
        capture.clear();
        REQUEST_PACKET p = packet(type, 1, 0, QByteArray(40, '\0'));
        w->handleData(&p);
        QVERIFY2(capture.contains("Unsupported request type."), qPrintable(QString::number(type)));
    }
    // Request types 4 and 11 are decoded, but their id 9 is not, so it is traced as an unsupported
    // id.
    for (quint8 type : {4, 11}) {
        capture.clear();
        REQUEST_PACKET p = packet(type, 9, 0);
        w->handleData(&p);
        QVERIFY(capture.contains("Unsupported request id."));
    }
    capture.clear();
    REQUEST_PACKET p = packet(11, 1, 0);
    w->handleData(&p);
    QVERIFY(capture.contains("Control Reply: REQID_CONTROL_RESET"));
    // Other items of the decoded groups are ignored silently.
    capture.clear();
    // Ids outside the decoded ones in groups 1, 2, 7, 8 and 9 are ignored without a trace. Since
    // (9,2) is not the board reply, the board type keeps its value of 255.
    for (const auto& c : {qMakePair(1, 4), qMakePair(2, 4), qMakePair(7, 9), qMakePair(8, 3), qMakePair(9, 2)}) {
        p = packet(quint8(c.first), quint8(c.second), 0, QByteArray(112, '\0'));
        w->handleData(&p);
    }
    QVERIFY(!capture.contains("Unsupported"));
    QCOMPARE(w->boardType(), 255);
}

// ---------------------------------------------------------------- window

void TestDiagMainWindow::trayMenu()
{
    CDiagnosticsDlgImpl* w = makeWindow(hostSettings(closedPort()));
    QVERIFY(w);
    QMenu* menu = w->trayMenu();
    QVERIFY(menu);
    const QList<QAction*> actions = menu->actions();
    // The menu is Show, a separator and Quit, with Show as the active action.
    QCOMPARE(actions.size(), 3);
    QCOMPARE(actions[0]->text(), QStringLiteral("&Show"));
    QVERIFY(actions[1]->isSeparator());
    QCOMPARE(actions[2]->text(), QStringLiteral("&Quit"));
    QCOMPARE(menu->activeAction(), actions[0]);

    const struct
    {
        CTrayIcon* icon;
        const char* tip;
    } icons[] = {
        {w->trayIconUp(), "USB cable is connected."},
        {w->trayIconInit(), "USB cable is connected, but the ADSL line is down."},
        {w->trayIconDown(), "USB cable is unplugged."},
    };
    // Each icon has its own tooltip, shares the one menu, and has no QObject parent.
    for (const auto& i : icons) {
        QCOMPARE(i.icon->toolTip(), QString::fromLatin1(i.tip));
        QCOMPARE(i.icon->popup(), menu);
        QVERIFY(!i.icon->parent());
    }
    QVERIFY(trayShows(w->trayIconDown()));
    QVERIFY(!w->trayIconDown()->trayIcon().isNull());

    w->setTrayState(CDiagnosticsDlgImpl::TRAY_STATE_UP);
    QVERIFY(trayShows(w->trayIconUp()));
    w->setTrayState(CDiagnosticsDlgImpl::TRAY_STATE_INIT);
    QVERIFY(trayShows(w->trayIconInit()));

    // A click on an icon, or "&Show", brings the window up.
    w->hide();
    // Emitting clicked directly stands for a click on the icon, and must show the hidden window.
    emit w->trayIconInit()->clicked(QPoint(1, 1));
    QVERIFY(w->isVisible());
    w->hide();
    actions[0]->trigger();
    QVERIFY(w->isVisible());
}

void TestDiagMainWindow::closeAndMinimiseHide()
{
    CDiagnosticsDlgImpl* w = makeWindow(hostSettings(closedPort()));
    QVERIFY(w);
    // The tray is marked available so that closing and minimising hide the window, whatever the
    // platform offers.
    w->setTrayAvailable(true);
    QVERIFY(w->canStartInTray());
    w->showNormal();
    QVERIFY(w->isVisible());
    // close() returns false because the close event is refused and the window only hides.
    QVERIFY(!w->close());
    QVERIFY(!w->isVisible());
    w->showNormal();
    w->showMinimized();
    // Minimising hides the window. This may happen only after further events, hence the wait.
    QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), Wait);
    w->showNormal();
    QVERIFY(w->isVisible());
    QVERIFY(!w->isMinimized());
    // With a tray its menu is the way out; the window has no menu of its own.
    QVERIFY(w->actions().isEmpty());
}

void TestDiagMainWindow::withoutTrayCloseQuits()
{
    CDiagnosticsDlgImpl* w = lineUpWindow();
    QVERIFY(w);
    // With no tray, the menu's Quit QAction itself becomes the window's only action, shown as its
    // context menu.
    w->setTrayAvailable(false);
    QVERIFY(!w->canStartInTray());
    // The tray menu's "&Quit" is the window's own menu now.
    QCOMPARE(w->contextMenuPolicy(), Qt::ActionsContextMenu);
    QCOMPARE(w->actions().size(), 1);
    QCOMPARE(w->actions().first(), w->trayMenu()->actions().last());
    QCOMPARE(w->actions().first()->text(), QStringLiteral("&Quit"));

    // Minimising keeps the window on the task bar.
    w->showNormal();
    w->showMinimized();
    QTest::qWait(50);
    QVERIFY(w->isVisible());
    QVERIFY(w->isMinimized());
    w->showNormal();

    // Closing it quits: the event loop ends and the connection is closed.
    QSignalSpy gone(m_server.get(), &FakeServer::clientGone);
    // close() runs once exec() is running, because with no tray it ends the application's event
    // loop. The guard ends the loop with 99 if quitting never does, so exec() must return 0.
    QTimer::singleShot(0, w, &QWidget::close);
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(Wait);
    // After quitting, the window is hidden, the socket is gone, no reconnect is pending, and the
    // server sees the client leave.
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(!w->isVisible());
    QVERIFY(!w->socket());
    QVERIFY(!w->isReconnecting());
    QTRY_COMPARE_WITH_TIMEOUT(gone.count(), 1, Wait);

    // With the tray back, closing only hides again.
    CDiagnosticsDlgImpl* second = makeWindow(hostSettings(closedPort()));
    QVERIFY(second);
    // Turning the tray off and back on must remove the Quit action again, so closing only hides.
    second->setTrayAvailable(false);
    second->setTrayAvailable(true);
    QVERIFY(second->actions().isEmpty());
    second->showNormal();
    QVERIFY(!second->close());
    QVERIFY(!second->isVisible());
}

int TestDiagMainWindow::runQuit(CDiagnosticsDlgImpl* window)
{
    // The quit path ends the application's event loop; a guard ends it with
    // 99 when it does not.
    QTimer::singleShot(0, window, &CDiagnosticsDlgImpl::quit);
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(Wait);
    return QCoreApplication::exec();
}

void TestDiagMainWindow::quitWhileConnected()
{
    CDiagnosticsDlgImpl* w = lineUpWindow();
    QVERIFY(w);
    QPointer<diagclient::CDiagClientSocket> socket = w->socket();
    QSignalSpy gone(m_server.get(), &FakeServer::clientGone);
    TraceCapture capture;
    // Quitting closes the socket and traces it. The state stays at line up and no reconnect
    // starts.
    QCOMPARE(runQuit(w), 0);
    QVERIFY(!w->isPolling());
    QVERIFY(!w->isReconnecting());
    QVERIFY(!w->socket());
    QVERIFY(capture.contains("-------- Socket Closed --------"));
    // The window does not go back to reconnecting.
    QCOMPARE(w->state(), int(CDiagPageHost::STATE_LINE_UP));
    QTRY_COMPARE_WITH_TIMEOUT(gone.count(), 1, Wait);
    QTRY_VERIFY_WITH_TIMEOUT(socket.isNull(), Wait);
    // After 100 ms the server still has had only one connection, so no new connection followed the
    // quit.
    QTest::qWait(100);
    QCOMPARE(m_server->connectionCount(), 1);
    QVERIFY(!w->isReconnecting());
}

void TestDiagMainWindow::quitNeverConnected()
{
    CDiagnosticsDlgImpl* w = makeWindow(hostSettings(closedPort()));
    QVERIFY(w);
    TraceCapture capture;
    // A window that never connected still closes its socket on quit and traces the close.
    QCOMPARE(runQuit(w), 0);
    QVERIFY(!w->isReconnecting());
    QVERIFY(capture.contains("-------- Socket Closed --------"));
}

DIAG_TEST_MAIN(TestDiagMainWindow)
#include "tst_diagmainwindow.moc"
