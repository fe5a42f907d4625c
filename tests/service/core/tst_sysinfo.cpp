// Reading system information reports: the Windows report walk, the Mac OS X
// property-list walk, the unique item names (also against the "name"
// property), and reports that are missing, malformed, not reports, too large
// or not regular files.

#include "service/core/csysinfo.h"

#include "sources/qt/lib/kernel/programvariant.h"

#include <QDomDocument>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

QString dataPath(const QString& name)
{
    return QStringLiteral(CV_SYSINFO_DATA "/") + name;
}

// The summary's list as request 14.1 sends it (the object name first, then
// the items in name order); empty when there is no summary.
QStringList summary(const CSysInfo& info)
{
    CPropertyObject* child = info.child("System Summary");
    return child ? child->config() : QStringList();
}

} // namespace

class TestSysInfo : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { setProgramVariant(ProgramVariant::HostService); }

    void reports_data();
    void reports();
    void childIsNamedCategory();
    void loadReplacesTree();
    void refusesSpecialFiles_data();
    void refusesSpecialFiles();
    void documentWalk();
};

void TestSysInfo::reports_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("available");   // dataAvailable (else failed)
    QTest::addColumn<QStringList>("items");

    QTest::newRow("windows report") << "report.nfo" << true
        << QStringList{ "name=System Summary",
                        "Locale=",
                        "OS Name=Microsoft Windows XP Professional",
                        "Processor=x86 Family 6 Model 13",
                        "Processor (1)=x86 Family 6 Model 14",
                        "Processor (2)=x86 Family 6 Model 15",
                        "System Type=X86-based PC & more",
                        "Version=5.1.2600 Service Pack 2 Build 2600" };
    // "name" is the object's name: the items keep their own fields and the
    // category keeps its name.
    QTest::newRow("item names collide with a property") << "collide.nfo" << true
        << QStringList{ "name=System Summary",
                        "OS Name=Linux",
                        "name (1)=first",
                        "name (1) (1)=second",
                        "name (2)=third" };
    QTest::newRow("mac profile") << "profile.plist" << true
        << QStringList{ "name=System Summary",
                        "cpu_type=PowerPC G5 (3.0)",
                        "dangling_key=",
                        "kernel_version=Darwin 8.11.1",
                        "machine_model=PowerMac7,3",
                        "machine_model (1)=software says otherwise",
                        "name (1)=collides with the object name",
                        "os_version=Mac OS X 10.4.11 (8S2167)" };
    QTest::newRow("mac profile, items of two machines") << "plist_two_items.plist" << true
        << QStringList{ "name=System Summary", "os_version=Mac OS X 10.4.11" };
    QTest::newRow("report without summary") << "empty_summary.nfo" << true << QStringList();
    QTest::newRow("missing file") << "no-such-report.nfo" << true << QStringList();
    QTest::newRow("malformed") << "malformed.nfo" << false << QStringList();
    QTest::newRow("not a report") << "notareport.xml" << false << QStringList();
}

void TestSysInfo::reports()
{
    QFETCH(QString, file);
    QFETCH(bool, available);
    QFETCH(QStringList, items);

    CSysInfo info;
    QSignalSpy ready(&info, &CSysInfo::dataAvailable);
    QSignalSpy failed(&info, &CSysInfo::failed);
    QVERIFY(info.load(dataPath(file)));
    QCOMPARE(ready.count(), available ? 1 : 0);
    QCOMPARE(failed.count(), available ? 0 : 1);
    QCOMPARE(info.errorString().isEmpty(), available);
    if (!available)
        QVERIFY(failed.at(0).at(0).toString().contains(file));
    QCOMPARE(summary(info), items);
    QCOMPARE(info.childNames(), items.isEmpty() ? QStringList() : QStringList{ "System Summary" });
    QVERIFY(!info.isCollecting());
}

void TestSysInfo::childIsNamedCategory()
{
    CSysInfo info;
    info.load(dataPath("collide.nfo"));
    CPropertyObject* child = info.child("System Summary");
    QVERIFY(child);
    QVERIFY(qobject_cast<CSysInfo*>(child));
    QCOMPARE(child->name(), QString("System Summary"));
    QCOMPARE(child->property("name").toString(), QString("System Summary"));
    QCOMPARE(child->property("name (1)").toString(), QString("first"));
}

// A later load clears the tree first, whatever it then reads.
void TestSysInfo::loadReplacesTree()
{
    CSysInfo info;
    info.load(dataPath("report.nfo"));
    QVERIFY(info.child("System Summary"));
    info.load(dataPath("malformed.nfo"));
    QVERIFY(!info.child("System Summary"));
    QVERIFY(info.propertyNames() == QStringList{ "name" });

    info.load(dataPath("report.nfo"));
    info.load(dataPath("collide.nfo"));
    QCOMPARE(info.child("System Summary")->dataFields().size(), 4);
}

// Never read from a FIFO (the read would block the event loop for good), a
// directory, or a file beyond the size bound.
void TestSysInfo::refusesSpecialFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("fifo") << "fifo" << "report.nfo";
    QTest::newRow("directory") << "directory" << "report.nfo";
    QTest::newRow("too large") << "large" << "report.nfo";
    // The message names the file as it is, markers and all.
    QTest::newRow("too large, markers in the name") << "large" << "report%1%2.nfo";
    // Nesting that would run a recursive parser off its stack is refused.
    QTest::newRow("nested too deeply") << "deep" << "report.nfo";
}

void TestSysInfo::refusesSpecialFiles()
{
    QFETCH(QString, kind);
    QFETCH(QString, fileName);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(fileName);
    if (kind == "fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == "directory") {
        QVERIFY(QDir(dir.path()).mkdir(fileName));
    } else if (kind == "deep") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<?xml version=\"1.0\"?><MSInfo>");
        file.write(QByteArray("<Category>").repeated(100000));
    } else {
        // A well-formed start, then (sparse) bytes beyond the bound.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<?xml version=\"1.0\"?><MSInfo>");
        QVERIFY(file.resize(CSysInfo::MaxReportSize + 1));
    }

    CSysInfo info;
    QSignalSpy ready(&info, &CSysInfo::dataAvailable);
    QSignalSpy failed(&info, &CSysInfo::failed);
    QVERIFY(!info.parseFile(path));
    QCOMPARE(ready.count(), 0);
    QCOMPARE(failed.count(), 1);
    QVERIFY2(failed.at(0).at(0).toString().startsWith(path + QLatin1Char(' ')),
             qPrintable(failed.at(0).at(0).toString()));
    QVERIFY(info.childNames().isEmpty());
}

void TestSysInfo::documentWalk()
{
    CSysInfo info;
    QSignalSpy ready(&info, &CSysInfo::dataAvailable);

    // An empty document is a report without categories.
    QVERIFY(info.parseDocument(QDomDocument()));
    QCOMPARE(ready.count(), 1);

    // Element names are compared exactly.
    QDomDocument lower;
    QVERIFY(lower.setContent(QByteArray("<msinfo><Category name='System Summary'>"
                                        "<data><Item>a</Item><Value>b</Value></data></Category></msinfo>")));
    QVERIFY(!info.parseDocument(lower));
    QCOMPARE(ready.count(), 1);

    // The item texts may be plain text nodes too.
    QDomDocument text;
    QVERIFY(text.setContent(QByteArray("<MSInfo><Category name='System Summary'>"
                                       "<data><Item>a</Item>b</data><data/></Category></MSInfo>")));
    QVERIFY(info.parseDocument(text));
    QCOMPARE(ready.count(), 2);
    QCOMPARE(summary(info), (QStringList{ "name=System Summary", "=", "a=b" }));

    // The node after "_dataType" is its name, never read as a key itself.
    QDomDocument keyAsName;
    QVERIFY(keyAsName.setContent(QByteArray("<plist><array><dict>"
                                            "<key>_dataType</key><key>_dataType</key>"
                                            "<string>SPHardwareDataType</string>"
                                            "<key>_detailLevel</key><integer>0</integer><key>_items</key>"
                                            "<array><dict><key>a</key><string>b</string></dict></array>"
                                            "</dict></array></plist>")));
    info.clear();
    QVERIFY(info.parseDocument(keyAsName));
    QCOMPARE(ready.count(), 3);
    QCOMPARE(summary(info), QStringList{ "name=System Summary" });
}

QTEST_GUILESS_MAIN(TestSysInfo)
#include "tst_sysinfo.moc"
