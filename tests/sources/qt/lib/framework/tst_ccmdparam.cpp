/*
 * Tests the command-line parser CCmdParam against built argument vectors. Each test builds
 * argc/argv with Args and constructs the parser. Most tests then register the program's slash
 * switches through addProgramSwitches and call parse. They then check values, presence flags, the
 * echoed command line, the HTML and plain usage texts and the trace output. The handlers installed
 * in initTestCase gather shown messages and trace text into m_messages and m_debug, and init
 * empties both before every test. The parser brings its own six switches (-c:, -e, -h, -l:, -log,
 * -s:), as records() counts with none added.
 */
#include "sources/qt/lib/framework/ccmdparam.h"
#include "sources/qt/lib/kernel/trace.h"

#include <QtTest>

#include <vector>

namespace {

// argc/argv for a command line; the strings live as long as the object.
struct Args
{
    // The program path goes first so that argv[0] is a fixed path, whose file and base names
    // records() checks. The pointers are taken only after storage has stopped growing, so no later
    // push_back can reallocate the vector under them.
    explicit Args(const QStringList& list)
    {
        storage.push_back("/opt/cv/diagnostics.bin");
        for (const QString& s : list)
            storage.push_back(s.toLocal8Bit());
        for (QByteArray& b : storage)
            pointers.push_back(b.data());
        // The closing null follows the C rule that argv[argc] is null. It is not counted:
        // Args({"-e"}) gives argc 2 and three pointers.
        pointers.push_back(nullptr);
        argc = int(storage.size());
    }
    std::vector<QByteArray> storage;
    std::vector<char*> pointers;
    int argc = 0;
    // The pointers point into storage, so they are valid only while this Args lives and is left
    // unchanged.
    char** argv() { return pointers.data(); }
};

// Where "-log" writes for the program of Args: its log file in the user's
// private log folder.
QString logFile()
{
    // This is the default that the parser registers for "-log" (key Log2File). The "default kept"
    // row and the usage rows expect it.
    return traceDirectory() + QStringLiteral("/diagnostics.log");
}

// The diagnostics program's own switches.
void addProgramSwitches(CCmdParam& p)
{
    // A switch ending in ':' takes the text after it as its value, while the others are plain
    // flags. The third argument is the key that values are looked up by, and 0 sets neither
    // Mandatory nor Hidden.
    p.addParam("/icon", "Start application only systray icon mode", "systrayIconMode", 0);
    p.addParam("/mi", "Disable single instance", "multipleInstances", 0);
    p.addParam("/host:", "Connect to host ip address", "host", 0);
    p.addParam("/port:", "Connect to port", "port", 0);
    p.addParam("/view:", "View a dump file", "viewfile", 0);
}

} // namespace

class TestCmdParam : public QObject
{
    Q_OBJECT

    QStringList m_messages;
    // Holds trace text from the trace sink, while m_messages holds the HTML that the parser shows,
    // such as the help text and the mandatory-flag errors.
    QStringList m_debug;

private slots:
    void initTestCase()
    {
        // Both handlers capture this, which is why cleanupTestCase swaps in empty handlers before
        // the test object goes away.
        CCmdParam::setMessageHandler([this](const QString& html) { m_messages << html; });
        setTraceSink([this](const QByteArray& text) { m_debug << QString::fromLocal8Bit(text); });
    }
    void cleanupTestCase()
    {
        CCmdParam::setMessageHandler(CCmdParam::MessageHandler());
        setTraceSink(TraceSink());
    }
    void init()
    {
        // Clears both lists so that checks such as m_messages.isEmpty() or m_debug.last() see only
        // the current row's output.
        m_messages.clear();
        m_debug.clear();
    }

    void parsing_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("set");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("commandLine");

        // Switch names match in any case ("-C:" hits "-c:"). The value is split off at the first
        // colon only, so the drive colon stays in it. The echo quotes the value.
        QTest::newRow("value after the first colon") << QStringList{"-C:D:\\my.config"} << "CfgFile" << true
                                                     << "D:\\my.config" << "-C:\"D:\\my.config\" ";
        // A value switch with nothing after its colon counts as not set, and the key keeps its
        // empty value.
        QTest::newRow("switch alone leaves no value") << QStringList{"-c:"} << "CfgFile" << false << ""
                                                      << "-c: ";
        // A plain flag that is present stores "1" as its value.
        QTest::newRow("switch without value") << QStringList{"-LOG"} << "Log2File" << true << "1" << "-LOG ";
        // With no arguments the key keeps its registered default, isSet stays false and the echoed
        // command line is empty.
        QTest::newRow("default kept") << QStringList{} << "Log2File" << false << logFile() << "";
        QTest::newRow("language") << QStringList{"-l:nl"} << "language" << true << "nl" << "-l:\"nl\" ";
        QTest::newRow("value ending in a colon") << QStringList{"-s:a:"} << "scenario" << true << "a:"
                                                 << "-s:\"a:\" ";
        QTest::newRow("program switch") << QStringList{"/host:10.0.0.1", "x=1"} << "host" << true << "10.0.0.1"
                                        << "/host:\"10.0.0.1\" x=\"1\" ";
        // "/mix" does not match "/mi" by prefix. It falls through as an unmatched word and is
        // echoed as name="" like a data field, as the "no equals" row of dataFields shows.
        QTest::newRow("exact match only") << QStringList{"/mix"} << "multipleInstances" << false << ""
                                          << "/mix=\"\" ";
        // A repeated switch is echoed each time in order, and the later value replaces the earlier
        // one.
        QTest::newRow("last one wins") << QStringList{"/port:1", "/PORT:2"} << "port" << true << "2"
                                       << "/port:\"1\" /PORT:\"2\" ";
        QTest::newRow("expert") << QStringList{"-e"} << "ExpertMode" << true << "1" << "-e ";
    }
    void parsing()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, key);
        QFETCH(bool, set);
        QFETCH(QString, value);
        QFETCH(QString, commandLine);
        Args a(args);
        CCmdParam p(a.argc, a.argv());
        addProgramSwitches(p);
        // parse must succeed on every row and show no message, which the last check confirms.
        QVERIFY(p.parse(false));
        QCOMPARE(p.isSet(key), set);
        QCOMPARE(p.value(key), value);
        QCOMPARE(p.commandLine(), commandLine);
        QVERIFY(m_messages.isEmpty());
    }

    // Arguments that match no switch are read as key=value data fields. Only a single '=' with a
    // non-empty key and a non-empty value yields a field, yet every form is echoed as
    // name="value", split at the first '='.
    void dataFields_data()
    {
        QTest::addColumn<QString>("arg");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("echo");
        QTest::newRow("key=value") << "lang=fr" << "lang" << "fr" << "lang=\"fr\" ";
        QTest::newRow("two equals") << "a=b=c" << "" << "" << "a=\"b=c\" ";
        QTest::newRow("no value") << "x=" << "" << "" << "x=\"\" ";
        QTest::newRow("no equals") << "plain" << "" << "" << "plain=\"\" ";
        QTest::newRow("no key") << "=v" << "" << "" << "=\"v\" ";
    }
    void dataFields()
    {
        QFETCH(QString, arg);
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, echo);
        Args a({arg});
        CCmdParam p(a.argc, a.argv());
        QVERIFY(p.parse());
        // The expected field count follows from the row: an empty field column means no field was
        // stored.
        QCOMPARE(p.dataFields().size(), field.isEmpty() ? 0 : 1);
        if (!field.isEmpty())
            QCOMPARE(p.dataField(field).toString(), value);
        QCOMPARE(p.commandLine(), echo);
    }

    // Only -h and --help count as help, in any case. Extra characters ("-hx", "--h"), a single
    // dash before "help" and a third dash all fail.
    void help_data()
    {
        QTest::addColumn<QString>("arg");
        QTest::addColumn<bool>("help");
        QTest::newRow("-h") << "-h" << true;
        QTest::newRow("-H") << "-H" << true;
        QTest::newRow("-hx") << "-hx" << false;
        QTest::newRow("-help") << "-help" << false;
        QTest::newRow("--help") << "--help" << true;
        QTest::newRow("--HELP") << "--HELP" << true;
        QTest::newRow("---help") << "---help" << false;
        QTest::newRow("--h") << "--h" << false;
    }
    void help()
    {
        QFETCH(QString, arg);
        QFETCH(bool, help);
        // "-e" comes first, so the help switch is found even when it is not the first argument.
        Args a({"-e", arg});
        CCmdParam p(a.argc, a.argv());
        addProgramSwitches(p);
        // When help is asked for, parse returns false and shows exactly one message, which equals
        // usage(false), and the "help" key is set. The static asksForHelp must agree without any
        // parser being built.
        QCOMPARE(p.parse(), !help);
        QCOMPARE(m_messages.size(), help ? 1 : 0);
        if (help) {
            QCOMPARE(m_messages.first(), p.usage(false));
            QVERIFY(p.isSet("help"));
        }
        QCOMPARE(CCmdParam::asksForHelp(a.argc, a.argv()), help);
    }

    // The usage text lists the default column for the switches registered
    // with a default ("-l:" and "-log") and for no other, whatever the
    // command line held: the values found there are no defaults.
    void usageAfterParsing_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("parsed");
        QTest::newRow("nothing") << QStringList{} << true;
        QTest::newRow("help") << QStringList{"-h"} << false;
        QTest::newRow("long help") << QStringList{"--help"} << false;
        QTest::newRow("help in capitals") << QStringList{"-H", "-e"} << false;
        QTest::newRow("values found") << QStringList{"-l:fr", "-log", "/host:10.0.0.1", "/mi", "-c:x.config"}
                                      << true;
        QTest::newRow("switch without value") << QStringList{"-e", "/icon"} << true;
        // "-e" alone would parse, but for this row a Mandatory switch is added that the command
        // line lacks, so parse fails.
        QTest::newRow("missing mandatory") << QStringList{"-e"} << false;
    }
    void usageAfterParsing()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, parsed);
        Args a(args);
        CCmdParam p(a.argc, a.argv());
        addProgramSwitches(p);
        // The data tag picks the one row that adds a mandatory switch. The same tag later adds
        // that switch's row to the expected table.
        if (QString(QTest::currentDataTag()) == "missing mandatory")
            p.addParam("/need:", "needed", "zneeded", CCmdParam::Mandatory);
        QCOMPARE(p.parse(false), parsed);

        const QString usage = p.usage(false);
        // A row without a default has two cells. A row with a default nests the default cell
        // inside further td tags, and the expected text must match that exactly.
        const QString row = "<tr><td>%1</td><td>%2</td></tr><br>";
        const QString withDefault = "<tr><td>%1</td><td>%2</td><td><td><td>Default: %3</td></td></td></tr><br>";
        // Rows follow the keys in case-insensitive alphabetical order, not the switch names. For
        // example, "language" sorts before "Log2File", so -l: precedes -log, and /icon
        // (systrayIconMode) comes after -s: (scenario). The key "zneeded" puts /need: last.
        QString expected = "<br>Application command line usage <br><br><br><table>";
        expected += row.arg("-c:", "to specify configuration file");
        expected += row.arg("-e", "to enable expert mode");
        expected += row.arg("-h", "to display help");
        expected += row.arg("/host:", "Connect to host ip address");
        expected += withDefault.arg("-l:", "to specify startup language", "[en, fr, nl, ...]");
        expected += withDefault.arg("-log", "to enable tracing log file", logFile());
        expected += row.arg("/mi", "Disable single instance");
        expected += row.arg("/port:", "Connect to port");
        expected += row.arg("-s:", "default scenario file");
        expected += row.arg("/icon", "Start application only systray icon mode");
        expected += row.arg("/view:", "View a dump file");
        if (QString(QTest::currentDataTag()) == "missing mandatory")
            expected += row.arg("/need:", "needed");
        expected += "</table>";
        QCOMPARE(usage, expected);
        // What was shown is that same text.
        if (!parsed)
            QVERIFY(m_messages.value(0).endsWith(expected));

        // The terminal's form: one line per switch, the same two defaults.
        const QStringList lines = p.plainUsage(false).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.value(0), QString("Application command line usage"));
        // One title line plus the eleven switches, and one more when the mandatory switch was
        // added. Empty lines are dropped by SkipEmptyParts.
        QCOMPARE(lines.size(), 1 + 11 + (p.hasParam("zneeded") ? 1 : 0));
        QCOMPARE(p.plainUsage(false).count("Default: "), 2);
        // In the plain form each switch name is indented by two blanks and padded to eight
        // characters: "-l:" gets five blanks, "-log" four and "-h" six.
        QVERIFY(lines.contains("  -l:     to specify startup language (Default: [en, fr, nl, ...])"));
        QVERIFY(lines.contains("  -log    to enable tracing log file (Default: " + logFile() + ")"));
        QVERIFY(lines.contains("  -h      to display help"));
        // The values found stay readable as values.
        if (args.contains("-l:fr"))
            QCOMPARE(p.value("Language"), QString("fr"));
    }

    // Hidden switches are left out of usage(false) but listed by usage(true). The order check
    // searches on from where the previous switch was found, so each switch must appear at or after
    // the one before it.
    void usage()
    {
        Args a({});
        CCmdParam p(a.argc, a.argv());
        addProgramSwitches(p);
        p.addParam("/secret", "hidden switch", "zzSecret", CCmdParam::Hidden);
        const QString u = p.usage(false);
        QVERIFY(u.startsWith("<br>Application command line usage <br><br><br><table>"));
        QVERIFY(u.endsWith("</table>"));
        const QStringList order{"-c:", "-e", "-h", "/host:", "-l:", "-log", "/mi", "/port:", "-s:", "/icon", "/view:"};
        int at = 0;
        for (const QString& sw : order) {
            const int next = u.indexOf("<tr><td>" + sw + "</td>", at);
            // indexOf returns -1 when the switch is missing, which also fails here. The switch
            // name becomes the failure message.
            QVERIFY2(next >= at, qPrintable(sw));
            at = next;
        }
        // Only -l: and -log are registered with defaults, so exactly two default cells appear.
        QCOMPARE(u.count("Default: "), 2);
        QVERIFY(u.contains("<tr><td>-l:</td><td>to specify startup language</td><td><td><td>Default: [en, fr, nl, ...]"
                           "</td></td></td></tr><br>"));
        QVERIFY(u.contains("<tr><td>-log</td><td>to enable tracing log file</td><td><td><td>Default: " + logFile()
                           + "</td></td></td></tr><br>"));
        QVERIFY(u.contains("<tr><td>/mi</td><td>Disable single instance</td></tr><br>"));
        QVERIFY(!u.contains("/secret"));
        QVERIFY(p.usage(true).contains("<tr><td>/secret</td><td>hidden switch</td></tr><br>"));
    }

    // A mandatory switch that is given lets parse succeed without any message.
    void mandatorySwitch()
    {
        Args a({"/x:given"});
        CCmdParam p(a.argc, a.argv());
        p.addParam("/x:", "needed", "needed", CCmdParam::Mandatory);
        QVERIFY(p.parse());
        QVERIFY(m_messages.isEmpty());

        Args b({"-e"});
        CCmdParam q(b.argc, b.argv());
        q.addParam("/x:", "needed", "needed", CCmdParam::Mandatory);
        // Both mandatory switches are missing. Their keys "needed" and "other" sort with "needed"
        // first, so /x: is the one named.
        q.addParam("/y:", "also needed", "other", CCmdParam::Mandatory);
        QVERIFY(!q.parse());
        QCOMPARE(m_messages.size(), 1);
        // The first missing one in key order is named, followed by the usage
        // as it stood before the switches were read.
        const QString prefix = "<br>Mandatory flag /x: is not defined!<br>";
        QVERIFY(m_messages.first().startsWith(prefix));
        QVERIFY(m_messages.first().mid(prefix.size()).startsWith("<br>Application command line usage"));
        QVERIFY(m_messages.first().contains("<tr><td>-e</td><td>to enable expert mode</td></tr>"));
    }

    // Keys are looked up in any case, so "CFGFILE" finds CfgFile. Adding "cfgFile" again replaces
    // the record (the count stays 6) and installs x.config as its default. A switch with an empty
    // key is not stored. setValue and setPresent return false for an unknown key.
    void records()
    {
        Args a({});
        CCmdParam p(a.argc, a.argv());
        QCOMPARE(p.fileName(), QString("diagnostics.bin"));
        QCOMPARE(p.baseName(), QString("diagnostics"));
        QVERIFY(p.hasParam("CFGFILE"));
        p.addParam("-c:", "replaced", "cfgFile", 0, "x.config");
        QCOMPARE(p.params().size(), 6);
        QCOMPARE(p.value("CfgFile"), QString("x.config"));
        p.addParam("-z", "nothing", "", 0);
        QCOMPARE(p.params().size(), 6);
        QVERIFY(p.setValue("cfgfile", "y"));
        QVERIFY(p.setPresent("cfgfile", true));
        QVERIFY(p.isSet("CfgFile"));
        QVERIFY(p.setPresent("cfgfile", false));
        QVERIFY(!p.isSet("CfgFile"));
        QVERIFY(!p.setValue("none", "y"));
        QCOMPARE(p.value("none"), QString());
        // Asking for an unknown key still writes a trace line, with an empty value.
        QVERIFY(m_debug.last().contains("[CCmdParam]switchkey = none value = "));
    }

    // parse traces each value it finds as paramProperty, and value() traces the key as it was
    // asked for together with the value. The lines are joined because the parse trace is checked
    // across all of them.
    void debugOutput()
    {
        Args a({"-l:fr"});
        CCmdParam p(a.argc, a.argv());
        QVERIFY(p.parse());
        QVERIFY(m_debug.join(QString()).contains("[CCmdParam]paramProperty = fr"));
        p.value("Language");
        QVERIFY(m_debug.last().contains("[CCmdParam]switchkey = Language value = fr"));
    }
};

QTEST_GUILESS_MAIN(TestCmdParam)
#include "tst_ccmdparam.moc"
