/*
 * Tests CPathMacros, a table that maps %NAME% macros to folders and expands them in text. The
 * values come from CV_WINDIR, CV_WINSYSDIR, TMPDIR and CV_OS_OVERRIDE, and from setProgramVariant,
 * which selects the diagnostics table or the larger host service table. The folder checks also use
 * XDG_DATA_HOME and XDG_CONFIG_HOME, which initTestCase requires to be set. cleanup undoes each
 * test's variables and variant, restoring TMPDIR to what it was at start.
 */
#include "sources/qt/lib/framework/cpathmacros.h"
#include "sources/qt/lib/kernel/programvariant.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QtTest>

class TestPathMacros : public QObject
{
    Q_OBJECT

    QString m_data;
    QString m_config;
    // Holds TMPDIR as found at start. If it is empty, cleanup removes TMPDIR rather than setting
    // it to an empty value.
    QByteArray m_tmpdir;

private slots:
    void initTestCase()
    {
        m_data = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"));
        m_config = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
        QVERIFY(!m_data.isEmpty());
        QVERIFY(!m_config.isEmpty());
        m_tmpdir = qgetenv("TMPDIR");
    }

    void cleanup()
    {
        qunsetenv("CV_WINDIR");
        qunsetenv("CV_WINSYSDIR");
        qunsetenv("CV_OS_OVERRIDE");
        setProgramVariant(ProgramVariant::Diagnostics);
        if (m_tmpdir.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_tmpdir);
    }

    // A trailing slash is dropped from CV_WINDIR unless the value is just "/". "%%WINDIR%" keeps
    // the first '%' as text and expands the rest. Unknown or lower-case macros stay as written,
    // and %WINDRIVE% expands to nothing.
    void expand_data()
    {
        QTest::addColumn<QByteArray>("windir");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expanded");
        QTest::newRow("windir and file") << QByteArray("/opt/win") << "%WINDIR%/system.ini" << "/opt/win/system.ini";
        QTest::newRow("trailing slash dropped") << QByteArray("/opt/win/") << "%WINDIR%/a" << "/opt/win/a";
        QTest::newRow("root directory") << QByteArray("/") << "%WINDIR%/boot.ini" << "/boot.ini";
        QTest::newRow("twice") << QByteArray("/w") << "%WINDIR%:%WINDIR%" << "/w:/w";
        QTest::newRow("unknown macro stays") << QByteArray("/w") << "%FOO%/x" << "%FOO%/x";
        QTest::newRow("doubled percent") << QByteArray("/w") << "%%WINDIR%" << "%/w";
        QTest::newRow("case-sensitive") << QByteArray("/w") << "%windir%/x" << "%windir%/x";
        QTest::newRow("no macro") << QByteArray("/w") << "plain/path" << "plain/path";
        QTest::newRow("drive is empty") << QByteArray("/w") << "%WINDRIVE%/x" << "/x";
        QTest::newRow("known and unknown") << QByteArray("/w") << "%WINDIR%/%FOO%" << "/w/%FOO%";
    }
    void expand()
    {
        QFETCH(QByteArray, windir);
        QFETCH(QString, text);
        QFETCH(QString, expanded);
        qputenv("CV_WINDIR", windir);
        CPathMacros macros;
        QCOMPARE(macros.expand(text), expanded);
    }

    void nestedAndBounded()
    {
        CPathMacros macros;
        macros.insert("%A%", "%B%/a");
        macros.insert("%B%", "%C%/b");
        macros.insert("%C%", "c");
        // Expansion repeats over its own result: %A% becomes %B%/a, then %C%/b/a, then c/b/a.
        QCOMPARE(macros.expand("%A%"), QString("c/b/a"));

        // A macro that holds itself twice would double at every pass.
        macros.insert("%D%", "%D%%D%" + QString(100, QLatin1Char('x')));
        const QString result = macros.expand("%D%");
        QVERIFY(result.size() <= CPathMacros::MaxExpandedLength);
        QVERIFY(result.contains("%D%"));

        // Ten passes at most.
        macros.insert("%E%", "e%E%");
        // Each pass turns %E% into e%E%, so the result holds ten e's before the macro that is
        // left.
        QCOMPARE(macros.expand("%E%"), QString(10, 'e') + "%E%");
    }

    void folders_data()
    {
        QTest::addColumn<QString>("macro");
        QTest::addColumn<QString>("relative"); // below XDG_DATA_HOME (d) or XDG_CONFIG_HOME (c)
        QTest::newRow("appdata") << "%APPDATA%" << "c:";
        QTest::newRow("local appdata") << "%LOCAL_APPDATA%" << "d:";
        QTest::newRow("programs") << "%PROGRAMS%" << "d:/applications";
        QTest::newRow("start menu") << "%STARTMENU%" << "d:/applications";
        QTest::newRow("startup") << "%STARTUP%" << "c:/autostart";
    }
    void folders()
    {
        QFETCH(QString, macro);
        QFETCH(QString, relative);
        // In the relative column, the "d:" or "c:" prefix picks the data or config home, and the
        // rest is appended: "d:/applications" gives XDG_DATA_HOME + "/applications".
        const QString base = relative.startsWith("d:") ? m_data : m_config;
        const QString path = base + relative.mid(2);
        CPathMacros macros;
        QCOMPARE(macros.value(macro), path);
    }

    void diagnosticsTable()
    {
        // The trailing slash is trimmed from the value, as with CV_WINDIR. The diagnostics table
        // has no %APP% or %TEMP%, so expand leaves "%APP%" as text.
        qputenv("CV_WINSYSDIR", "/sys/dir/");
        CPathMacros macros;
        QCOMPARE(macros.value("%WINSYSDIR%"), QString("/sys/dir"));
        QCOMPARE(macros.value("%PROGRAM_FILES%"), QString("/opt"));
        QCOMPARE(macros.value("%COMMON_APPDATA%"), QString("/var/lib"));
        QVERIFY(macros.contains("%DESKTOP%"));
        QVERIFY(!macros.contains("%COMMON_DESKTOP%")); // no Linux counterpart
        QVERIFY(!macros.contains("%APP%"));
        QVERIFY(!macros.contains("%TEMP%"));
        QCOMPARE(macros.expand("%APP%/x"), QString("%APP%/x"));
    }

    void hostServiceTable()
    {
        setProgramVariant(ProgramVariant::HostService);
        qputenv("TMPDIR", "/var/tmp/cv/");
        // The folders are created first because the host service stores a folder only when it
        // exists. %APP% is the application's directory, and TMPDIR loses its trailing slash.
        QDir(m_data).mkpath("applications");
        QDir(m_config).mkpath("autostart");
        CPathMacros macros;
        QCOMPARE(macros.value("%APP%"), QCoreApplication::applicationDirPath());
        QCOMPARE(macros.value("%TEMP%"), QString("/var/tmp/cv"));
        QCOMPARE(macros.expand("%APP%/cv740srv"), QCoreApplication::applicationDirPath() + "/cv740srv");
        QCOMPARE(macros.value("%PROGRAMS%"), m_data + "/applications");
        // Common folders when they exist, else the user's.
        const QString common = QFileInfo("/usr/share/applications").isDir() ? QString("/usr/share/applications")
                                                                             : m_data + "/applications";
        QCOMPARE(macros.value("%COMMON_PROGRAMS%"), common);
        // The desktop's common partner has no Linux folder: the user's.
        if (macros.contains("%DESKTOP%"))
            QCOMPARE(macros.value("%COMMON_DESKTOP%"), macros.value("%DESKTOP%"));

        // The Windows 9x family has no common folders.
        qputenv("CV_OS_OVERRIDE", "platform=1;major=4;minor=10");
        // reset() builds the table again, so the 9x override set just before takes effect, and the
        // common macros fall back to the user's folders.
        macros.reset();
        QCOMPARE(macros.value("%COMMON_PROGRAMS%"), m_data + "/applications");
        QCOMPARE(macros.value("%COMMON_STARTUP%"), m_config + "/autostart");
    }

    // The host service stores a folder only when it exists; the diagnostics
    // program takes any path the query knows.
    void missingFolders()
    {
        // The user's autostart folder is removed. The diagnostics table still returns its path,
        // while the host service table has neither %STARTUP% nor %COMMON_STARTUP%.
        QDir(m_config + "/autostart").removeRecursively();
        CPathMacros diagnostics;
        QCOMPARE(diagnostics.value("%STARTUP%"), m_config + "/autostart");
        setProgramVariant(ProgramVariant::HostService);
        CPathMacros host;
        QVERIFY(!host.contains("%STARTUP%"));
        QVERIFY(!host.contains("%COMMON_STARTUP%"));
    }
};

QTEST_GUILESS_MAIN(TestPathMacros)
#include "tst_cpathmacros.moc"
