// The host console: banner, prompt, system variables, the command tree with
// every text, and the environment commands, as a telnet client sees them.

#include "telnetclient.h"

#include "service/console/cconsolecommand.h"
#include "service/console/ccv740telnetconsole.h"
#include "service/console/csockettelnetserver.h"
#include "sources/qt/lib/kernel/programvariant.h"

#include <QPointer>
#include <QtTest>

#include <memory>

namespace {

// A rule line is 75 dashes ended by CR LF, as every line end on this connection is.
const QByteArray Rule = QByteArray(75, '-') + "\r\n";
// The banner closes with a line end and a rule, and the first prompt follows
// the rule on its line.
const QByteArray BannerEnd = "\r\n" + QByteArray(75, '-') + "=>";

// A group name in a help listing: left-aligned in 15, then its separator.
QByteArray cell(const char* name, const char* separator = " ")
{
    // Pads the name to 15 columns. A longer name is not cut, because leftJustified does not
    // truncate by default.
    return QByteArray(name).leftJustified(15, ' ') + separator;
}

// Every node of the tree below node, as "path" -> node.
void collect(CConsoleObject* node, const QString& path, QMap<QString, CConsoleObject*>& out)
{
    // Walks the tree depth first and keys each node by its space-joined path, for example "atm
    // phonebook add".
    for (const QString& name : node->commandNames()) {
        CConsoleObject* child = node->findCommand(name);
        const QString childPath = path.isEmpty() ? name : path + ' ' + name;
        out.insert(childPath, child);
        collect(child, childPath, out);
    }
}

} // namespace

class TestHostConsole : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void banner();
    void rootHelp();
    void tree_data();
    void tree();
    void treeHasNothingElse();
    void fullHelp_data();
    void fullHelp();
    void prompts();
    void systemVariables();
    void envCommands_data();
    void envCommands();
    void envFlushKeepsSystemVariables();
    void notYetBuiltFamiliesRefuse();
    void systemConfigWithoutService();

private:
    // Members are reset in cleanup in a fixed order. The client goes first, then the server built
    // on the console, then the console itself.
    std::unique_ptr<CCv740TelnetConsole> m_console;
    // A guarded pointer, so cleanup deletes nothing if the server is already gone.
    QPointer<CSocketTelnetServer> m_server;
    std::unique_ptr<TelnetClient> m_client;
    QByteArray m_banner;
    // Sends one line and returns everything up to and including the next prompt's "=>".
    QByteArray run(const QByteArray& line) { return m_client->command(line, "=>"); }
};

void TestHostConsole::initTestCase()
{
    setProgramVariant(ProgramVariant::HostService);
}

void TestHostConsole::init()
{
    m_console.reset(new CCv740TelnetConsole);
    // Port 0 is passed, and the port actually used is read back from serverPort() for the client.
    m_server = new CSocketTelnetServer(m_console.get(), 0);
    m_client.reset(new TelnetClient);
    QVERIFY(m_client->connectTo(m_server->serverPort()));
    // The banner is read through the first prompt, so each test starts with a clean stream.
    m_banner = m_client->readUntil(BannerEnd);
}

void TestHostConsole::cleanup()
{
    m_client.reset();
    delete m_server.data();
    m_console.reset();
}

void TestHostConsole::banner()
{
    QVERIFY2(m_banner.startsWith(Rule), m_banner.constData());
    QVERIFY2(m_banner.endsWith(BannerEnd), m_banner.constData());
    // The prompt follows the dashes on the rule's own line, so the banner must not end with a full
    // rule line before "=>".
    QVERIFY2(!m_banner.endsWith(Rule + "=>"), m_banner.constData());
    QVERIFY(m_banner.contains("Corvane Usb Devices Management"));
    QVERIFY(!m_banner.mid(2).contains("\n\n")); // every line end is CR LF
}

void TestHostConsole::rootHelp()
{
    // The built-in words come first, then the family commands. Groups follow in name order, five
    // cells per row, and the fifth and tenth cells end their row with CR LF.
    const QByteArray expected =
        "\r\nFollowing commands are available :\r\n\r\n"
        "help            : Display this help information.\r\n"
        "?               : Display this help information.\r\n"
        "exit            : Exits this shell.\r\n"
        "..              : Exits group selection\r\n"
        "list            : List Corvane USB devices.\r\n"
        "saveall         : Saves current configuration.\r\n"
        "\r\nFollowing command groups are available :\r\n\r\n"
        + cell("adsl") + cell("atm") + cell("config") + cell("env") + cell("eth", "\r\n")
        + cell("interface") + cell("pppoa") + cell("pppoe") + cell("system")
        + cell("systemlog", "\r\n") + "\r\n"
        "\r\n=>";
    QCOMPARE(run("help"), expected);
    // "?" is the same command as "help", so it gives byte-identical text.
    QCOMPARE(run("?"), expected);
}

// The tree as the host service defines it: path, description and the
// parameters as "name|syntax|description|m or o", separated by "||".
void TestHostConsole::tree_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("group");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("parameters");

    // Each lambda adds one row named by its path. Groups carry no parameters.
    auto group = [](const char* path, const char* description) {
        QTest::newRow(path) << QString(path) << true << QString(description) << QString();
    };
    auto command = [](const char* path, const char* description, const char* parameters = "") {
        QTest::newRow(path) << QString(path) << false << QString(description)
                            << QString::fromLatin1(parameters);
    };

    command("saveall", "Saves current configuration.");
    command("list", "List Corvane USB devices.");
    group("adsl", "Adsl command group");
    command("adsl info", "Show current adsl info.");
    // Each parameter is "name|syntax|description|m or o", and entries are joined by "||".
    command("adsl log", "Log adsl info.",
            "state|state=<on/off>|Toggle logging.|m||"
            "file|file=<true/false>|Toggle file dumping. Default false|o");
    command("adsl config", "config modem mode.",
            "mode|mode=<NORMAL/LOV/LCL/PSD_ADSL1/PSD_ADSL2/PSD_ADSL2L1/PSD_ADSL2L2/PSD_ADSL2PLUS>"
            "|set mode.|m");
    command("adsl monitor", "toggle monitoring functionality.",
            "state|state=<on/off>|Toggle logging.|m");
    group("env", "Environment variable command group");
    command("env list", "List all variables with there value.");
    command("env set", "Gets an environment variable.",
            "var|var=<name>|The name of the variable.|m||"
            "value|value=<value>|A translated quoted string defining the variable value.|m");
    command("env get", "Gets an environment variable.", "var|var=<name>|The name of the variable.|m");
    command("env flush", "Remove all none system environment variables.");
    command("env unset", "Deletes an environment variable.",
            "var|var=<name>|The name of the variable.|m");
    group("system", "System group.");
    command("system config", "Display and modify the configuration.");
    command("system reboot", "Reboots the modem.");
    command("system stop", "Stops the system.");
    command("system info", "Generates system information file and opens viewer.",
            "file|file=<file name>|dump file (can be MS WIN or MAC OSX format|o");
    group("systemlog", "System log.");
    command("systemlog show", "Show the system log.");
    command("systemlog flush", "Flush the system log.");
    group("config", "Configuration management.");
    command("config save", "Store current configuration to backup file.",
            "filename|filename=<user configuration filename>|"
            "Filename for backupfile of current configuration.|m");
    command("config load", "Load saved or default configuration.",
            "filename|file=<user configuration filename>|Configuration filename.|m");
    command("config list", "Show the current configuration set.");
    group("interface", "Interfaces.");
    command("interface list", "Display interfaces.");
    command("interface info", "Displays inforamtion about physical interface.",
            "intf|intf=<interface name>|Quoted interface name.|m");
    group("atm", "atm.");
    group("atm phonebook", "phonebook.");
    command("atm phonebook add", "Add a new phonebook entry.",
            "desc|desc=<string>|The phonebook description for this destination.|m||"
            "addr|addr=<atmchannel format : vpi.vci>|Address for this destination.|m");
    command("atm phonebook delete", "Deletes a phonebook entry.",
            "desc|desc=<string>|The name of the entry to delete.|m");
    command("atm phonebook flush", "Flush all phonebook entries.");
    command("atm phonebook list", "Display all phonebook entries.");
    command("atm ifadd", "Create a new ATM interface.",
            "intf|intf=<string>|The name of the new ATM interface.|m");
    command("atm ifdelete", "Deletes a ATM interface.",
            "intf|name=<string>|The name of the new ATM interface.|m");
    // The "encaps" and "fcs" syntax texts hold single '|' characters. tree() therefore splits on
    // the last '|' before the need mark, and no description may contain one.
    command("atm ifconfig", "Modify an ATM interface.",
            "intf|name=<string>|The name of the ATM interface to configure.|m||"
            "dest|dest=<string>|The WAN destination for this ATM interface (Phonebook entry).|o||"
            "encaps|encaps=<none|llc|vcmux>|The WAN protocol encapsulation to be used on this "
            "interface.|o||"
            "fcs|fcs=<disabled|enabled|auto>|Wheter or not to include the Ethernet FCS in the "
            "packet header (only used for llc encapsulation for mac).|o");
    command("atm iflist", "Display all phonebook entries.");
    command("atm flush", "Flush all ATM interfaces.");
    command("atm ifinfo", "Display information about an ATM interface.",
            "intf|intf=<string>|The name of the ATM interface.|m");
    command("atm ifattach", "Attach an ATM interface.",
            "intf|intf=<string>|The name of the ATM interface.|m");
    command("atm ifdetach", "Detach an ATM interface.",
            "intf|name=<string>|The name of the ATM interface.|m");
    group("eth", "eth.");
    command("eth iflist", "Display all ethernet interfaces.");
    command("eth ifconfig", "Configure ethernet interface.",
            "intf|name=<string>|The name of the Ethernet interface to configure.|m||"
            "dest|dest=<string>|The ATM destination interface for this Ethernet interface.|m");
    command("eth ifconnect", "Connects an ethernet interface.",
            "intf|intf=<string>|The name of the Ethernet interface to connect.|m");
    command("eth ifdisconnect", "Disonnect an ethernet interface.",
            "intf|intf=<string>|The name of the Ethernet interface to disconnect.|m");
    group("pppoa", "pppoa.");
    command("pppoa iflist", "Display all pppoa interfaces.");
    command("pppoa ifconfig", "Configure PPPoA interface.",
            "intf|name=<string>|The name of the PPPoA interface to configure.|m||"
            "dest|dest=<string>|The ATM destination interface for this PPPoA interface.|m");
    group("pppoe", "pppoe.");
    command("pppoe iflist", "Display all PPPoE interfaces.");
    command("pppoe ifconfig", "Configure PPPoE interface.",
            "intf|name=<string>|The name of the PPPoE interface to configure.|m||"
            "dest|dest=<string>|The ATM destination interface for this PPPoE interface.|m");
}

void TestHostConsole::tree()
{
    QFETCH(QString, path);
    QFETCH(bool, group);
    QFETCH(QString, description);
    QFETCH(QString, parameters);

    CConsoleObject* node = m_console.get();
    // A missing step makes the node null, and it stays null for the rest of the path, so a bad
    // path fails below rather than crashing.
    for (const QString& name : path.split(' '))
        node = node ? node->findCommand(name) : nullptr;
    CConsoleCommand* command = qobject_cast<CConsoleCommand*>(node);
    QVERIFY2(command, qPrintable(path));
    QCOMPARE(command->isGroup(), group);
    QCOMPARE(command->description(), description);
    QCOMPARE(command->objectName(), path.section(' ', -1));
    // Whatever the depth, each node's Qt parent is the console.
    QCOMPARE(command->parent(), static_cast<QObject*>(m_console.get()));

    QMap<QString, QString> expected;
    for (const QString& entry : parameters.split("||", Qt::SkipEmptyParts)) {
        // The syntax text may hold '|' itself: name first, need last.
        const QString name = entry.section('|', 0, 0);
        const QString need = entry.section('|', -1);
        const QString middle = entry.section('|', 1, -2);
        const int split = middle.lastIndexOf('|');
        expected.insert(name, middle.left(split) + "#" + middle.mid(split + 1) + "#" + need);
    }
    QMap<QString, QString> actual;
    const auto& declared = command->parameters();
    for (auto it = declared.constBegin(); it != declared.constEnd(); ++it)
        actual.insert(it.key(), it.value().syntax() + "#" + it.value().description() + "#"
                                    + (it.value().isMandatory() ? "m" : "o"));
    // Both sides are maps keyed by name, so declaration order does not matter, and an extra or
    // missing parameter fails.
    QCOMPARE(actual, expected);
}

void TestHostConsole::treeHasNothingElse()
{
    QMap<QString, CConsoleObject*> nodes;
    collect(m_console.get(), QString(), nodes);
    QStringList expected;
    expected << "saveall" << "list" << "adsl" << "adsl info" << "adsl log" << "adsl config"
             << "adsl monitor" << "env" << "env list" << "env set" << "env get" << "env flush"
             << "env unset" << "system" << "system config" << "system reboot" << "system stop"
             << "system info" << "systemlog" << "systemlog show" << "systemlog flush" << "config"
             << "config save" << "config load" << "config list" << "interface"
             << "interface list" << "interface info" << "atm" << "atm phonebook"
             << "atm phonebook add" << "atm phonebook delete" << "atm phonebook flush"
             << "atm phonebook list" << "atm ifadd" << "atm ifdelete" << "atm ifconfig"
             << "atm iflist" << "atm flush" << "atm ifinfo" << "atm ifattach" << "atm ifdetach"
             << "eth" << "eth iflist" << "eth ifconfig" << "eth ifconnect" << "eth ifdisconnect"
             << "pppoa" << "pppoa iflist" << "pppoa ifconfig" << "pppoe" << "pppoe iflist"
             << "pppoe ifconfig";
    expected.sort();
    QStringList actual = nodes.keys();
    actual.sort();
    // Sorting both lists makes this a set comparison, so any node added to the tree but not listed
    // here fails.
    QCOMPARE(actual, expected);
}

void TestHostConsole::fullHelp_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("output");

    // The name is padded to 15 columns. The syntax line lists parameters in name order, so "value"
    // comes before "var", and each is followed by a space.
    QTest::newRow("env set: mandatory parameters in name order")
        << QByteArray("env help set")
        << QByteArray("set             : Gets an environment variable.\r\n"
                      "Syntax : set value=<value> var=<name> \r\n\r\n"
                      "Parameters : \r\n"
                      "\tvalue=<value>\r\n\t   A translated quoted string defining the variable value.\r\n"
                      "\tvar=<name>\r\n\t   The name of the variable.\r\n"
                      "\r\n=>");
    // The optional parameter sits in brackets with no space after it. The parameter section shows
    // each syntax after a tab and its description on the next line after a tab and three spaces.
    QTest::newRow("adsl log: optional parameter in brackets")
        << QByteArray("adsl help log")
        << QByteArray("log             : Log adsl info.\r\n"
                      "Syntax : log [file=<true/false>]state=<on/off> \r\n\r\n"
                      "Parameters : \r\n"
                      "\tfile=<true/false>\r\n\t   Toggle file dumping. Default false\r\n"
                      "\tstate=<on/off>\r\n\t   Toggle logging.\r\n"
                      "\r\n=>");
    // This command gives two tabs and a fixed text instead of a syntax and parameter section. It
    // also uses the tab form in the group listing below.
    QTest::newRow("system config: no syntax line")
        << QByteArray("system help config")
        << QByteArray("config\t\t: Display and modify the configuration.\r\n"
                      "\r\nWithout parameters will display a list of current settings.\r\n=>");
    QTest::newRow("system group listing")
        << QByteArray("system help")
        << QByteArray("\r\nFollowing commands are available :\r\n\r\n"
                      "config\t\t: Display and modify the configuration.\r\n"
                      "info            : Generates system information file and opens viewer.\r\n"
                      "reboot          : Reboots the modem.\r\n"
                      "stop            : Stops the system.\r\n"
                      "\r\n=>");
    QTest::newRow("atm listing: commands, then the phonebook group")
        << QByteArray("atm help")
        << QByteArray("\r\nFollowing commands are available :\r\n\r\n"
                      "flush           : Flush all ATM interfaces.\r\n"
                      "ifadd           : Create a new ATM interface.\r\n"
                      "ifattach        : Attach an ATM interface.\r\n"
                      "ifconfig        : Modify an ATM interface.\r\n"
                      "ifdelete        : Deletes a ATM interface.\r\n"
                      "ifdetach        : Detach an ATM interface.\r\n"
                      "ifinfo          : Display information about an ATM interface.\r\n"
                      "iflist          : Display all phonebook entries.\r\n"
                      "\r\nFollowing command groups are available :\r\n\r\n"
                      + cell("phonebook") + "\r\n\r\n=>");
}

void TestHostConsole::fullHelp()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, output);
    QCOMPARE(run(line), output);
}

void TestHostConsole::prompts()
{
    // Entering a group prints nothing before its bracketed prompt.
    QCOMPARE(run("atm phonebook"), QByteArray("[atm phonebook]=>"));
    // Leaving a group prints a line end first. Inside atm, "phonebook" is then found relative to
    // the current group.
    QCOMPARE(run(".."), QByteArray("\r\n[atm]=>"));
    QCOMPARE(run("phonebook"), QByteArray("[atm phonebook]=>"));
    QCOMPARE(run(":"), QByteArray("=>"));
    QCOMPARE(run(":adsl"), QByteArray("[adsl]=>"));
    // A syntax error is prefixed by the path with its trailing space, then a space, then the line.
    QCOMPARE(run("bogus"), QByteArray("adsl  bogus ==>syntax error.\r\n[adsl]=>"));
    QCOMPARE(run("   "), QByteArray("[adsl]=>"));
    // ".." at the root still prints the line end and stays at the root.
    QCOMPARE(run(".."), QByteArray("\r\n=>"));
    QCOMPARE(run(".."), QByteArray("\r\n=>"));
}

void TestHostConsole::systemVariables()
{
    const QStringList names = {"_COMPANY_NAME", "_BUILD", "_COMPANY_URL", "_PROD_NAME",
                               "_PROD_URL", "_PROD_FRIENDLY_NAME", "_PROD_DESCRIPTION",
                               "_PROD_NUMBER", "_PROD_SERIAL_NBR"};
    for (const QString& name : names)
        QVERIFY2(m_console->hasProperty(name.toLatin1().constData()), qPrintable(name));
    QCOMPARE(m_console->envVariable("_PROD_NAME"), QString("Host Service"));
    QCOMPARE(m_console->envVariable("_PROD_FRIENDLY_NAME"),
             QString("Corvane Usb Devices Management"));
    QCOMPARE(m_console->envVariable("_PROD_DESCRIPTION"),
             QString("DSL-USB Internet Gateway Devices"));
    QCOMPARE(m_console->envVariable("_PROD_NUMBER"), QString());
    // The build text must be four dot-separated numbers, then " build ", then a number.
    QVERIFY(QRegularExpression("^\\d+\\.\\d+\\.\\d+\\.\\d+ build \\d+$")
                .match(m_console->envVariable("_BUILD"))
                .hasMatch());
    QCOMPARE(run("env get var=_PROD_NAME"), QByteArray("Host Service\r\n=>"));
}

void TestHostConsole::envCommands_data()
{
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<QByteArray>("output");

    // Rows hold a sequence of lines and the start of their joined replies, prompts included.
    QTest::newRow("set then get")
        << QByteArrayList{"env set var=a value=\"one two\"", "env get var=a"}
        << QByteArray("=>one two\r\n=>");
    QTest::newRow("$ in a value takes the variable's value")
        << QByteArrayList{"env set var=a value=x", "env set var=b value=$a", "env get var=b"}
        << QByteArray("=>=>x\r\n=>");
    QTest::newRow("$ of a missing variable is empty")
        << QByteArrayList{"env set var=b value=$nothing", "env get var=b"}
        << QByteArray("=>\r\n=>");
    QTest::newRow("translatable value stored as plain text")
        << QByteArrayList{"env set var=t value=\"tr(7,Europe)\"", "env get var=t"}
        << QByteArray("=>Europe\r\n=>");
    QTest::newRow("get of a missing variable")
        << QByteArrayList{"env get var=missing"}
        << QByteArray("Error : 1 - Unknown variable\r\n=>");
    QTest::newRow("get of the object name")
        << QByteArrayList{"env get var=name"} << QByteArray("\r\n=>");
    // After unset, the variable is gone, so get reports error 1.
    QTest::newRow("unset removes a variable")
        << QByteArrayList{"env set var=a value=1", "env unset var=a", "env get var=a"}
        << QByteArray("=>=>Error : 1 - Unknown variable\r\n=>");
    // Only the start of the list is compared, because the values that follow depend on the build.
    QTest::newRow("unset leaves the object name")
        << QByteArrayList{"env unset var=name", "env list"}
        << QByteArray("=>name=\r\n_BUILD=");
    // A missing mandatory value stops the set, so nothing is stored.
    QTest::newRow("set without value")
        << QByteArrayList{"env set var=a", "env get var=a"}
        << QByteArray("env set var=a ==>Missing parameter.\r\n=>"
                      "Error : 1 - Unknown variable\r\n=>");
    QTest::newRow("undeclared word with value")
        << QByteArrayList{"env get var=a x=1"}
        << QByteArray("env get var=a x=1 ==>Invalid parameter.\r\n=>");
    QTest::newRow("list ignores its words")
        << QByteArrayList{"env list whatever=1 words"} << QByteArray("name=\r\n_BUILD=");
    QTest::newRow("inside the group")
        << QByteArrayList{"env", "set var=g value=2", "get var=g", ":"}
        << QByteArray("[env]=>[env]=>2\r\n[env]=>=>");
}

void TestHostConsole::envCommands()
{
    QFETCH(QByteArrayList, lines);
    QFETCH(QByteArray, output);
    QByteArray got;
    for (const QByteArray& line : lines)
        got += run(line);
    // Compares a prefix, which lets rows ending in "env list" ignore the build-dependent values.
    QVERIFY2(got.startsWith(output), got.constData());
}

void TestHostConsole::envFlushKeepsSystemVariables()
{
    run("env set var=a value=1");
    // This name starts with an underscore like the system ones, and the expected list shows it
    // surviving the flush while "a" is removed.
    run("env set var=_mine value=2");
    QCOMPARE(run("env flush"), QByteArray("=>"));
    const QByteArray list = run("env list");
    // "name" is listed first, then the other names in sorted order, each with its current value
    // and CR LF.
    QByteArray expected = "name=\r\n";
    QStringList names = {"_COMPANY_NAME", "_BUILD", "_COMPANY_URL", "_PROD_NAME", "_PROD_URL",
                         "_PROD_FRIENDLY_NAME", "_PROD_DESCRIPTION", "_PROD_NUMBER",
                         "_PROD_SERIAL_NBR", "_mine"};
    names.sort();
    for (const QString& name : names)
        expected += name.toLatin1() + "=" + m_console->envVariable(name).toLatin1() + "\r\n";
    QCOMPARE(list, expected + "=>");
}

void TestHostConsole::notYetBuiltFamiliesRefuse()
{
    // adsl is built: without a service its info prints nothing.
    QCOMPARE(run("adsl info"), QByteArray("=>"));
    // atm is built: without a service its commands print nothing.
    QCOMPARE(run("atm phonebook add desc=a addr=8.35"), QByteArray("=>"));
    // The parameter parsing runs first.
    QCOMPARE(run("atm phonebook add desc=a"),
             QByteArray("atm phonebook add desc=a ==>Missing parameter.\r\n=>"));
    // This is refused because the declared key is "filename", even though the syntax text says
    // "file=".
    QCOMPARE(run("config load file=x"),
             QByteArray("config load file=x ==>Invalid parameter.\r\n=>"));
}

void TestHostConsole::systemConfigWithoutService()
{
    QCOMPARE(run("system config"), QByteArray("=>"));
    // No parameter is declared here, yet an extra word is accepted with no error text.
    QCOMPARE(run("system config telnet=enabled"), QByteArray("=>"));
}

QTEST_MAIN(TestHostConsole)
#include "tst_hostconsole.moc"
