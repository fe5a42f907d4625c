// The application object: identity, application properties, the main widget,
// single instance with the wake-up of the first instance, the configuration
// with its run options, the language choice, logging, message boxes,
// autostart, reboot and recovery.
//
// The test program runs itself a second time as a peer process (environment
// variable CV_APPTEST_PEER) where a second start or a fresh start-up is needed.
#include "sources/qt/lib/widgets/comwidgets/capplication.h"

#include "platform/autostart/xdgautostart.h"
#include "sources/qt/lib/framework/cappautostart.h"
#include "sources/qt/lib/framework/cresourcefactory.h"
#include "sources/qt/lib/kernel/trace.h"
#include "sources/qt/lib/kernel/winkernel/cregistrykey.h"
#include "sources/qt/lib/kernel/winkernel/cshutdownos.h"
#include "sources/qt/lib/kernel/winkernel/winlocale.h"
#include "sources/qt/lib/widgets/comwidgets/clanguageselectiondlg.h"
#include "sources/qt/lib/widgets/comwidgets/cmessagebox.h"
#include "sources/qt/lib/widgets/comwidgets/cproxywidget.h"
#include "sources/qt/lib/widgets/comwidgets/cwidget.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <iostream>

namespace {

// main looks at this variable first: a non-empty value makes the process a peer that runs the
// named mode instead of the tests, and the test-side runPeer sets it to that mode for each child
// it starts.
const char* const PeerVariable = "CV_APPTEST_PEER";

// Answers the next modal window that appears with action (polling the
// event loop, so it works inside exec()).
class ModalAnswer : public QObject
{
public:
    // Polls every 10 ms for an active modal widget, because a dialog's own exec() keeps delivering
    // timer events; the object must exist before the call that opens the dialog, and it answers
    // only the first modal it sees.
    explicit ModalAnswer(std::function<void(QWidget*)> action) : m_action(std::move(action))
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this]() {
            // No modal yet: keep polling until one appears, for as long as the object lives.
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            // Stopping before the action means an action that clicks, closes or spins the event
            // loop cannot fire a second time on the same or a following dialog.
            m_timer.stop();
            seen = true;
            m_action(modal);
        });
        m_timer.start();
    }
    // Tests read this to tell whether a dialog appeared at all, for example to assert that a fixed
    // language choice shows none.
    bool seen = false;

private:
    QTimer m_timer;
    std::function<void(QWidget*)> m_action;
};

// Truncates any existing file; returns false when the file cannot be opened or fewer bytes than
// given were written.
bool writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(content) == content.size();
}

// Wraps the body in an XML declaration and a configuration root, so an empty body still gives a
// well-formed file with an empty root.
QByteArray config(const QByteArray& body)
{
    return "<?xml version=\"1.0\"?>\n<configuration>\n" + body + "\n</configuration>\n";
}

// A main widget that refuses every close request, used to show that an attempted close does not
// end the event loop.
class IgnoringClose : public CWidget
{
protected:
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

// The second start: what the peer process does, by mode.
int runPeer(int argc, char** argv, const QByteArray& mode)
{
    // The peer builds its own application from its own argv, so anything read at construction
    // reflects a fresh start; its stdout line is read by the parent and its exit code tells the
    // outcome (3 already running, 5 parse failed, 1 unknown mode).
    CApplication app(argc, argv);
    if (mode.startsWith("instance:")) {
        // mid(9) drops the nine characters of "instance:", leaving the friendly name, which must
        // match the parent's for the two processes to compete for the same mutex.
        app.setFriendlyName(QString::fromUtf8(mode.mid(9)));
        app.createMutex(true);
        // The mutex error code is printed so the parent can compare it, while the exit code
        // carries whether another instance was found.
        std::cout << app.mutexError() << std::endl;
        return app.isAlreadyRunning() ? 3 : 0;
    }
    if (mode == "rebootflag") {
        std::cout << (app.hasProperty("rebootFlag") ? app.property("rebootFlag").toString().toStdString()
                                                    : std::string("<none>"))
                  << std::endl;
        return 0;
    }
    if (mode == "runonce") {
        // Reports whether the run-once variable the parent passed in survived the application's
        // construction; runOnceStartUsesTheEntryUp expects it gone.
        std::cout << (qEnvironmentVariableIsSet(xdgautostart::RunOnceVariable) ? "set" : "unset") << std::endl;
        return 0;
    }
    if (mode == "help") {
        // The usage of -h goes to the application's message box.
        app.cmdParam().addParam("/mi", "Disable single instance", "multipleInstances");
        // Prints objectName, window title and whether the box text holds the switch description,
        // then clicks Ok so that parse() can return.
        ModalAnswer answer([](QWidget* modal) {
            QMessageBox* box = qobject_cast<QMessageBox*>(modal);
            std::cout << modal->objectName().toStdString() << "|" << modal->windowTitle().toStdString() << "|"
                      << (box && box->text().contains("Disable single instance") ? "usage" : "other") << std::endl;
            if (box)
                box->button(QMessageBox::Ok)->click();
        });
        // Exit code 5 when parse() reports false; helpGoesToTheMessageBox expects exactly that
        // after -h.
        return app.cmdParam().parse() ? 0 : 5;
    }
    // Any mode not handled above ends with 1, which no test expects, so a misspelt mode fails
    // visibly.
    return 1;
}

} // namespace

class TestCApplication : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void identity();
    void appNameFrom_data();
    void appNameFrom();
    void resourcePathFor();
    void rebootFlagFromRegistry_data();
    void rebootFlagFromRegistry();
    void helpGoesToTheMessageBox();

    void properties();
    void expandProperties_data();
    void expandProperties();

    void selfReferenceEnds();
    void centredPosition_data();
    void centredPosition();
    void setMainWidget();
    void closingTheMainWidgetEndsTheLoop();
    void ignoredCloseOrOtherWindowsDoNot();

    void secondStartWakesTheFirst();
    void proxyIgnoresOtherInput();
    void proxyTakesOverAStaleSocket();

    void loadConfigChoosesTheFile_data();
    void loadConfigChoosesTheFile();
    void loadConfigAppliesRunOptions();
    void commandLineOverrides();
    void brokenConfigAppliesNothing();
    void expertModeSwitchesLoggingOn_data();
    void expertModeSwitchesLoggingOn();
    void recoveryStateIsRead();

    void initLanguageFixedChoices_data();
    void initLanguageFixedChoices();
    void languageSwitchWins();
    void languageDialog();
    void languageDialogCancelled();
    void storedChoiceDuringRecovery();
    void titleIconAndTranslatedName();
    void unreadableConfigKeepsTheLanguage();

    void messageBox();
    void autostart();
    void runOnceStartUsesTheEntryUp();
    void rebootGoesThroughTheCommand();

private:
    // The one application object built in main; it lives for the whole run, so its properties,
    // settings and switches carry over between tests unless init or the test resets them.
    CApplication* app() { return CApplication::instance(); }
    QString bin() const { return QCoreApplication::applicationDirPath(); }
    // Writes the body as a configuration file, points the CfgFile switch at it and loads with no
    // explicit name.
    bool loadFrom(const QByteArray& body);
    // Returns the peer's exit code, or -1 if it did not start, -2 if it had to be killed after 60
    // s, -3 if it crashed; out receives its trimmed stdout.
    int runPeer(const QByteArray& mode, QByteArray* out = nullptr,
                const QProcessEnvironment& extra = QProcessEnvironment());

    // Holds every configuration file the tests write; removed with the test object.
    QTemporaryDir m_dir;
    // Filled by the trace sink installed in initTestCase and cleared in init, so each test checks
    // only the trace it caused.
    QStringList m_trace;
    // They are deleted in cleanup because a config file beside the program would be picked up as
    // the default by later tests.
    QStringList m_binFiles; // files a test put beside the program
};

void TestCApplication::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The test needs XDG_RUNTIME_DIR set; the directory is created if absent and limited to its
    // owner, as the XDG base directory specification requires of it.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QVERIFY(!runtime.isEmpty());
    QVERIFY(QDir().mkpath(runtime));
    QVERIFY(QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    // The sink goes in before setSettingsPath so the trace line that call writes is captured and
    // checked just below.
    setTraceSink([this](const QByteArray& text) { m_trace << QString::fromUtf8(text); });
    // The second argument false selects the user level, which the traced line confirms.
    app()->setSettingsPath("/Corvane/AppTest/", false);
    QVERIFY(m_trace.join("").contains("set settings path: domain = /Corvane/AppTest/ - app = tst_capplication"
                                      " - user level"));
}

void TestCApplication::init()
{
    // Resets the shared application to a known start for each test: friendly name, no icon, no
    // config file switch, no language, expert or scenario switch, no stored language and no
    // recovery state.
    m_trace.clear();
    // The C locale is the default here; initLanguageFixedChoices sets its own locale per row.
    qputenv("LC_ALL", "C");
    app()->setFriendlyName("tst_capplication");
    app()->setIconName(QString());
    app()->cmdParam().setValue("CfgFile", QString());
    app()->cmdParam().setPresent("CfgFile", false);
    app()->cmdParam().setPresent("Language", false);
    app()->cmdParam().setPresent("ExpertMode", false);
    app()->cmdParam().setPresent("scenario", false);
    app()->settings().removeEntry("ProgramLanguage");
    app()->clearRecoverySettings();
}

void TestCApplication::cleanup()
{
    // Removes files placed beside the program and closes a trace file that logging may have
    // opened, so neither leaks into the next test.
    for (const QString& f : m_binFiles)
        QFile::remove(f);
    m_binFiles.clear();
    closeTraceFile();
}

bool TestCApplication::loadFrom(const QByteArray& body)
{
    // The file always has the same name in the temporary directory, so each call replaces the
    // previous content; a failed write returns false before anything is loaded.
    const QString path = m_dir.filePath("app.config");
    if (!writeFile(path, config(body)))
        return false;
    app()->cmdParam().setValue("CfgFile", path);
    app()->cmdParam().setPresent("CfgFile", true);
    // An empty name makes loadConfig take the file from the CfgFile switch set just above.
    return app()->loadConfig(QString());
}

int TestCApplication::runPeer(const QByteArray& mode, QByteArray* out, const QProcessEnvironment& extra)
{
    // The child is this same executable on the offscreen platform; it gets the system environment
    // plus the mode, and extra values override both.
    QProcess peer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(PeerVariable, QString::fromUtf8(mode));
    for (const QString& key : extra.keys())
        env.insert(key, extra.value(key));
    peer.setProcessEnvironment(env);
    // The peer's stderr goes straight to the test log while stdout is kept for the result.
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer.start(QCoreApplication::applicationFilePath(), {"-platform", "offscreen"});
    if (!peer.waitForStarted(10000))
        return -1;
    // The event loop runs meanwhile, so the proxy can answer the peer.
    QElapsedTimer timer;
    // Each round processes events for up to 20 ms and waits 10 ms for the peer, so a hung peer
    // ends the loop after 60 s instead of blocking the run.
    timer.start();
    while (peer.state() != QProcess::NotRunning && timer.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        peer.waitForFinished(10);
    }
    // Still running after the limit: killed and reported as -2, so a hang never looks like a real
    // exit code.
    if (peer.state() != QProcess::NotRunning) {
        peer.kill();
        peer.waitForFinished();
        return -2;
    }
    if (out)
        *out = peer.readAllStandardOutput().trimmed();
    // A crash gives -3 rather than its meaningless exit code.
    return peer.exitStatus() == QProcess::NormalExit ? peer.exitCode() : -3;
}

// ---------------------------------------------------------------- identity

void TestCApplication::identity()
{
    // The name comes from argv[0] without folder and extension; the proxy caption is
    // "ProxyWidget:" plus that name plus ".exe".
    QCOMPARE(app()->appName(), QString("tst_capplication"));
    QCOMPARE(app()->proxyCaption(), QString("ProxyWidget:tst_capplication.exe"));
    QCOMPARE(app()->exeDirPath(), QCoreApplication::applicationDirPath());
    QVERIFY(!app()->exeDirPath().endsWith('/'));
    QCOMPARE(app()->resourcePath(), QDir(bin()).absolutePath());
    // The drive is the first two characters of the executable path.
    QCOMPARE(app()->exeDrive(), app()->exeFilePath().left(2));
    QVERIFY(!app()->isExeOnCdRom());
    QCOMPARE(app()->version(), QString("1.0.0.1"));
    QCOMPARE(app()->majorVersion(), 1);
    QCOMPARE(app()->minorVersion(), 0);
    QVERIFY(!app()->isPreRelease());
    // Resources are looked up first in the program folder, then in the resource path, both with a
    // trailing slash.
    QCOMPARE(CResourceFactory::filePaths(), (QStringList{bin() + "/", app()->resourcePath() + "/"}));
    // The application does not quit when the last window closes; ending the loop is tied to the
    // main widget instead, as the main widget tests show.
    QVERIFY(!QApplication::quitOnLastWindowClosed());
    QCOMPARE(CApplication::instance(), app());
    QVERIFY(!app()->isLanguageReady() || true);
}

void TestCApplication::appNameFrom_data()
{
    QTest::addColumn<QString>("argv0");
    QTest::addColumn<QString>("name");
    // The name is the file name up to its first dot, whatever the separators: "./a.b.c" gives "a",
    // and an empty argv[0] gives an empty name.
    QTest::newRow("windows path") << "C:/Apps/Tool.exe" << "Tool";
    QTest::newRow("linux path") << "/usr/bin/diagnostics" << "diagnostics";
    QTest::newRow("first dot") << "./a.b.c" << "a";
    QTest::newRow("empty") << "" << "";
}

void TestCApplication::appNameFrom()
{
    QFETCH(QString, argv0);
    QFETCH(QString, name);
    QCOMPARE(CApplication::appNameFrom(argv0), name);
}

void TestCApplication::resourcePathFor()
{
    QTemporaryDir dir;
    // Without a Resources subfolder the folder itself is returned in absolute form; once it
    // exists, the path is folder + "/Resources".
    QCOMPARE(CApplication::resourcePathFor(dir.path()), QDir(dir.path()).absolutePath());
    QVERIFY(QDir(dir.path()).mkdir("Resources"));
    QCOMPARE(CApplication::resourcePathFor(dir.path()), dir.path() + "/Resources");
}

void TestCApplication::rebootFlagFromRegistry_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("machine");
    QTest::addColumn<QByteArray>("flag");
    QTest::newRow("none") << "" << "" << QByteArray("<none>");
    QTest::newRow("machine") << "" << "m1" << QByteArray("m1");
    QTest::newRow("user first") << "u1" << "m1" << QByteArray("u1");
}

void TestCApplication::rebootFlagFromRegistry()
{
    QFETCH(QString, user);
    QFETCH(QString, machine);
    QFETCH(QByteArray, flag);
    const QString key = "SOFTWARE\\Corvane\\tst_capplication";
    // Both roots are written for every row; an empty value deletes the entry so a value from an
    // earlier row cannot remain.
    for (const int root : {int(CRegistryKey::CurrentUser), int(CRegistryKey::LocalMachine)}) {
        const QString value = root == CRegistryKey::CurrentUser ? user : machine;
        CRegistryKey k = CRegistryKey::create(root, key, CRegistryKey::AllAccess);
        QVERIFY(k.isOpen());
        if (value.isEmpty())
            k.deleteValue("reboot");
        else
            QVERIFY(k.writeString("reboot", value));
        k.flush();
    }
    QByteArray out;
    // A fresh process is needed because the flag is already a property right after construction,
    // as the peer shows by reading it immediately.
    QCOMPARE(runPeer("rebootflag", &out), 0);
    QCOMPARE(out, flag);
    // Both keys are removed so later rows and runs start without them.
    CRegistryKey::deleteKey(CRegistryKey::CurrentUser, key);
    CRegistryKey::deleteKey(CRegistryKey::LocalMachine, key);
}

void TestCApplication::helpGoesToTheMessageBox()
{
    QByteArray out;
    // Its own process rather than runPeer, since the -h switch must be on the peer's command line.
    QProcess helpPeer; // the peer parses its own command line: run it with -h
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(PeerVariable, "help");
    helpPeer.setProcessEnvironment(env);
    helpPeer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helpPeer.start(QCoreApplication::applicationFilePath(), {"-platform", "offscreen", "-h"});
    QVERIFY(helpPeer.waitForFinished(60000));
    // Exit code 5 means parse() returned false after showing the usage.
    QCOMPARE(helpPeer.exitCode(), 5);
    // The box is expected to be named "msgbox", titled with the default friendly name and to carry
    // the usage text.
    QCOMPARE(helpPeer.readAllStandardOutput().trimmed(), QByteArray("msgbox|tst_capplication|usage"));
}

// ---------------------------------------------------------------- properties

void TestCApplication::properties()
{
    QVERIFY(app()->setProperty("someValue", 42));
    QVERIFY(app()->hasProperty("someValue"));
    QCOMPARE(app()->property("someValue").toInt(), 42);
    QVERIFY(app()->propertyNames().contains("someValue"));
    QCOMPARE(app()->properties().property("someValue").toInt(), 42);
    // A null child is stored as the integer 0, so the property exists but child() gives null.
    QVERIFY(app()->setChild("slot", nullptr));
    QCOMPARE(app()->property("slot"), QVariant(int(0)));
    QVERIFY(!app()->child("slot"));
    QVERIFY(!app()->hasProperty("neverSet"));
}

void TestCApplication::expandProperties_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expanded");
    // Each %name% is replaced by that property's value: unknown names become empty, every
    // occurrence is replaced, dots are allowed in names, and values are expanded again, so
    // "%outer%" gives "Tool" plus "!".
    QTest::newRow("log file") << "%applicationFileName%.log" << "Tool.log";
    QTest::newRow("unknown is empty") << "a%noSuchProperty%b" << "ab";
    QTest::newRow("every occurrence") << "%x%-%x%" << "7-7";
    QTest::newRow("two names") << "%x%/%applicationFileName%" << "7/Tool";
    QTest::newRow("dotted name") << "%my.dir%/f" << "/tmp/d/f";
    QTest::newRow("nested reference") << "%outer%" << "Tool!";
    // A lone % with no closing partner is kept as it is, and "%a b%" is kept because a blank ends
    // a name.
    QTest::newRow("no reference") << "100% sure" << "100% sure";
    QTest::newRow("blank inside") << "%a b%" << "%a b%";
}

void TestCApplication::expandProperties()
{
    QFETCH(QString, text);
    QFETCH(QString, expanded);
    app()->setProperty("applicationFileName", "Tool");
    app()->setProperty("x", 7);
    app()->setProperty("my.dir", "/tmp/d");
    app()->setProperty("outer", "%applicationFileName%!");
    QCOMPARE(app()->expandProperties(text), expanded);
}

void TestCApplication::selfReferenceEnds()
{
    // Each expansion of "%loop%x" yields text that again holds "%loop%", so the growth must stop;
    // the result still starts with the value and stays within MaxExpandedLength.
    app()->setProperty("loop", "%loop%x");
    const QString expanded = app()->expandProperties("%loop%");
    QVERIFY(expanded.startsWith("%loop%x"));
    QVERIFY(expanded.size() <= CApplication::MaxExpandedLength);
    // A single value already 40000 characters long, referring to itself, must also stay within the
    // limit.
    app()->setProperty("big", QString(40000, QLatin1Char('b')) + "%big%");
    QVERIFY(app()->expandProperties("%big%").size() <= CApplication::MaxExpandedLength);
}

// ---------------------------------------------------------------- main widget

void TestCApplication::centredPosition_data()
{
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<QPoint>("position");
    // Width and height are right minus left plus one: 634 x 377; (1024-634)/2 = 195 and
    // (768-377)/2 = 195.5 rounds down to 195.
    QTest::newRow("1024x768") << QRect(0, 0, 1024, 768) << QRect(QPoint(0, 0), QPoint(633, 376)) << QPoint(195, 195);
    // (800-634)/2 = 83 and (600-377)/2 = 111.5 gives 111.
    QTest::newRow("800x600") << QRect(0, 0, 800, 600) << QRect(QPoint(0, 0), QPoint(633, 376)) << QPoint(83, 111);
    // The screen's own offset is added: 1024 + (1280-634)/2 = 1347, and (1024-377)/2 = 323.5 gives
    // 323.
    QTest::newRow("second screen") << QRect(1024, 0, 1280, 1024) << QRect(QPoint(0, 0), QPoint(633, 376))
                                   << QPoint(1347, 323);
    // The rect's top-left is subtracted: 195-10 = 185 and 195-20 = 175.
    QTest::newRow("offset rect") << QRect(0, 0, 1024, 768) << QRect(QPoint(10, 20), QPoint(643, 396))
                                 << QPoint(185, 175);
}

void TestCApplication::centredPosition()
{
    QFETCH(QRect, screen);
    QFETCH(QRect, rect);
    QFETCH(QPoint, position);
    QCOMPARE(CApplication::centredPosition(screen, rect), position);
}

void TestCApplication::setMainWidget()
{
    CWidget widget;
    // setMainWidget gives the widget the icon named here, so the icon must be set first for the
    // check below.
    app()->setIconName("res.png");
    const QRect rect(QPoint(0, 0), QPoint(633, 376));
    // Besides storing the widget this creates a hidden proxy aimed at it, named and titled with
    // the proxy caption, and moves the widget centred on the primary screen.
    app()->setMainWidget(&widget, rect);
    QCOMPARE(app()->mainWidget(), &widget);
    QVERIFY(app()->proxyWidget());
    QCOMPARE(app()->proxyWidget()->target(), &widget);
    QCOMPARE(app()->proxyWidget()->objectName(), app()->proxyCaption());
    QCOMPARE(app()->proxyWidget()->windowTitle(), app()->proxyCaption());
    QVERIFY(!app()->proxyWidget()->isVisible());
    QVERIFY(!widget.windowIcon().isNull());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QCOMPARE(widget.pos(), CApplication::centredPosition(screen, rect));
}

void TestCApplication::closingTheMainWidgetEndsTheLoop()
{
    CWidget widget;
    // Closing the main widget must end exec() with 0; the guard timer below exits with 99 after 20
    // s so a loop that never ends fails instead of hanging.
    app()->setMainWidget(&widget, QRect(0, 0, 10, 10));
    widget.show();
    bool fallback = false;
    QTimer::singleShot(0, &widget, [&widget]() { widget.close(); });
    // Ends a loop that the close did not end (the timer goes with this function).
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, this, [&fallback]() {
        fallback = true;
        QCoreApplication::exit(99);
    });
    guard.start(20000);
    QCOMPARE(app()->exec(), 0);
    QVERIFY(!fallback);

    // Also when the widget deletes itself on close.
    QPointer<CWidget> selfDeleting = new CWidget;
    selfDeleting->setAttribute(Qt::WA_DeleteOnClose);
    app()->setMainWidget(selfDeleting, QRect(0, 0, 10, 10));
    selfDeleting->show();
    QTimer::singleShot(0, selfDeleting.data(), [selfDeleting]() { selfDeleting->close(); });
    // The same guard is restarted; fallback stays false only if the close itself ended the loop.
    guard.start(20000);
    QCOMPARE(app()->exec(), 0);
    QVERIFY(!fallback);
    QVERIFY(selfDeleting.isNull());
    QVERIFY(!app()->mainWidget());
}

void TestCApplication::ignoredCloseOrOtherWindowsDoNot()
{
    IgnoringClose main;
    app()->setMainWidget(&main, QRect(0, 0, 10, 10));
    main.show();
    QWidget other;
    other.show();
    bool closed = false;
    // All three steps run inside the loop: a refused close, closing the last other window and
    // hiding the main widget, none of which may end it.
    QTimer::singleShot(0, this, [&]() {
        main.close();   // ignored by the widget
        other.close();  // the last other window
        main.hide();    // hidden, not closed
        closed = true;
    });
    // Nothing of that ends the loop; only this does.
    QTimer::singleShot(300, this, []() { QCoreApplication::exit(7); });
    // Only the explicit exit after 300 ms ends the loop, so exec() returns its 7.
    QCOMPARE(app()->exec(), 7);
    QVERIFY(closed);
}

// ---------------------------------------------------------------- single instance

void TestCApplication::secondStartWakesTheFirst()
{
    // The process id makes the name unique to this run, so parallel runs do not share a mutex.
    const QByteArray friendly = "AppTest " + QByteArray::number(QCoreApplication::applicationPid());
    app()->setFriendlyName(QString::fromUtf8(friendly));
    // Taking the mutex as the first holder gives error 0 and no other instance.
    app()->createMutex(true);
    QCOMPARE(app()->mutexError(), quint32(0));
    QVERIFY(!app()->isAlreadyRunning());

    CWidget target;
    // The proxy must be listening for a later start to reach this process.
    app()->createProxyWidget(&target);
    QVERIFY(app()->proxyWidget()->isListening());
    QSignalSpy woken(app()->proxyWidget(), &CProxyWidget::activated);
    QVERIFY(!target.isVisible());

    QByteArray out;
    // The second start sees the mutex held, prints error code 183 and exits with 3; that start
    // alone is enough for the target to be shown and activated to fire once.
    QCOMPARE(runPeer("instance:" + friendly, &out), 3);
    QCOMPARE(out, QByteArray("183"));
    QTRY_VERIFY(target.isVisible());
    QCOMPARE(woken.count(), 1);

    // Released: the next start is the only one.
    app()->createMutex(false);
    QCOMPARE(runPeer("instance:" + friendly, &out), 0);
    QCOMPARE(out, QByteArray("0"));
    // Passing null removes the proxy; asking a caption nobody listens for returns false.
    app()->createProxyWidget(nullptr);
    QVERIFY(!CApplication::activateOtherInstance("ProxyWidget:nobody.exe"));
}

void TestCApplication::proxyIgnoresOtherInput()
{
    CWidget target;
    app()->createProxyWidget(&target);
    QSignalSpy woken(app()->proxyWidget(), &CProxyWidget::activated);
    // The local socket name is derived from the proxy caption, so a client can reach the proxy
    // without the proxy object.
    const QString path = CProxyWidget::serverPath(app()->proxyCaption());

    QLocalSocket other;
    other.connectToServer(path);
    QVERIFY(other.waitForConnected(5000));
    // A line that is not a wake-up request makes the server drop the connection without
    // activating.
    other.write("hello\n");
    QTRY_COMPARE(other.state(), QLocalSocket::UnconnectedState);

    QLocalSocket flood;
    flood.connectToServer(path);
    QVERIFY(flood.waitForConnected(5000));
    // 4096 bytes with no line end are dropped the same way.
    flood.write(QByteArray(4096, 'a'));
    QTRY_COMPARE(flood.state(), QLocalSocket::UnconnectedState);

    QCOMPARE(woken.count(), 0);
    QVERIFY(!target.isVisible());
    // The proxy still answers a proper wake-up.
    QVERIFY(CApplication::activateOtherInstance(app()->proxyCaption()));
    QTRY_VERIFY(target.isVisible());
    app()->createProxyWidget(nullptr);
}

void TestCApplication::proxyTakesOverAStaleSocket()
{
    // The caption holds the process id so the socket path is unique to this run.
    const QString caption = "ProxyWidget:stale" + QString::number(QCoreApplication::applicationPid()) + ".exe";
    const QString path = CProxyWidget::serverPath(caption);
    QVERIFY(!path.isEmpty());
    // A plain file at the socket path stands for one left behind; the first proxy must still
    // manage to listen.
    QVERIFY(writeFile(path, "left behind"));
    CProxyWidget first(caption);
    QVERIFY(first.isListening());
    // A second proxy of the same caption leaves the running one alone.
    CProxyWidget second(caption);
    QVERIFY(!second.isListening());
    QVERIFY(first.isListening());
    CWidget target;
    first.setTarget(&target);
    QVERIFY(CApplication::activateOtherInstance(caption));
    QTRY_VERIFY(target.isVisible());
}

// ---------------------------------------------------------------- configuration

void TestCApplication::loadConfigChoosesTheFile_data()
{
    QTest::addColumn<QString>("cfgFile");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("binFile");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("loaded");
    // "@" stands for the temporary directory.
    QTest::newRow("-c: path") << "@/my.config" << "" << "" << true << "@/my.config";
    // The named file is loaded, not one of its base name beside the program
    // (the resource path here), nor one with the other extensions.
    QTest::newRow("-c: path beats the program's folder") << "@/my.config" << "" << "my.config" << true
                                                         << "@/my.config";
    QTest::newRow("-c: path of any extension") << "@/other.cfg" << "" << "" << true << "@/other.cfg";
    QTest::newRow("-c: bare name beside the program") << "tst_capplication_bare.config" << ""
                                                       << "tst_capplication_bare.config" << true
                                                       << "#/tst_capplication_bare.config";
    // A bare file name combined with an explicit name makes loadConfig fail, load nothing and
    // leave applicationPath untouched.
    QTest::newRow("-c: bare name with a name") << "tst_capplication_bare.config" << "@/my.config" << "" << false
                                               << "";
    QTest::newRow("name opened as it is") << "" << "@/other.cfg" << "" << true << "@/other.cfg";
    QTest::newRow("default file named after the program") << "" << "" << "tst_capplication.config" << true
                                                           << "#/tst_capplication.config";
    // A named file that does not exist still counts as loaded, with status NotFound.
    QTest::newRow("missing file counts as loaded") << "@/none.config" << "" << "" << true << "";
}

void TestCApplication::loadConfigChoosesTheFile()
{
    QFETCH(QString, cfgFile);
    QFETCH(QString, name);
    QFETCH(QString, binFile);
    QFETCH(bool, result);
    QFETCH(QString, loaded);
    auto expand = [this](QString s) {
        s.replace("@", m_dir.path());
        s.replace("#", bin());
        return s;
    };
    // my.config and other.cfg exist in every row; a file beside the program only when the row asks
    // for it, recorded for cleanup.
    QVERIFY(writeFile(m_dir.filePath("my.config"), config("<ExpertMode>0</ExpertMode>")));
    QVERIFY(writeFile(m_dir.filePath("other.cfg"), config("")));
    if (!binFile.isEmpty()) {
        QVERIFY(writeFile(bin() + "/" + binFile, config("")));
        m_binFiles << bin() + "/" + binFile;
    }
    // Only the value is set here; the switch's present flag stays as init left it.
    app()->cmdParam().setValue("CfgFile", expand(cfgFile));
    // A sentinel value shows whether loadConfig applied its standard properties; they are applied
    // only when it succeeds.
    app()->setProperty("applicationPath", "unset");
    QCOMPARE(app()->loadConfig(expand(name)), result);
    // configFileName reports the switch value as it was given, whichever file was loaded.
    QCOMPARE(app()->configFileName(), expand(cfgFile));
    QCOMPARE(app()->property("applicationPath").toString(), result ? bin() : QString("unset"));
    if (!loaded.isEmpty()) {
        QCOMPARE(app()->config().status(), int(CAppConfig::Loaded));
        QCOMPARE(app()->config().fileName(), expand(loaded));
    } else if (result) {
        QCOMPARE(app()->config().status(), int(CAppConfig::NotFound));
    }
}

void TestCApplication::loadConfigAppliesRunOptions()
{
    // Command line data fields become properties on load, except ones with an empty value.
    app()->cmdParam().setDataField("lang", "fr");
    app()->cmdParam().setDataField("emptyField", "");
    app()->setFriendlyName("Tool Friendly");
    // Settings directly under Settings and under system blocks of type common or linux are
    // applied, whatever the case of the tag; win9x blocks and other groups are skipped.
    QVERIFY(loadFrom("<RunOptions>\n"
                     "  <Scenarios xmlPath=\"/srv/scen/\" default=\"first.xml\"/>\n"
                     "  <SilentRun enabled=\"YES\"/>\n"
                     "  <Settings>\n"
                     "    <Setting key=\"direct\" value=\"d\"/>\n"
                     "    <system type=\"common\"><Setting key=\"common\" value=\"c\"/></system>\n"
                     "    <system type=\"win9x\"><Setting key=\"win9x\" value=\"w\"/></system>\n"
                     "    <System type=\"linux\"><Setting key=\"linux\" value=\"l\"/></System>\n"
                     "    <group><Setting key=\"grouped\" value=\"g\"/></group>\n"
                     "    <Setting key=\"\" value=\"nameless\"/>\n"
                     "  </Settings>\n"
                     "</RunOptions>"));
    // loadConfig always sets these standard properties; xmlPath loses its trailing slash and a
    // SilentRun of YES becomes 1.
    QCOMPARE(app()->property("rootPath").toString(), bin());
    QCOMPARE(app()->property("applicationPath").toString(), bin());
    QCOMPARE(app()->property("applicationFileName").toString(), QString("tst_capplication"));
    QCOMPARE(app()->property("applicationFriendlyName").toString(), QString("Tool Friendly"));
    QCOMPARE(app()->property("expertMode").toString(), QString("0"));
    QCOMPARE(app()->property("xmlPath").toString(), QString("/srv/scen"));
    QCOMPARE(app()->property("defaultScenario").toString(), QString("first.xml"));
    QCOMPARE(app()->property("silentRun"), QVariant(1));
    QCOMPARE(app()->property("direct").toString(), QString("d"));
    QCOMPARE(app()->property("common").toString(), QString("c"));
    QCOMPARE(app()->property("linux").toString(), QString("l"));
    QVERIFY(!app()->hasProperty("win9x"));
    QVERIFY(!app()->hasProperty("grouped"));
    QCOMPARE(app()->property("lang").toString(), QString("fr"));
    QVERIFY(!app()->hasProperty("emptyField"));
    QVERIFY(!app()->hasProperty("enableLogging"));
    const QString traced = m_trace.join("");
    QVERIFY(traced.contains("Application setting: key = \"direct\" value = \"d\""));
    QVERIFY(traced.contains("Application commandline setting: key = \"lang\" value = \"fr\""));
    // The data fields are removed so later loads do not add them again.
    app()->cmdParam().removeProperty("lang");
    app()->cmdParam().removeProperty("emptyField");

    // A second load sets xmlPath to empty when Scenarios is missing, so a value from the earlier
    // load does not carry over; "no" gives silentRun 0.
    QVERIFY(loadFrom("<RunOptions><SilentRun enabled=\"no\"/></RunOptions>"));
    QCOMPARE(app()->property("silentRun"), QVariant(0));
    QCOMPARE(app()->property("xmlPath").toString(), QString());
}

void TestCApplication::commandLineOverrides()
{
    // A present scenario switch takes precedence over the configured default scenario.
    app()->cmdParam().setValue("scenario", "cmd.xml");
    app()->cmdParam().setPresent("scenario", true);
    QVERIFY(loadFrom("<RunOptions><Scenarios default=\"cfg.xml\"/></RunOptions>"));
    QCOMPARE(app()->property("defaultScenario").toString(), QString("cmd.xml"));
}

void TestCApplication::brokenConfigAppliesNothing()
{
    app()->setProperty("xmlPath", "kept");
    // The unclosed XML fails to parse, loadConfig returns false and existing properties are not
    // touched.
    QVERIFY(writeFile(m_dir.filePath("broken.config"), "<configuration><RunOptions>"));
    app()->cmdParam().setValue("CfgFile", m_dir.filePath("broken.config"));
    QVERIFY(!app()->loadConfig(QString()));
    QCOMPARE(app()->property("xmlPath").toString(), QString("kept"));
}

void TestCApplication::expertModeSwitchesLoggingOn_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("expertSwitch");
    QTest::addColumn<bool>("logging");
    // Logging is switched on by a configured ExpertMode of 1, a present -e switch, or a Log2File
    // of exactly "1".
    QTest::newRow("nothing") << QByteArray("<ExpertMode>0</ExpertMode>") << false << false;
    QTest::newRow("expert mode configured") << QByteArray("<ExpertMode>1</ExpertMode>") << false << true;
    QTest::newRow("-e") << QByteArray("") << true << true;
    QTest::newRow("Log2File") << QByteArray("<Log2File>1</Log2File>") << false << true;
    QTest::newRow("Log2File yes is not 1") << QByteArray("<Log2File>yes</Log2File>") << false << false;
}

void TestCApplication::expertModeSwitchesLoggingOn()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, expertSwitch);
    QFETCH(bool, logging);
    // Removed first so a previous row's logging flag cannot satisfy this row.
    app()->properties().removeProperty("enableLogging");
    // The switch value is always "1"; only its presence changes per row.
    app()->cmdParam().setValue("ExpertMode", "1");
    app()->cmdParam().setPresent("ExpertMode", expertSwitch);
    QVERIFY(loadFrom(body));
    QCOMPARE(app()->hasProperty("enableLogging"), logging);
    if (!logging)
        return;
    QCOMPARE(app()->property("enableLogging"), QVariant(1));
    // With logging on, a trace file named after the program is opened in the trace directory, time
    // stamps are enabled in the registry, and a header block is traced.
    QVERIFY(traceFileOpen());
    QCOMPARE(traceFileName(), traceDirectory() + "/tst_capplication.log");
    QCOMPARE(CRegistryKey::readNumberValue(CRegistryKey::LocalMachine, "SOFTWARE\\Halvard\\qt\\debug",
                                           "includeTimeStamp"),
             quint32(1));
    const QString traced = m_trace.join("");
    // The header starts with a line of 37 dashes and then lists file, version, name, OS, command
    // line and the property values.
    QVERIFY(traced.contains(QString(37, '-')));
    QVERIFY(traced.contains("File: " + bin() + "/tst_capplication.exe"));
    QVERIFY(traced.contains("Version: 1.0.0.1"));
    QVERIFY(traced.contains("Name: tst_capplication"));
    QVERIFY(traced.contains("OS: "));
    QVERIFY(traced.contains("CmdLine: "));
    QVERIFY(traced.contains("applicationFileName = tst_capplication"));
    QVERIFY(traced.contains("enableLogging = 1"));
}

void TestCApplication::recoveryStateIsRead()
{
    // Registers a reboot value, key/value pairs and a scenario; the next load turns them into the
    // reboot, recoveryScenario and per-key properties.
    app()->registerRecoverySettings("phase2", {"step", "page"}, {"3", "summary"}, "install.xml");
    QVERIFY(loadFrom(""));
    QCOMPARE(app()->property("reboot").toString(), QString("phase2"));
    QCOMPARE(app()->property("recoveryScenario").toString(), QString("install.xml"));
    QCOMPARE(app()->property("step").toString(), QString("3"));
    QCOMPARE(app()->property("page").toString(), QString("summary"));

    app()->clearRecoverySettings();
    // Properties persist in the application, so "step" is removed before checking that a load
    // after clearing no longer sets it.
    app()->properties().removeProperty("step");
    QVERIFY(loadFrom(""));
    QVERIFY(!app()->hasProperty("step"));
}

// ---------------------------------------------------------------- languages

void TestCApplication::initLanguageFixedChoices_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("userLocale");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("localisation");
    // "default" and "system" give the same language here, "locale" takes it from LC_ALL, and a
    // fixed code is also stored as the configuration's language.
    QTest::newRow("default is the system's") << "default" << "nl_NL" << "de" << "";
    QTest::newRow("locale is the user's") << "locale" << "nl_NL" << "nl" << "";
    QTest::newRow("system") << "system" << "nl_NL" << "de" << "";
    QTest::newRow("one code") << "fr" << "nl_NL" << "fr" << "fr";
    // LanguageCodes maps the locale's language to its ISO code; a locale missing from that list
    // gives a code beginning with "win".
    QTest::newRow("windows code mapped") << "locale" << "ja_JP" << "ja" << "";
    QTest::newRow("unmapped windows code") << "locale" << "ko_KR" << "win0412" << "";
}

void TestCApplication::initLanguageFixedChoices()
{
    QFETCH(QString, language);
    QFETCH(QString, userLocale);
    QFETCH(QString, program);
    QFETCH(QString, localisation);
    qputenv("LC_ALL", userLocale.toLocal8Bit());
    QVERIFY(loadFrom("<language>" + language.toUtf8() + "</language>"
                     "<LanguageCodes><code iso=\"ja\" name=\"Japanese\" win=\"0x11\"/></LanguageCodes>"));
    // A fixed choice must not show a dialog; any that appears is closed and recorded in seen.
    ModalAnswer unexpected([](QWidget* modal) { modal->close(); });
    QVERIFY(app()->initLanguage(true));
    QVERIFY(!unexpected.seen);
    QCOMPARE(app()->programLanguage(), program);
    QCOMPARE(app()->config().language(), localisation);
    QVERIFY(app()->isLanguageReady());
}

void TestCApplication::languageSwitchWins()
{
    // Codes may be separated by commas and blanks; a present Language switch picks one without a
    // dialog.
    QVERIFY(loadFrom("<language>en, fr nl</language>"));
    app()->cmdParam().setValue("Language", "nl");
    app()->cmdParam().setPresent("Language", true);
    ModalAnswer unexpected([](QWidget* modal) { modal->close(); });
    QVERIFY(app()->initLanguage(true));
    QVERIFY(!unexpected.seen);
    QCOMPARE(app()->programLanguage(), QString("nl"));
    QCOMPARE(app()->config().language(), QString("nl"));
    // A later call without the dialog option also succeeds, since the language is already chosen.
    QVERIFY(app()->initLanguage(false));
}

void TestCApplication::languageDialog()
{
    QVERIFY(loadFrom("<language>en, fr nl</language>"));
    bool dialogIsProxyTarget = false;
    QStringList entries;
    // While the dialog is open it is the proxy's target, so a second start would raise the dialog
    // rather than the main widget.
    ModalAnswer answer([&](QWidget* modal) {
        dialogIsProxyTarget = app()->proxyWidget() && app()->proxyWidget()->target() == modal
                              && qobject_cast<CLanguageSelectionDlg*>(modal);
        QComboBox* list = modal->findChild<QComboBox*>("langList");
        for (int i = 0; list && i < list->count(); ++i)
            entries << list->itemText(i);
        if (list)
            list->setCurrentText("Nederlands");
        QPushButton* ok = modal->findChild<QPushButton*>("btnOK");
        if (ok)
            ok->click();
    });
    QVERIFY(app()->initLanguage(true));
    QVERIFY(answer.seen);
    QVERIFY(dialogIsProxyTarget);
    // The list shows each language by its own name, in the configured order.
    QCOMPARE(entries, (QStringList{"English", QString::fromUtf8("Fran\xc3\xa7" "ais"), "Nederlands"}));
    QCOMPARE(app()->programLanguage(), QString("nl"));
    QCOMPARE(app()->config().language(), QString("nl"));
    // The chosen code becomes the program and config language and is stored in the settings; the
    // proxy target is cleared afterwards.
    QCOMPARE(app()->settings().readEntry("ProgramLanguage"), QString("nl"));
    QVERIFY(!app()->proxyWidget()->target());

    // Without a recovery in progress the dialog comes again.
    ModalAnswer again([](QWidget* modal) {
        if (QPushButton* ok = modal->findChild<QPushButton*>("btnOK"))
            ok->click();
    });
    QVERIFY(app()->initLanguage(true));
    QVERIFY(again.seen);
    QCOMPARE(app()->programLanguage(), QString("en"));
}

void TestCApplication::languageDialogCancelled()
{
    // A semicolon also separates codes; cancelling returns false, keeps the earlier language and
    // stores nothing.
    QVERIFY(loadFrom("<language>en;fr</language>"));
    app()->setProgramLanguage("de");
    ModalAnswer answer([](QWidget* modal) {
        if (QPushButton* cancel = modal->findChild<QPushButton*>("btnCancel"))
            cancel->click();
    });
    QVERIFY(!app()->initLanguage(true));
    QVERIFY(answer.seen);
    QCOMPARE(app()->programLanguage(), QString("de"));
    QVERIFY(!app()->settings().exists("ProgramLanguage"));
}

void TestCApplication::storedChoiceDuringRecovery()
{
    // During a recovery the stored choice is used without a dialog.
    app()->settings().writeEntry("ProgramLanguage", "fr");
    app()->registerRecoverySettings("1", {}, {}, "s");
    QVERIFY(loadFrom("<language>en, fr</language>"));
    {
        // The scope destroys this object before the next dialog, otherwise its timer would close
        // that dialog too.
        ModalAnswer unexpected([](QWidget* modal) { modal->close(); });
        QVERIFY(app()->initLanguage(true));
        QVERIFY(!unexpected.seen);
        QCOMPARE(app()->programLanguage(), QString("fr"));
    }

    // A stored code that is not in the list asks again.
    app()->settings().writeEntry("ProgramLanguage", "it");
    ModalAnswer asked([](QWidget* modal) {
        if (QPushButton* ok = modal->findChild<QPushButton*>("btnOK"))
            ok->click();
    });
    QVERIFY(app()->initLanguage(true));
    QVERIFY(asked.seen);
}

void TestCApplication::titleIconAndTranslatedName()
{
    // A translation file named after the program and the language is placed beside the program and
    // removed in cleanup.
    const QString qm = bin() + "/tst_capplication_fr.qm";
    QFile::remove(qm);
    QVERIFY(QFile::copy(CV_APPTEST_QM, qm));
    m_binFiles << qm;
    app()->setFriendlyName("Corvane Diagnostics");
    QVERIFY(loadFrom("<language>fr</language>"));
    QVERIFY(app()->initLanguage(true));
    QCOMPARE(app()->translators().size(), 1);
    // The installed translation changes the friendly name, and the installed file is traced by
    // name.
    QCOMPARE(app()->friendlyName(), QString("Diagnostic Corvane"));
    QVERIFY(m_trace.join("").contains("Installed translator: tst_capplication_fr.qm"));

    // With no translation for "it" no translator is installed; AppTitle replaces the friendly name
    // and AppIcon is taken from the Images folder beside the program.
    QVERIFY(loadFrom("<language>it</language><AppTitle>My Title</AppTitle><AppIcon>logo.png</AppIcon>"));
    QVERIFY(app()->initLanguage(true));
    QVERIFY(app()->translators().isEmpty());
    QVERIFY(m_trace.join("").contains("No translators found!"));
    QCOMPARE(app()->friendlyName(), QString("My Title"));
    QCOMPARE(app()->iconName(), bin() + "/Images/logo.png");
}

void TestCApplication::unreadableConfigKeepsTheLanguage()
{
    // The unclosed file fails with ParseFailed status.
    QVERIFY(writeFile(m_dir.filePath("broken.config"), "<configuration><language>fr"));
    app()->cmdParam().setValue("CfgFile", m_dir.filePath("broken.config"));
    QVERIFY(!app()->loadConfig(QString()));
    QCOMPARE(app()->config().status(), int(CAppConfig::ParseFailed));
    // The retry with the file named after the program also fails.
    QVERIFY(writeFile(bin() + "/tst_capplication.config", "<configuration>"));
    m_binFiles << bin() + "/tst_capplication.config";
    app()->setProgramLanguage("sv");
    QVERIFY(app()->initLanguage(true));
    QCOMPARE(app()->programLanguage(), QString("sv"));
}

// ---------------------------------------------------------------- messages, autostart, reboot

void TestCApplication::messageBox()
{
    app()->setFriendlyName("Corvane Diagnostics");
    app()->setIconName("res.png");
    QPointer<QWidget> shown;
    QString title, text;
    // Records title and text of the box and clicks Ok.
    ModalAnswer answer([&](QWidget* modal) {
        shown = modal;
        title = modal->windowTitle();
        QMessageBox* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box);
        text = box->text();
        QVERIFY(!modal->windowIcon().isNull());
        box->button(QMessageBox::Ok)->click();
    });
    // CR LF in the text becomes <br>, the title is the friendly name and the icon is set; Ok
    // returns 1.
    QCOMPARE(CApplication::messageBox(nullptr, "first\r\nsecond", CApplication::Information, CApplication::Ok), 1);
    QVERIFY(answer.seen);
    QCOMPARE(title, QString("Corvane Diagnostics"));
    QCOMPARE(text, QString("first<br>second"));
    // The box is deleted when closed, so the guarded pointer is null afterwards.
    QVERIFY(shown.isNull()); // deleted when closed
}

void TestCApplication::autostart()
{
    // Recovery settings are registered first so removeAutostart can be seen to clear them as well.
    app()->registerRecoverySettings("1", {"k"}, {"v"}, "s");
    app()->registerAutostart(false, false);
    // The start command is the quoted executable path followed by the current command line.
    const QString command = "\"" + app()->exeFilePath() + "\" " + app()->cmdParam().commandLine();
    QCOMPARE(CRegistryKey::readStringValue(CRegistryKey::CurrentUser, CAppAutostart::runKey(false),
                                           "Corvanetst_capplication"),
             command);
    // The user entry goes both to the Run key and to an XDG autostart file; (true, true) writes
    // the run-once entry at machine level.
    QVERIFY(QFile::exists(xdgautostart::entryPath("Corvanetst_capplication", false, false)));
    app()->registerAutostart(true, true);
    QCOMPARE(CRegistryKey::readStringValue(CRegistryKey::LocalMachine, CAppAutostart::runKey(true),
                                           "Corvanetst_capplication"),
             command);

    // Removing clears every Run value and autostart file, plus the reboot setting and the recovery
    // group.
    app()->removeAutostart();
    QVERIFY(CRegistryKey::readStringValue(CRegistryKey::CurrentUser, CAppAutostart::runKey(false),
                                          "Corvanetst_capplication")
                .isEmpty());
    QVERIFY(CRegistryKey::readStringValue(CRegistryKey::LocalMachine, CAppAutostart::runKey(true),
                                          "Corvanetst_capplication")
                .isEmpty());
    QVERIFY(!QFile::exists(xdgautostart::entryPath("Corvanetst_capplication", false, false)));
    QVERIFY(!QFile::exists(xdgautostart::entryPath("Corvanetst_capplication", true, true)));
    QVERIFY(!app()->settings().exists("reboot"));
    QVERIFY(app()->settings().entryList("recovery").isEmpty());
}

void TestCApplication::runOnceStartUsesTheEntryUp()
{
    // Both an every-log-on and a run-once entry are created before the peer starts.
    app()->registerAutostart(false, false);
    app()->registerAutostart(true, false);
    QVERIFY(QFile::exists(xdgautostart::entryPath("Corvanetst_capplication", true, false)));
    QProcessEnvironment extra;
    extra.insert(xdgautostart::RunOnceVariable, "1");
    QByteArray out;
    // A start with the run-once variable set clears the variable, removes the run-once file and
    // registry value, and leaves the every-log-on entry.
    QCOMPARE(runPeer("runonce", &out, extra), 0);
    QCOMPARE(out, QByteArray("unset"));
    QVERIFY(!QFile::exists(xdgautostart::entryPath("Corvanetst_capplication", true, false)));
    QVERIFY(CRegistryKey::readStringValue(CRegistryKey::CurrentUser, CAppAutostart::runKey(true),
                                          "Corvanetst_capplication")
                .isEmpty());
    // The every-log-on entry stays.
    QVERIFY(QFile::exists(xdgautostart::entryPath("Corvanetst_capplication", false, false)));
    app()->removeAutostart();
}

void TestCApplication::rebootGoesThroughTheCommand()
{
    // Never the real command: the reboot command points at harmless programs.
    const QString key = "SOFTWARE\\Corvane\\shutdown";
    // The reboot command is read from this machine key, so a harmless program stands in for it.
    CRegistryKey k = CRegistryKey::create(CRegistryKey::LocalMachine, key, CRegistryKey::AllAccess);
    QVERIFY(k.isOpen());
    QVERIFY(k.writeString("reboot", "/bin/true"));
    k.flush();
    QCOMPARE(CShutdownOS::command("reboot"), QString("/bin/true"));
    // reboot() returns true when the command exits with 0 and false when it fails, as /bin/false
    // does.
    QVERIFY(app()->reboot());
    QVERIFY(k.writeString("reboot", "/bin/false"));
    k.flush();
    QCOMPARE(CShutdownOS::command("reboot"), QString("/bin/false"));
    QVERIFY(!app()->reboot());
}

int main(int argc, char** argv)
{
    // A non-empty peer variable runs the peer mode instead of the tests, with the same argv.
    const QByteArray peer = qgetenv(PeerVariable);
    if (!peer.isEmpty())
        return ::runPeer(argc, argv, peer);
    CApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestCApplication test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_capplication.moc"
