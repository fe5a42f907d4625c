/*
 * Tests the XML configuration reader CAppConfig against files written into a temporary directory.
 * Each test writes a file, loads or opens it, then checks the status code, the typed readers, path
 * lookup and the expansion of tr("...") text. initTestCase installs one trace sink that appends
 * every trace line to m_trace. Before each test, init clears that list and resets the program
 * variant to Diagnostics, because case rules and translation differ between variants. kSample is
 * the shared document for the reader, localisation and translation tests.
 */
#include "sources/qt/lib/framework/cappconfig.h"
#include "sources/qt/lib/io/cmoduleversion.h"
#include "sources/qt/lib/kernel/programvariant.h"
#include "sources/qt/lib/kernel/trace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Succeeds only when the file opens for writing and the byte count written equals the input size.
// An empty array therefore succeeds with a zero-length file, which the "empty file" status row
// relies on.
bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// A translator that knows one text of the context "configuration".
class FakeTranslator : public QTranslator
{
public:
    // Answers only in the context "configuration" and returns a null string for anything else, so
    // QCoreApplication::translate treats the text as untranslated. Only the LF form of the
    // two-line text is known, so the CR LF case in applicationTranslators succeeds only if the
    // text is retried with LF.
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        if (QByteArray(context) == "configuration" && QByteArray(source) == "line one\nline two")
            return QStringLiteral("translated lines");
        if (QByteArray(context) == "configuration" && QByteArray(source) == "Cancel")
            return QStringLiteral("Abbrechen");
        return QString();
    }
    bool isEmpty() const override { return false; }
};

// Title holds a tr() text for readEntryTranslates, and BadNumber is present but not numeric. Two
// of the three Items carry a name attribute. The de section has one finished message, one
// unfinished message and one with no translation element; the NL section sits inside a group and
// is expected to be unreachable.
const QByteArray kSample = R"(<?xml version="1.0"?>
<configuration>
  <Title>tr("Cancel")</Title>
  <Plain>Hello</Plain>
  <Number>42</Number>
  <BadNumber>12abc</BadNumber>
  <Empty/>
  <RunOptions>
    <Scenarios xmlPath="scen/" default="first"/>
    <Item name="a">one</Item>
    <Item name="b">two</Item>
    <Item>three</Item>
  </RunOptions>
  <localization>
    <lang language="de">
      <message><source>Cancel</source><translation>Abbrechen</translation></message>
      <message><source>Open</source><translation type="unfinished">Oeffnen</translation></message>
      <message><source>Broken</source></message>
    </lang>
    <group>
      <lang language="NL">
        <!-- comments stop the search -->
        <message><source>Cancel</source><translation>Annuleren</translation></message>
      </lang>
    </group>
  </localization>
</configuration>
)";

} // namespace

class TestAppConfig : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Because the first and last lines are inspected after a load, the list must start empty in
    // every test, which init ensures.
    QStringList m_trace;

    // Every file a test touches lives under the temporary directory, so names passed here are
    // relative to it.
    QString path(const QString& name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The lambda captures this, so cleanupTestCase replaces the sink with an empty one before
        // the test object goes away.
        setTraceSink([this](const QByteArray& text) { m_trace << QString::fromLocal8Bit(text); });
    }
    void cleanupTestCase() { setTraceSink(TraceSink()); }
    void init()
    {
        m_trace.clear();
        // hostServiceVariant switches to HostService, and readers depends on the case-insensitive
        // lookup of Diagnostics, so the variant is reset for every test.
        setProgramVariant(ProgramVariant::Diagnostics);
    }

    // The first existing file of the search order, or the last candidate.
    void searchOrder_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<int>("status");
        // With no candidate present, load still returns true and reports status 1, and fileName
        // names the last candidate, app/prog.xml.
        QTest::newRow("none") << QStringList{} << "app/prog.xml" << 1;
        // The expected priority is res/prog.config, then app/prog.config, then app/prog.xml; the
        // first one present is read and gives status 2.
        QTest::newRow("resource config wins") << QStringList{"res/prog.config", "app/prog.config", "app/prog.xml"}
                                              << "res/prog.config" << 2;
        QTest::newRow("program config") << QStringList{"app/prog.config", "app/prog.xml"} << "app/prog.config" << 2;
        QTest::newRow("program xml") << QStringList{"app/prog.xml"} << "app/prog.xml" << 2;
    }
    void searchOrder()
    {
        QFETCH(QStringList, present);
        QFETCH(QString, chosen);
        QFETCH(int, status);
        // Both directories are removed and recreated so that files left by an earlier row cannot
        // change which candidate is found.
        QDir(path("app")).removeRecursively();
        QDir(path("res")).removeRecursively();
        QDir().mkpath(path("app"));
        QDir().mkpath(path("res"));
        for (const QString& p : present)
            QVERIFY(writeFile(path(p), "<configuration><Where>" + p.toUtf8() + "</Where></configuration>"));
        CAppConfig config;
        // From app/prog.bin the base name prog and the directory app are derived, and the
        // extension is dropped when the candidate names are built.
        QVERIFY(config.load(path("app/prog.bin"), path("res"), QString()));
        QCOMPARE(config.status(), status);
        QCOMPARE(config.fileName(), path(chosen));
        QCOMPARE(config.resourcePath(), path("res"));
        // When nothing was loaded, readEntry returns its default instead of a path.
        QCOMPARE(config.readEntry("Where", "default"), status == 2 ? chosen : QString("default"));
        // The first trace line records how the program path was split into full name, base name
        // and directory.
        QVERIFY(m_trace.first().contains("appFullName:" + path("app/prog.bin") + " ,appBaseName:prog ,appPath:"
                                         + path("app")));
        if (status == 1)
            QVERIFY(m_trace.last().contains("Look for config file: " + path(chosen) + " - NOT FOUND"));
        else
            QVERIFY(m_trace.last().contains("Open config file: " + path(chosen)));
    }

    void status_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("result");
        // The root element must be named configuration, compared without regard to case, and may
        // follow an XML declaration and comments.
        QTest::newRow("loaded") << QByteArray("<configuration/>") << 2 << true;
        QTest::newRow("root in other case") << QByteArray("<Configuration><a>1</a></Configuration>") << 2 << true;
        QTest::newRow("root after comment") << QByteArray("<?xml version='1.0'?><!-- c --><configuration/>") << 2
                                            << true;
        // A wrong root gives status 5 and a parse failure gives status 4; in both cases open
        // returns false.
        QTest::newRow("other root") << QByteArray("<settings/>") << 5 << false;
        QTest::newRow("truncated") << QByteArray("<configuration>\n<a>\n<b>") << 4 << false;
        QTest::newRow("empty file") << QByteArray() << 4 << false;
        QTest::newRow("binary") << QByteArray("\x00\x01\x02", 3) << 4 << false;
        // Too deep for the tree to be built: refused instead of overflowing the stack.
        QByteArray deep("<configuration>\n<a>\n");
        // The 100000 unclosed <a> elements start on the third line, so the reported error line is
        // at least 3.
        for (int i = 0; i < 100000; ++i)
            deep += "<a>";
        QTest::newRow("nested too deeply") << deep + "</configuration>" << 4 << false;
    }
    void status()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, status);
        QFETCH(bool, result);
        QVERIFY(writeFile(path("s.xml"), content));
        CAppConfig config;
        QCOMPARE(config.status(), 0);
        QCOMPARE(config.errorMessage(), QString("?"));
        QCOMPARE(config.errorLine(), 0);
        QCOMPARE(config.open(path("s.xml"), QString()), result);
        QCOMPARE(config.status(), status);
        // A parse failure must replace the placeholder "?" with a real message.
        if (status == 4) {
            QVERIFY(config.errorMessage() != "?");
            QVERIFY(!config.errorMessage().isEmpty());
            // Only inputs that start like XML are expected to report a line; the empty and binary
            // rows are not checked.
            if (!content.isEmpty() && content.at(0) == '<')
                QVERIFY(config.errorLine() >= 3);
        }
        QCOMPARE(config.root().isNull(), !result);
        // Only the other-case root row has an <a> child with text 1. The truncated row contains
        // <a> but fails to parse, so it gets the default too.
        QCOMPARE(config.readEntry("a", "def"), result && content.contains("<a>") ? QString("1") : QString("def"));
    }

    // A file that cannot be read as a regular file gives status 3 at once.
    void unreadable_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("directory") << "directory";
        QTest::newRow("fifo") << "fifo";
        QTest::newRow("too large") << "large";
    }
    void unreadable()
    {
        QFETCH(QString, kind);
        const QString p = path("unreadable-" + kind);
        if (kind == "directory") {
            QVERIFY(QDir().mkpath(p));
        } else if (kind == "fifo") {
            // mkfifo needs POSIX. Reading a FIFO with no writer would wait, so this row passes
            // only if open refuses the file before reading it.
            QVERIFY(mkfifo(QFile::encodeName(p).constData(), 0600) == 0);
        } else {
            QFile f(p);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The file is one byte over the limit; resize sets the length without writing any
            // content.
            QVERIFY(f.resize(CAppConfig::MaxFileSize + 1));
        }
        CAppConfig config;
        QVERIFY(!config.open(p, QString()));
        QCOMPARE(config.status(), 3);
    }

    void readers()
    {
        QVERIFY(writeFile(path("r.xml"), kSample));
        CAppConfig config;
        QVERIFY(config.open(path("r.xml"), QString()));
        QCOMPARE(config.readEntry("Plain", "def"), QString("Hello"));
        QCOMPARE(config.readEntry("plain", "def"), QString("Hello")); // the diagnostics program ignores case
        QCOMPARE(config.readEntry("Missing", "def"), QString("def"));
        // A present but empty element counts as found and yields an empty string, not the default.
        QCOMPARE(config.readEntry("Empty", "def"), QString());
        QCOMPARE(config.readNumEntry("Number", 7), 42);
        // A present entry that is not a number yields 0, not the default 7; only a missing entry
        // gives the default.
        QCOMPARE(config.readNumEntry("BadNumber", 7), 0);
        QCOMPARE(config.readNumEntry("Missing", 7), 7);
        QCOMPARE(config.readAttribute("RunOptions/Scenarios", "xmlPath", "def"), QString("scen/"));
        QCOMPARE(config.readAttribute("RunOptions/Scenarios", "nothing", "def"), QString("def"));
        QCOMPARE(config.readAttribute("Nothing", "x", "def"), QString("def"));
        // Every matching Item contributes its text, including the unnamed third one.
        QCOMPARE(config.readListEntry("RunOptions/Item", "def"), (QStringList{"one", "two", "three"}));
        QCOMPARE(config.readListEntry("RunOptions/None", "def"), QStringList{"def"});
        // Only elements that carry the attribute contribute, so the unnamed third Item is skipped.
        QCOMPARE(config.readAttributeList("RunOptions/Item", "name", "def"), (QStringList{"a", "b"}));
        QCOMPARE(config.readAttributeList("RunOptions/Item", "other", "def"), QStringList{"def"});
        QVERIFY(config.exists("RunOptions/Item"));
        QVERIFY(!config.exists("RunOptions/None"));
        QVERIFY(!config.exists(""));
        QVERIFY(config.element("Plain").isElement());
        QVERIFY(config.element("None").isNull());
        // A null parent means the root's direct children are searched, without regard to case; the
        // node keeps its stored spelling RunOptions.
        QCOMPARE(config.findChild(QDomNode(), "RUNOPTIONS").nodeName(), QString("RunOptions"));
        QVERIFY(config.findChild(QDomNode(), "Item").isNull()); // children only
        const QDomNode run = config.findChild(QDomNode(), "RunOptions");
        QCOMPARE(config.childElement("scenarios", run).attribute("default"), QString("first"));
        // Paths are resolved relative to the given node, and the first of the three Items is
        // returned.
        QCOMPARE(config.readEntry("Item", "def", run), QString("one"));
        QCOMPARE(config.nodes("Item", run).size(), 3);

        const QDomElement plain = config.childElement("Plain");
        QCOMPARE(CAppConfig::elementText(plain, "def"), QString("Hello"));
        // Unlike readEntry, elementText treats an empty element as missing and returns the
        // default.
        QCOMPARE(CAppConfig::elementText(config.childElement("Empty"), "def"), QString("def"));
        QCOMPARE(CAppConfig::elementAttribute(config.childElement("RunOptions"), "x", "def"), QString("def"));
        QCOMPARE(CAppConfig::readEntryBelow(run, "Item", "def"), QString("one"));
    }

    void withoutFileEveryReaderGivesItsDefault()
    {
        CAppConfig config;
        // prog has no extension, so the .xml candidate is prog.xml in the same directory.
        QVERIFY(config.load(path("nowhere/prog"), path("nowhere/res"), QString()));
        QCOMPARE(config.status(), 1);
        QCOMPARE(config.fileName(), path("nowhere/prog.xml"));
        QCOMPARE(config.readEntry("a", "d"), QString("d"));
        QCOMPARE(config.readNumEntry("a", 3), 3);
        QCOMPARE(config.readAttribute("a", "b", "d"), QString("d"));
        QCOMPARE(config.readListEntry("a", "d"), QStringList{"d"});
        QVERIFY(!config.exists("a"));
        // No document exists at all, so even the root path gives a null node.
        QVERIFY(config.node("/configuration").isNull());
    }

    void localisation_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("result");
        // The language code is compared without regard to case, so DE finds the de section.
        QTest::newRow("finished") << "de" << "tr(\"Cancel\")" << "Abbrechen";
        QTest::newRow("language in other case") << "DE" << "tr(\"Cancel\")" << "Abbrechen";
        // Messages with an unfinished translation, or with no translation element at all, yield
        // their source text.
        QTest::newRow("unfinished") << "de" << "tr(\"Open\")" << "Open";
        QTest::newRow("no translation element") << "de" << "tr(\"Broken\")" << "Broken";
        QTest::newRow("not in the section") << "de" << "tr(\"Close\")" << "Close";
        QTest::newRow("nested section, comment first") << "nl" << "tr(\"Cancel\")" << "Cancel";
        QTest::newRow("no such language") << "fr" << "tr(\"Cancel\")" << "Cancel";
        QTest::newRow("plain text") << "de" << "Cancel" << "Cancel";
        // Only the form tr("...") is translated.
        QTest::newRow("without quotes") << "de" << "tr(Cancel)" << "tr(Cancel)";
        QTest::newRow("short") << "de" << "tr(" << "tr(";
        QTest::newRow("shorter") << "de" << "tr(\")" << "tr(\")";
        QTest::newRow("open quote") << "de" << "tr(\"Cancel" << "tr(\"Cancel";
        QTest::newRow("apostrophes") << "de" << "tr('Cancel')" << "tr('Cancel')";
        // Empty text between the quotes yields an empty string, not the original.
        QTest::newRow("empty inner") << "de" << "tr(\"\")" << "";
    }
    void localisation()
    {
        QFETCH(QString, language);
        QFETCH(QString, text);
        QFETCH(QString, result);
        QVERIFY(writeFile(path("l.xml"), kSample));
        CAppConfig config;
        QVERIFY(config.open(path("l.xml"), language));
        QCOMPARE(config.language(), language);
        QVERIFY(config.localisation().isNull()); // open chooses none
        // Translation from the file only works once a section has been chosen here.
        config.setLanguage(language);
        QCOMPARE(config.translate(text), result);
    }

    void readEntryTranslates()
    {
        QVERIFY(writeFile(path("t.xml"), kSample));
        CAppConfig config;
        QVERIFY(config.open(path("t.xml"), QString()));
        // Without a language, the tr() wrapper is still stripped and the inner text is returned.
        QCOMPARE(config.readEntry("Title", "d"), QString("Cancel"));
        config.setLanguage("de");
        QCOMPARE(config.readEntry("Title", "d"), QString("Abbrechen"));
        // readListEntry expands tr() entries the same way as readEntry.
        QCOMPARE(config.readListEntry("Title", "d"), QStringList{"Abbrechen"});
        // An empty language drops the chosen section, and entries fall back to their inner text.
        config.setLanguage(QString());
        QVERIFY(config.localisation().isNull());
        QCOMPARE(config.readEntry("Title", "d"), QString("Cancel"));
    }

    void applicationTranslators()
    {
        FakeTranslator translator;
        QCoreApplication::installTranslator(&translator);
        CAppConfig config;
        // No file is loaded and no language is set, so this result comes from the installed
        // application translator.
        QCOMPARE(config.translate("tr(\"Cancel\")"), QString("Abbrechen"));
        // CR LF pairs are tried again as LF.
        QCOMPARE(config.translate("tr(\"line one\r\nline two\")"), QString("translated lines"));
        // No translator knows either form, so the text comes back with CR LF replaced by LF.
        QCOMPARE(config.translate("tr(\"one\r\ntwo\")"), QString("one\ntwo"));
        QCOMPARE(config.translate("tr(\"Unknown\")"), QString("Unknown"));
        // The translator is a local object, so it must be uninstalled before it is destroyed.
        QCoreApplication::removeTranslator(&translator);
    }

    // The host service: root element by name, exact path rules, no translation.
    void hostServiceVariant()
    {
        setProgramVariant(ProgramVariant::HostService);
        QVERIFY(writeFile(path("h.xml"), "<service><Device hwid='X'>tr(\"Cancel\")</Device></service>"));
        CAppConfig config;
        // The third argument names the expected root element; a service file checked against
        // configuration gives status 5.
        QVERIFY(!config.open(path("h.xml"), QString(), "configuration"));
        QCOMPARE(config.status(), 5);
        QVERIFY(config.open(path("h.xml"), QString(), "service"));
        QCOMPARE(config.status(), 2);
        // In this variant path lookups respect case, so device does not match Device.
        QVERIFY(!config.node("Device[@hwid='X']").isNull());
        QVERIFY(config.node("device[@hwid='X']").isNull());
        // findChild still ignores case here.
        QVERIFY(!config.findChild(QDomNode(), "device").isNull());
        // Entries are returned raw, with the tr() wrapper left in place.
        QCOMPARE(config.readEntry("Device", "d"), QString("tr(\"Cancel\")"));
    }

    // This test program carries the build's version record (default numbers).
    void buildVersion()
    {
        QCOMPARE(CModuleVersion().versionText(), QString(CV_BUILD_VERSION_TEXT));
    }
};

// A QCoreApplication exists for the run, which installTranslator and QCoreApplication::translate
// need.
QTEST_GUILESS_MAIN(TestAppConfig)
#include "tst_cappconfig.moc"
