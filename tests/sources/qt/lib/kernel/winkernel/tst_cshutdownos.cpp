/*
 * Tests CShutdownOS by pointing its four configured commands (shutdown, reboot, logoff, initiate)
 * at a shell script that writes each argument it receives on its own line of a shared output file
 * and exits with a chosen code. Each test first stores the command lines through configure, which
 * also reads them back through CShutdownOS::command. It then calls the shutdown functions and
 * compares the return value and the recorded arguments. init deletes the output file and the OS
 * override before every test, so a missing file means no script ran. A trace sink catches failure
 * messages, and fake programs placed first on PATH catch any stray default command.
 */
#include "sources/qt/lib/kernel/settingsstore.h"
#include "sources/qt/lib/kernel/trace.h"
#include "sources/qt/lib/kernel/winkernel/cregistrykey.h"
#include "sources/qt/lib/kernel/winkernel/cshutdownos.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// Every command is pointed at a small script of the test before anything is
// called: no test ever runs the system's own shutdown commands.
class TestShutdownOS : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Path of the file each script overwrites with its arguments; set once in initTestCase and
    // removed before every test.
    QString m_out;

    // Writes an executable sh script called name in the temporary directory. It prints every
    // argument on its own line into m_out, replacing the file, then exits with exitCode. Returns
    // an empty path if the file cannot be opened.
    QString script(const QString& name, int exitCode)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return QString();
        // The loop's output is redirected as a whole, so one run leaves exactly its own argument
        // list. %1 and %2 are filled into this template only, never into name, so a '%2' in a
        // script name stays as it is.
        f.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1'\nexit %2\n")
                        .arg(m_out)
                        .arg(exitCode)
                        .toUtf8());
        f.close();
        // Owner execute permission lets a command line name the script directly as its program.
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }

    // Stores the four command lines under the shutdown key and checks that CShutdownOS::command
    // returns each one. QVERIFY and QCOMPARE only return from this helper, so every caller checks
    // QTest::currentTestFailed afterwards before it goes on.
    void configure(const QString& shutdown, const QString& reboot, const QString& logoff, const QString& initiate)
    {
        CRegistryKey key = CRegistryKey::create(CRegistryKey::LocalMachine, "SOFTWARE\\Corvane\\shutdown",
                                                CRegistryKey::AllAccess);
        QVERIFY(key.writeString("shutdown", shutdown));
        QVERIFY(key.writeString("reboot", reboot));
        QVERIFY(key.writeString("logoff", logoff));
        QVERIFY(key.writeString("initiate", initiate));
        QCOMPARE(CShutdownOS::command("reboot"), reboot);
        QCOMPARE(CShutdownOS::command("shutdown"), shutdown);
        QCOMPARE(CShutdownOS::command("logoff"), logoff);
        QCOMPARE(CShutdownOS::command("initiate"), initiate);
    }

    // Reads the recorded arguments, one per line; SkipEmptyParts drops the empty piece after the
    // final newline. A missing file yields {"<not run>"}, which tests compare against to show that
    // no script ran.
    QStringList output()
    {
        QFile f(m_out);
        if (!f.open(QIODevice::ReadOnly))
            return {"<not run>"};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_out = m_dir.filePath("out.txt");
        // Should a configured command ever be lost, the built-in defaults must
        // still reach nothing real: harmless stand-ins named like the system's
        // own commands come first on the search path.
        const QString fakes = m_dir.filePath("fakebin");
        QVERIFY(QDir().mkpath(fakes));
        for (const char* name : {"systemctl", "loginctl", "shutdown"}) {
            QFile f(fakes + '/' + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("#!/bin/sh\nexit 1\n");
            f.close();
            f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        // Prepending with a ':' separator makes these fakes found before any real command of the
        // same name.
        qputenv("PATH", (fakes + ':').toLocal8Bit() + qgetenv("PATH"));
    }

    void init()
    {
        // Removing the output and the OS override keeps each test's result independent of the test
        // before it.
        QFile::remove(m_out);
        qunsetenv("CV_OS_OVERRIDE");
    }

    void answersWhatTheCommandReported_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("result");
        QTest::newRow("success") << 0 << true;
        QTest::newRow("failure") << 1 << false;
    }
    void answersWhatTheCommandReported()
    {
        QFETCH(int, exitCode);
        QFETCH(bool, result);
        // One script serves all three commands, and the return value must follow its exit code for
        // each of them: 0 gives true, 1 gives false.
        const QString s = script("cmd.sh", exitCode);
        configure(s + " off", s + " restart", s + " logout %UID%", s + " %MODE% %MINUTES%");
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(CShutdownOS::shutdown(), result);
        // The script replaces the file on every run, so each compare sees only the last command's
        // arguments.
        QCOMPARE(output(), QStringList{"off"});
        QCOMPARE(CShutdownOS::reboot(), result);
        QCOMPARE(output(), QStringList{"restart"});
        QCOMPARE(CShutdownOS::logoff(), result);
        // Only the fixed first argument is checked; the rest comes from %UID%.
        QCOMPARE(output().value(0), QString("logout"));
    }

    // Without the right to shut down (no usable command) nothing happens.
    void missingCommandDoesNothing()
    {
        const QString s = script("cmd.sh", 0);
        const QString missing = m_dir.filePath("no-such-program");
        configure(missing, missing, missing, missing);
        if (QTest::currentTestFailed())
            return;
        // enableShutdownPrivilege answers false when the configured commands name a program that
        // does not exist.
        QVERIFY(!CShutdownOS::enableShutdownPrivilege());
        QVERIFY(!CShutdownOS::reboot());
        QVERIFY(!CShutdownOS::shutdown());
        QVERIFY(!CShutdownOS::logoff());
        QVERIFY(!CShutdownOS::initiateShutdown(30, "bye", true));
        QCOMPARE(output(), QStringList{"<not run>"});
        // A command line with an unbalanced quote must also fail without running anything, even
        // though the other three commands now name a working script.
        configure(s, s, s, "\"unbalanced");
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!CShutdownOS::initiateShutdown(30, "bye", false));
        QCOMPARE(output(), QStringList{"<not run>"});
    }

    // The message stays one argument, whatever it holds.
    void initiateShutdownArguments_data()
    {
        QTest::addColumn<int>("timeout");
        QTest::addColumn<bool>("reboot");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("reboot in 90 s") << 90 << true << "Installing step 2"
                                        << QStringList{"-r", "+2", "90", "Installing step 2"};
        // Shell separators and substitutions in the message must arrive as literal text inside the
        // one argument.
        QTest::newRow("halt now") << 0 << false << "x; rm -rf / $(id)"
                                  << QStringList{"-h", "+0", "0", "x; rm -rf / $(id)"};
        // Placeholder names inside the message are not replaced again.
        QTest::newRow("message naming placeholders") << 60 << false << "50% done, %UID% %SECONDS%% %MODE"
                                                     << QStringList{"-h", "+1", "60", "50% done, %UID% %SECONDS%% %MODE"};
    }
    void initiateShutdownArguments()
    {
        QFETCH(int, timeout);
        QFETCH(bool, reboot);
        QFETCH(QString, message);
        QFETCH(QStringList, arguments);
        const QString s = script("cmd.sh", 0);
        // %MODE% becomes -r for a reboot and -h otherwise. %MINUTES% is the timeout rounded up to
        // whole minutes: 90 s gives 2, 60 s gives 1 and 0 gives 0. %SECONDS% is the timeout as
        // given.
        configure(s, s, s, s + " %MODE% +%MINUTES% %SECONDS% %MESSAGE%");
        if (QTest::currentTestFailed())
            return;
        QVERIFY(CShutdownOS::initiateShutdown(timeout, message, reboot));
        QCOMPARE(output(), arguments);
    }

    // A failed command is traced with its program and exit code, even when
    // the program's path holds a marker of the message text.
    void failureIsTraced()
    {
        QStringList traced;
        // The sink collects each trace line. It is reset right after the call, so later traces do
        // not reach this local list.
        setTraceSink([&traced](const QByteArray& text) { traced << QString::fromLatin1(text); });
        // Exit code 3, plus a '%2' in the script's own path; the trace must show that path
        // unchanged.
        const QString s = script("cmd%2.sh", 3);
        configure(s + " off", s, s, s);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!CShutdownOS::shutdown());
        setTraceSink(TraceSink());
        QCOMPARE(traced.size(), 1);
        QVERIFY2(traced.first().contains("shutdown failed: " + s + " failed with exit code 3"),
                 qPrintable(traced.first()));
    }

    void initiateShutdownOnWindows9xWarns()
    {
        const QString s = script("cmd.sh", 0);
        configure(s, s, s, s + " %MODE%");
        if (QTest::currentTestFailed())
            return;
        // The override reports platform 1, version 4.10. ignoreMessage makes the test fail unless
        // the code warns that it expects platform ID 2. The call must still run the initiate
        // command, with -h.
        qputenv("CV_OS_OVERRIDE", "platform=1;major=4;minor=10");
        QTest::ignoreMessage(QtWarningMsg, "ASSERT: \"osv.platformID() == 2\" in cshutdownos.cpp");
        QVERIFY(CShutdownOS::initiateShutdown(10, "m", false));
        QCOMPARE(output(), QStringList{"-h"});
    }

    void defaultsWhenNothingIsConfigured()
    {
        // With the key deleted, command falls back to built-in systemctl lines and returns an
        // empty string for an unknown name.
        CRegistryKey::deleteKey(CRegistryKey::LocalMachine, "SOFTWARE\\Corvane\\shutdown");
        QCOMPARE(CShutdownOS::command("shutdown"), QString("systemctl poweroff"));
        QCOMPARE(CShutdownOS::command("reboot"), QString("systemctl reboot"));
        QCOMPARE(CShutdownOS::command("bogus"), QString());
    }
};

QTEST_GUILESS_MAIN(TestShutdownOS)
#include "tst_cshutdownos.moc"
