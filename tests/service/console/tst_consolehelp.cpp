// Help listings and full help, byte for byte.

#include "consolefixture.h"

#include <QtTest>

namespace {

// A group name in the group listing: left-aligned in 15, then its separator.
QByteArray cell(const char* name, char separator = ' ')
{
    // For example, "fs" becomes "fs" plus 13 blanks plus the separator, 16 characters in all. A
    // longer name stays whole, so its cell is wider.
    return QByteArray(name).leftJustified(15, ' ') + separator;
}

} // namespace

class TestConsoleHelp : public QObject
{
    Q_OBJECT

private slots:
    void listings_data();
    void listings();
    void groupsInRowsOfFive();
    void nodeWithoutChildren();
};

void TestConsoleHelp::listings_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QByteArray>("output");

    // The group row holds four cells and ends with "\n" after the last cell's blank, so a short
    // row ends the same way as a full one.
    const QByteArray rootHelp =
        "\nFollowing commands are available :\n\n"
        "help            : Display this help information.\n"
        "?               : Display this help information.\n"
        "exit            : Exits this shell.\n"
        "..              : Exits group selection\n"
        "list            : List Corvane USB devices.\n"
        "saveall         : Saves current configuration.\n"
        "\nFollowing command groups are available :\n\n"
        "adsl            atm             debug           env             \n"
        "\n";
    QTest::newRow("root") << "" << "help" << rootHelp;
    QTest::newRow("root ?") << "" << "?" << rootHelp;
    // Only the second word picks the full help. "more words" changes neither the output nor the
    // result 0.
    QTest::newRow("root, extra words after the second ignored")
        << "" << "help list more words"
        << QByteArray("list            : List Corvane USB devices.\n"
                      "Syntax : list \n\nParameters : \n\n");

    QTest::newRow("group of commands") << "env " << "help"
        << QByteArray("\nFollowing commands are available :\n\n"
                      "get             : Gets an environment variable.\n"
                      "list            : List all variables with there value.\n"
                      "set             : Gets an environment variable.\n"
                      "\n");
    QTest::newRow("group of groups only") << "" << "debug help"
        << QByteArray("\nFollowing command groups are available :\n\n" + cell("fs") + "\n\n");
    QTest::newRow("group of both") << "atm " << "?"
        << QByteArray("\nFollowing commands are available :\n\n"
                      "ifadd           : Create a new ATM interface.\n"
                      "\nFollowing command groups are available :\n\n" + cell("phonebook")
                      + "\n\n");

    // value comes before var because parameters are listed by name, in both the syntax line and
    // the parameter list.
    QTest::newRow("full help, mandatory parameters in name order") << "env " << "help set"
        << QByteArray("set             : Gets an environment variable.\n"
                      "Syntax : set value=<value> var=<name> \n"
                      "\nParameters : \n"
                      "\tvalue=<value>\n\t   A translated quoted string defining the variable value.\n"
                      "\tvar=<name>\n\t   The name of the variable.\n"
                      "\n");
    QTest::newRow("full help, optional parameter in brackets") << "" << "adsl ? log"
        << QByteArray("log             : Log adsl info.\n"
                      "Syntax : log [file=<true/false>]state=<on/off> \n"
                      "\nParameters : \n"
                      "\tfile=<true/false>\n\t   Toggle file dumping. Default false\n"
                      "\tstate=<on/off>\n\t   Toggle logging.\n"
                      "\n");
    QTest::newRow("full help of a group") << "atm " << "help phonebook"
        << QByteArray("phonebook       : phonebook.\nSyntax : phonebook \n\nParameters : \n\n");
}

void TestConsoleHelp::listings()
{
    QFETCH(QString, path);
    QFETCH(QString, line);
    QFETCH(QByteArray, output);

    // Setting the path first makes help run inside that group. The checks then show help leaves
    // the group path as it was and records no call in f.calls.
    ConsoleFixture f;
    f.console->setGroupPath(path);
    QCOMPARE(f.run(line), 0);
    QCOMPARE(f.take(), output);
    QCOMPARE(f.console->groupPath(), path);
    QVERIFY(f.calls.isEmpty());
}

// 13 groups fill rows of five: 5 + 5 + 3. The fifth cell of a full row ends in '\n', and the short
// last row gets its own "\n". The long name is listed first, before g01.
void TestConsoleHelp::groupsInRowsOfFive()
{
    ConsoleFixture f;
    CConsoleCommand* many = f.console->group("many", "Many groups.");
    for (int i = 1; i <= 12; ++i)
        many->group(QString("g%1").arg(i, 2, 10, QChar('0')), "x");
    // A long name is not cut.
    many->group("a_rather_long_group_name", "y");

    QCOMPARE(f.run("many help"), 0);
    QByteArray expected = "\nFollowing command groups are available :\n\n";
    expected += cell("a_rather_long_group_name") + cell("g01") + cell("g02") + cell("g03")
                + cell("g04", '\n');
    expected += cell("g05") + cell("g06") + cell("g07") + cell("g08") + cell("g09", '\n');
    expected += cell("g10") + cell("g11") + cell("g12") + "\n";
    expected += "\n";
    QCOMPARE(f.take(), expected);
}

void TestConsoleHelp::nodeWithoutChildren()
{
    ConsoleFixture f;
    // A plain node answers help with an empty line and result 1.
    CConsoleObject* plain = new CConsoleObject(f.console);
    f.console->addCommand("plain", plain);
    // Called directly, the node's help prints only an empty line and returns 1.
    QCOMPARE(plain->execute("help"), 1);
    QCOMPARE(f.take(), QByteArray("\n"));
    // Through the root the same line is an unknown word of the plain node.
    QCOMPARE(f.run("plain help"), 1);
    QCOMPARE(f.take(), QByteArray("\nplain help ==>syntax error.\n"));
    // An empty group runs the parameter parsing after it: 2.
    f.console->group("empty", "Nothing here.");
    // The empty group returns 2, where the plain node returned 1 for the same line.
    QCOMPARE(f.run("empty help"), 2);
    QCOMPARE(f.take(), QByteArray("\nempty help ==>syntax error.\n"));
}

QTEST_GUILESS_MAIN(TestConsoleHelp)
#include "tst_consolehelp.moc"
