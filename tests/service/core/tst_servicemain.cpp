/*
 * Checks the entry-point helpers of the service against CCv740Service. It covers parseCommandLine,
 * which writes the isService, outputFile and configFile properties of a core, and helpRequested,
 * defaultConfigFile and programFilePath. It also covers ServiceCtrlHandler with a core registered
 * through setSystemCore. The data-driven cases pass their argument lists through Argv, which
 * builds the argc/argv pair a C main() receives. initTestCase selects the HostService program
 * variant before any case runs.
 */
#include "service/core/ccv740service.h"
#include "service/core/servicemain.h"
#include "sources/qt/lib/kernel/programvariant.h"

#include <QtTest>

#include <memory>
#include <vector>

namespace {

// "cv740srv" and the arguments as a main() would get them.
class Argv
{
public:
    // All strings are stored first, and pointers are taken only in the second loop, once m_storage
    // is complete. The trailing nullptr matches argv[argc] of a real main().
    explicit Argv(const QStringList& args)
    {
        m_storage.push_back("cv740srv");
        for (const QString& a : args)
            m_storage.push_back(a.toLocal8Bit());
        for (QByteArray& a : m_storage)
            m_argv.push_back(a.data());
        m_argv.push_back(nullptr);
    }
    // Counts the program name but not the closing nullptr: {"-config", "my.config"} gives 3.
    int count() const { return int(m_storage.size()); }
    char** data() { return m_argv.data(); }

private:
    std::vector<QByteArray> m_storage;
    std::vector<char*> m_argv;
};

} // namespace

class tst_ServiceMain : public QObject
{
    Q_OBJECT

private slots:
    // Set once for the whole run, before any service code is used.
    void initTestCase() { setProgramVariant(ProgramVariant::HostService); }

    void commandLine_data();
    void commandLine();
    void helpOption_data();
    void helpOption();
    void defaultConfigurationFile_data();
    void defaultConfigurationFile();
    void programFileIsAbsolute();
    void stopControlReachesOnlyALivingCore();
};

void tst_ServiceMain::commandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("service");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("config");

    QTest::newRow("none") << QStringList() << true << false << "" << "default.config";
    QTest::newRow("service") << QStringList{"-service"} << true << true << "" << "default.config";
    QTest::newRow("config") << QStringList{"-config", "my.config"} << true << false << "" << "my.config";
    // A missing value makes the parse fail and leaves configFile at its preset value.
    QTest::newRow("config without value") << QStringList{"-config"} << false << false << "" << "default.config";
    // Rejected, yet isService is already true: options before the faulty one keep their effect.
    QTest::newRow("output without value") << QStringList{"-service", "-output"} << false << true << ""
                                          << "default.config";
    // -output takes the next argument as its value even when it looks like an option, so
    // outputFile becomes "-config" while configFile still ends as file.xml.
    QTest::newRow("output then config")
        << QStringList{"-output", "-config", "file.xml"} << true << false << "-config" << "file.xml";
    // Options match only in their exact spelling; the unknown ones here do not make the parse
    // fail.
    QTest::newRow("options are exact")
        << QStringList{"-Service", "--config", "x", "-SERVICE"} << true << false << "" << "default.config";
    QTest::newRow("all") << QStringList{"-config", "a.config", "-service", "-output", "trace.log"} << true
                         << true << "trace.log" << "a.config";
}

void tst_ServiceMain::commandLine()
{
    QFETCH(QStringList, args);
    QFETCH(bool, accepted);
    QFETCH(bool, service);
    QFETCH(QString, output);
    QFETCH(QString, config);

    CCv740Service core;
    // Every row starts from the same preset properties, so the expected values do not depend on
    // the defaults of CCv740Service.
    core.setProperty("isService", 0);
    core.setProperty("outputFile", QString());
    core.setProperty("configFile", QStringLiteral("default.config"));

    Argv argv(args);
    // The result is compared as well as the properties, which a failed parse may already have
    // partly changed.
    QCOMPARE(parseCommandLine(&core, argv.count(), argv.data()), accepted);
    QCOMPARE(core.property("isService").toBool(), service);
    QCOMPARE(core.property("outputFile").toString(), output);
    QCOMPARE(core.property("configFile").toString(), config);
}

// "-h" and "--help" ask for the usage wherever an option may stand; as the
// value of "-config" or "-output" they are a file name.
void tst_ServiceMain::helpOption_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("help");
    QTest::newRow("none") << QStringList() << false;
    QTest::newRow("-h") << QStringList{"-h"} << true;
    QTest::newRow("--help") << QStringList{"--help"} << true;
    QTest::newRow("after other options") << QStringList{"-service", "-config", "a.config", "-h"} << true;
    QTest::newRow("value of -config") << QStringList{"-config", "-h"} << false;
    QTest::newRow("value of -output") << QStringList{"-output", "--help"} << false;
    // Here -h is read as a file name, as file.xml is in the "output then config" row of
    // commandLine, so no help is asked for.
    QTest::newRow("value of -config taken as -output's value")
        << QStringList{"-output", "-config", "-h"} << false;
    // Near spellings such as -hx or -H are not help requests.
    QTest::newRow("exact texts only") << QStringList{"-H", "-help", "--HELP", "-hx"} << false;
}

void tst_ServiceMain::helpOption()
{
    QFETCH(QStringList, args);
    QFETCH(bool, help);
    Argv argv(args);
    QCOMPARE(helpRequested(argv.count(), argv.data()), help);
}

void tst_ServiceMain::defaultConfigurationFile_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("config");
    // The part after the last dot of the file name gives way to .config, or .config is appended
    // when there is none: cv740srv becomes cv740srv.config and x.exe becomes x.config.
    QTest::newRow("linux program") << "/opt/cv740/cv740srv" << "/opt/cv740/cv740srv.config";
    QTest::newRow("windows program") << "/opt/cv740/x.exe" << "/opt/cv740/x.config";
    // Dots in directory names are left alone, and only the last suffix of x.y.bin is replaced.
    QTest::newRow("dotted name") << "/a/b.c/x.y.bin" << "/a/b.c/x.y.config";
}

void tst_ServiceMain::defaultConfigurationFile()
{
    QFETCH(QString, program);
    QFETCH(QString, config);
    QCOMPARE(defaultConfigFile(program), config);
}

void tst_ServiceMain::programFileIsAbsolute()
{
    // A relative path is resolved against the current directory.
    const QString relative = programFilePath("./bin/cv740srv");
    QVERIFY(QFileInfo(relative).isAbsolute());
    QCOMPARE(relative, QDir::current().absoluteFilePath(QStringLiteral("bin/cv740srv")));
    // A bare name (found through PATH) is the running executable.
    const QString bare = programFilePath("cv740srv");
    // The expected value comes from /proc/self/exe, so this check holds only on Linux.
    QCOMPARE(bare, QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget());
}

void tst_ServiceMain::stopControlReachesOnlyALivingCore()
{
    auto core = std::make_unique<CCv740Service>();
    // Registers the core so the control handler can reach it.
    setSystemCore(core.get());
    // Control 1 sets the flag that stopRequested then reports.
    ServiceCtrlHandler(1);   // stop
    QVERIFY(core->stopRequested());

    // Once the body has ended and the core is gone, controls are ignored.
    setSystemCore(nullptr);
    // The core is unregistered before it is destroyed, so the handler never meets a pointer to a
    // deleted object.
    core.reset();
    // These controls and stopSystemCore must each do nothing while no core is registered.
    ServiceCtrlHandler(1);
    ServiceCtrlHandler(5);
    ServiceCtrlHandler(4);
    stopSystemCore();
    QVERIFY(!systemCore());
}

QTEST_GUILESS_MAIN(tst_ServiceMain)
#include "tst_servicemain.moc"
