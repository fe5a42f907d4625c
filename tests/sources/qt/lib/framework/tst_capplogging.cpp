// What switching the application log on writes: the trace settings in the
// machine's registry and the trace file named after the program.
#include "sources/qt/lib/framework/capplogging.h"

#include "sources/qt/lib/kernel/trace.h"
#include "sources/qt/lib/kernel/winkernel/cregistrykey.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QtTest>

class TestCAppLogging : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanupTestCase();
    void createsKeysAndDefaultFilter();
    void keepsAnExistingFilter();
    void defaultPatternIsAnchoredAlternation_data();
    void defaultPatternIsAnchoredAlternation();
    void logFileNamedAfterProgram();
};

void TestCAppLogging::init()
{
    // Both keys under LocalMachine are deleted before each test, so each test starts as if no
    // settings had been written.
    CRegistryKey::deleteKey(CRegistryKey::LocalMachine, CAppLogging::filterKey());
    CRegistryKey::deleteKey(CRegistryKey::LocalMachine, CAppLogging::debugKey());
}

void TestCAppLogging::cleanupTestCase()
{
    // The log file opened by logFileNamedAfterProgram stays open until this point.
    closeTraceFile();
}

void TestCAppLogging::createsKeysAndDefaultFilter()
{
    QVERIFY(!CRegistryKey::keyExists(CRegistryKey::LocalMachine, CAppLogging::debugKey()));
    // The first call must create the debug key and also write the default exclude filter.
    CAppLogging::writeTraceSettings();
    CRegistryKey debug = CRegistryKey::open(CRegistryKey::LocalMachine, CAppLogging::debugKey(), CRegistryKey::Read);
    QVERIFY(debug.isOpen());
    // The timestamp flag must be stored as a DWORD with the value 1.
    QCOMPARE(debug.valueType("includeTimeStamp"), int(CRegistryKey::TypeDWORD));
    QCOMPARE(debug.readDWORD("includeTimeStamp"), quint32(1));
    QCOMPARE(CRegistryKey::readStringValue(CRegistryKey::LocalMachine, CAppLogging::filterKey(), "exclude"),
             CAppLogging::defaultExcludePattern());
    // Nothing goes to the user's hive.
    QVERIFY(!CRegistryKey::keyExists(CRegistryKey::CurrentUser, CAppLogging::debugKey()));
}

void TestCAppLogging::keepsAnExistingFilter()
{
    // The filter key is prepared with an include value and the timestamp flag with 0 before the
    // settings are written.
    QVERIFY(CRegistryKey::create(CRegistryKey::LocalMachine, CAppLogging::filterKey(), CRegistryKey::AllAccess)
                .writeString("include", ".*"));
    QVERIFY(CRegistryKey::writeNumberValue(CRegistryKey::LocalMachine, CAppLogging::debugKey(), "includeTimeStamp", 0));
    CAppLogging::writeTraceSettings();
    // The flag is forced back to 1, but the existing filter is left alone and no exclude value is
    // added.
    QCOMPARE(CRegistryKey::readNumberValue(CRegistryKey::LocalMachine, CAppLogging::debugKey(), "includeTimeStamp"),
             quint32(1));
    CRegistryKey filter = CRegistryKey::open(CRegistryKey::LocalMachine, CAppLogging::filterKey(), CRegistryKey::Read);
    QVERIFY(!filter.valueExists("exclude"));
}

void TestCAppLogging::defaultPatternIsAnchoredAlternation_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("excluded");
    QTest::newRow("service") << "CV740SRV" << true;
    QTest::newRow("usb") << "CV740USB" << true;
    QTest::newRow("kesto") << "KESTO" << true;
    QTest::newRow("server") << "DIAGSERVER" << true;
    QTest::newRow("telnet") << "CV740TELNET" << true;
    QTest::newRow("sysinfo") << "SYSINFO" << true;
    // Lowercase app is not excluded. KESTO2 and DIAGIMPL only share a prefix with excluded names,
    // so the match must cover the whole name.
    QTest::newRow("app") << "app" << false;
    QTest::newRow("prefix only") << "KESTO2" << false;
    QTest::newRow("diag window") << "DIAGIMPL" << false;
}

void TestCAppLogging::defaultPatternIsAnchoredAlternation()
{
    QFETCH(QString, source);
    QFETCH(bool, excluded);
    // QRegularExpression with default options is case-sensitive and matches anywhere in the text,
    // so any anchoring has to come from the pattern itself.
    const QRegularExpression re(CAppLogging::defaultExcludePattern());
    QVERIFY(re.isValid());
    QCOMPARE(re.match(source).hasMatch(), excluded);
}

void TestCAppLogging::logFileNamedAfterProgram()
{
    // The log name is the program name with .log appended.
    QCOMPARE(CAppLogging::logFileName("Tool"), QString("Tool.log"));
    CAppLogging::openLogFile("Tool");
    QVERIFY(traceFileOpen());
    // The file must be placed in the trace directory under that name and must exist on disk after
    // opening.
    QCOMPARE(traceFileName(), traceDirectory() + "/Tool.log");
    QVERIFY(QFileInfo(traceFileName()).isFile());
}

QTEST_GUILESS_MAIN(TestCAppLogging)
#include "tst_capplogging.moc"
