// The line language: results and their messages, navigation, parameters and
// '$' substitution, built-in words given to commands.

#include "consolefixture.h"

#include <QtTest>

// Each slot builds a fresh ConsoleFixture. It drives lines through run(), which returns the line's
// result code. It reads printed text back with take() and checks the bodies that ran through the
// calls list, so no state carries over between slots.
class TestConsoleLanguage : public QObject
{
    Q_OBJECT

private slots:
    void results_data();
    void results();
    void navigation();
    void colonInsideGroupReturnsToRoot();
    void builtInWordsAreOrdinaryWordsForCommands_data();
    void builtInWordsAreOrdinaryWordsForCommands();
    void groupsStillNavigateWithBuiltInWords();
    void parametersOfEarlierCallDoNotSurvive();
    void laterWordOfSameNameWins();
    void dollarSubstitution_data();
    void dollarSubstitution();
    void quotedAndTranslatableValues();
    void failingWordLeavesEarlierParametersUntilNextParse();
    void rawCommandGetsItsArgumentsUnparsed();
    void otherResultsPrintNothing();
    void blankLineKeepsGroupPath();
};

// Each row starts from a group path and gives one line. It expects the result code and the exact
// printed text, which pair each message with the code the console returns for it.
void TestConsoleLanguage::results_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("output");

    QTest::newRow("unknown word at root")
        << "" << "foo" << 1 << QByteArray("foo ==>syntax error.\n");
    // The message is the group path followed by a blank and the line: "adsl " plus " foo" gives
    // "adsl  foo", with two blanks.
    QTest::newRow("unknown word inside a group keeps the path's blank")
        << "adsl " << "foo" << 2 << QByteArray("adsl  foo ==>syntax error.\n");
    QTest::newRow("help of no child")
        << "" << "help nothing" << 5 << QByteArray("help nothing ==>Unknown command.\n");
    QTest::newRow("group given bare word")
        << "" << "atm foo" << 2 << QByteArray("atm foo ==>syntax error.\n");
    QTest::newRow("group given name=value word")
        << "" << "atm foo=1" << 3 << QByteArray("atm foo=1 ==>Invalid parameter.\n");
    // Words are checked left to right and the first failing word sets both code and message. Here
    // bad=1 fails before the bare word worse; the next row swaps them and gets the other result.
    QTest::newRow("undeclared word with value, first failing word decides")
        << "" << "env set bad=1 worse" << 3
        << QByteArray("env set bad=1 worse ==>Invalid parameter.\n");
    QTest::newRow("undeclared bare word first")
        << "" << "env set worse bad=1" << 2
        << QByteArray("env set worse bad=1 ==>syntax error.\n");
    QTest::newRow("missing mandatory although optional given")
        << "" << "adsl log file=true" << 4
        << QByteArray("adsl log file=true ==>Missing parameter.\n");
    // Only here does the output start with an empty line before the message.
    QTest::newRow("command given help alone")
        << "" << "env get help" << 2 << QByteArray("\nenv get help ==>syntax error.\n");
    QTest::newRow("command given help and a word")
        << "" << "env get help var" << 5
        << QByteArray("env get help var ==>Unknown command.\n");
    // The body prints its own line first; the console's message follows it.
    QTest::newRow("body failing with internal error")
        << "" << "debug fs cd dir=nowhere" << 6
        << QByteArray("Failed to set current dir to nowhere\n"
                      "debug fs cd dir=nowhere ==>Internal error !!.\n");
    // A word carrying "=value" is never taken as a child name, so atm=1 does not reach the atm
    // group.
    QTest::newRow("first word with value never matches a child")
        << "" << "atm=1" << 1 << QByteArray("atm=1 ==>syntax error.\n");
    // An absolute line is reported without the leading colon and without the group path it was
    // typed from.
    QTest::newRow("absolute line from a group")
        << "adsl " << ":nothing" << 1 << QByteArray("nothing ==>syntax error.\n");
    // Blanks at the ends of the line are trimmed, while the inner runs of blanks are kept exactly
    // in the message.
    QTest::newRow("message shows the line as handed to the tree")
        << "" << "  env   set  var=a   bad  " << 2
        << QByteArray("env   set  var=a   bad ==>syntax error.\n");
    QTest::newRow("exit at root prints an empty line") << "" << "exit" << 0 << QByteArray("\n");
    QTest::newRow("command runs") << "" << "list" << 0
                                  << QByteArray("Error : 16 - No device available\n");
}

// Besides result and output, every row requires the group path to be unchanged afterwards,
// including the failing rows and "exit" at the root.
void TestConsoleLanguage::results()
{
    QFETCH(QString, path);
    QFETCH(QString, line);
    QFETCH(int, result);
    QFETCH(QByteArray, output);

    ConsoleFixture f;
    f.console->setGroupPath(path);
    QCOMPARE(f.run(line), result);
    QCOMPARE(f.take(), output);
    QCOMPARE(f.console->groupPath(), path);
}

void TestConsoleLanguage::navigation()
{
    ConsoleFixture f;
    QCOMPARE(f.run("atm phonebook"), 0);
    QCOMPARE(f.console->groupPath(), QString("atm phonebook "));
    // Entering a group prints nothing, while ".." prints one empty line. That line is all take()
    // returns here.
    QCOMPARE(f.run(".."), 0);
    QCOMPARE(f.take(), QByteArray("\n"));
    QCOMPARE(f.console->groupPath(), QString("atm "));
    QCOMPARE(f.run("phonebook"), 0);
    QCOMPARE(f.console->groupPath(), QString("atm phonebook "));
    QCOMPARE(f.run(":adsl"), 0);
    QCOMPARE(f.console->groupPath(), QString("adsl "));
    QCOMPARE(f.run(":atm"), 0);
    QCOMPARE(f.run("phonebook"), 0);
    QCOMPARE(f.console->groupPath(), QString("atm phonebook "));
    QCOMPARE(f.run(".."), 0);
    QCOMPARE(f.run(".."), 0);
    // Two ".." steps climb from "atm phonebook " to the root: first to "atm ", then to the empty
    // path.
    QCOMPARE(f.console->groupPath(), QString());
    // ".." at the root keeps the empty path and prints an empty line.
    f.take();
    QCOMPARE(f.run(".."), 0);
    QCOMPARE(f.take(), QByteArray("\n"));
    QCOMPARE(f.console->groupPath(), QString());
    // A failing line leaves the path alone.
    QCOMPARE(f.run("atm"), 0);
    // The unknown word inside "atm " fails with the same result as the inside-a-group row of
    // results_data.
    QCOMPARE(f.run("nothing"), 2);
    QCOMPARE(f.console->groupPath(), QString("atm "));
    // None of these lines reaches a command body; navigation alone produced everything above.
    QVERIFY(f.calls.isEmpty());
}

void TestConsoleLanguage::colonInsideGroupReturnsToRoot()
{
    ConsoleFixture f;
    f.run("atm phonebook");
    f.take();
    // Unlike "..", the bare colon prints nothing at all.
    QCOMPARE(f.run(":"), 0);
    QCOMPARE(f.take(), QByteArray());
    QCOMPARE(f.console->groupPath(), QString());
}

// A command given ".." or "exit" refuses it as a word of its own: the body does
// not run (with the parameters of its last call or otherwise) and the group
// path stays.
void TestConsoleLanguage::builtInWordsAreOrdinaryWordsForCommands_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QByteArray>("message");
    // The double blank in "debug fs  cd" comes from the path "debug fs " joined to the line by a
    // blank.
    QTest::newRow("cd ..") << "cd .." << QByteArray("debug fs  cd .. ==>syntax error.\n");
    QTest::newRow("cd exit") << "cd exit" << QByteArray("debug fs  cd exit ==>syntax error.\n");
    QTest::newRow("dump exit") << "dump exit"
                               << QByteArray("debug fs  dump exit ==>syntax error.\n");
    QTest::newRow("dump .. file=x") << "dump .. file=x"
                                    << QByteArray("debug fs  dump .. file=x ==>syntax error.\n");
}

void TestConsoleLanguage::builtInWordsAreOrdinaryWordsForCommands()
{
    QFETCH(QString, line);
    QFETCH(QByteArray, message);

    ConsoleFixture f;
    QCOMPARE(f.run("debug fs"), 0);
    // These two successful calls give the command objects parameters from a previous call. The
    // row's line must then fail without reusing them.
    QCOMPARE(f.run("cd dir=sub"), 0);
    QCOMPARE(f.run("dump file=a.ini"), 0);
    QCOMPARE(f.calls, QStringList({"cd dir=sub", "dump file=a.ini"}));
    f.take();

    QCOMPARE(f.run(line), 2);
    QCOMPARE(f.take(), message);
    QCOMPARE(f.console->groupPath(), QString("debug fs "));
    // The count stays at two, proving that the refused line ran no body.
    QCOMPARE(f.calls.size(), 2);
}

void TestConsoleLanguage::groupsStillNavigateWithBuiltInWords()
{
    ConsoleFixture f;
    f.console->setGroupPath("debug fs ");
    // The relative line ".." reaches the fs group as its argument.
    QCOMPARE(f.run(".."), 0);
    QCOMPARE(f.console->groupPath(), QString("debug "));
    // Trace: ".." printed "\n" and moved to "debug "; "fs exit" printed the second "\n". The path
    // ends where it started, at "debug ".
    QCOMPARE(f.run("fs exit"), 0);
    QCOMPARE(f.take(), QByteArray("\n\n"));
    QCOMPARE(f.console->groupPath(), QString("debug "));
}

void TestConsoleLanguage::parametersOfEarlierCallDoNotSurvive()
{
    ConsoleFixture f;
    QCOMPARE(f.run("debug fs cd dir=sub"), 0);
    // A call without dir does not reuse dir=sub from the previous call. It takes the report branch
    // and prints the current directory.
    QCOMPARE(f.run("debug fs cd"), 0);
    QCOMPARE(f.calls, QStringList({"cd dir=sub", "cd"}));
    QCOMPARE(f.take(), QByteArray("Current directory = /filesystem\n"));
}

void TestConsoleLanguage::laterWordOfSameNameWins()
{
    ConsoleFixture f;
    QCOMPARE(f.run("env set var=a value=1 var=b"), 0);
    // The recorded call lists only var=b: the later var replaced var=a before the body ran. So
    // variable b is set and a never exists.
    QCOMPARE(f.calls, QStringList({"set value=1 var=b"}));
    QCOMPARE(f.console->envVariable("b"), QString("1"));
    QVERIFY(!f.console->hasProperty("a"));
}

void TestConsoleLanguage::dollarSubstitution_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("stored");
    // The stored variable is checked by name "copy" after the line ran. hasProperty in the test
    // body shows the value lives as a property of the console.
    QTest::newRow("variable") << "env set var=copy value=$greeting" << "hello world";
    QTest::newRow("quoted") << "env set var=copy value=\"$greeting\"" << "hello world";
    QTest::newRow("missing variable") << "env set var=copy value=$missing" << "";
    // Substitution happens only when '$' opens the value; a '$' further in is kept literally.
    QTest::newRow("dollar inside is kept") << "env set var=copy value=a$greeting" << "a$greeting";
    // $name is resolved from the console's object name, set to "console" in the test body.
    QTest::newRow("object name") << "env set var=copy value=$name" << "console";
}

void TestConsoleLanguage::dollarSubstitution()
{
    QFETCH(QString, line);
    QFETCH(QString, stored);

    ConsoleFixture f;
    f.console->setObjectName("console");
    f.console->setEnvVariable("greeting", "hello world");
    QCOMPARE(f.run(line), 0);
    QCOMPARE(f.console->envVariable("copy"), stored);
    QVERIFY(f.console->hasProperty("copy"));
}

void TestConsoleLanguage::quotedAndTranslatableValues()
{
    ConsoleFixture f;
    QCOMPARE(f.run("env set var=a value=\"x y\""), 0);
    QCOMPARE(f.console->envVariable("a"), QString("x y"));
    // A tr(...) value stores only the text after the comma. Without a comma, as in tr(Hi), it
    // stores the whole inner text.
    QCOMPARE(f.run("env set var=b value=\"tr(12,Hello there)\""), 0);
    QCOMPARE(f.console->envVariable("b"), QString("Hello there"));
    QCOMPARE(f.run("env set var=c value=tr(Hi)"), 0);
    QCOMPARE(f.console->envVariable("c"), QString("Hi"));
}

void TestConsoleLanguage::failingWordLeavesEarlierParametersUntilNextParse()
{
    ConsoleFixture f;
    CConsoleCommand* set = qobject_cast<CConsoleCommand*>(
        f.console->findCommand("env")->findCommand("set"));
    QVERIFY(set);
    // Parsing stops at bad=1, so var=a has already been stored on the set command while value=2
    // never was.
    QCOMPARE(f.run("env set var=a bad=1 value=2"), 3);
    QVERIFY(f.calls.isEmpty());
    QCOMPARE(set->value("var"), QString("a"));
    QVERIFY(!set->hasProperty("value"));
    // The new parse clears the leftover var. The line then fails with 4, the result the
    // missing-parameter row of results_data also gets.
    QCOMPARE(f.run("env set value=3"), 4);
    QVERIFY(!set->hasProperty("var"));
}

void TestConsoleLanguage::rawCommandGetsItsArgumentsUnparsed()
{
    ConsoleFixture f;
    f.console->setObjectName("console");
    f.console->setEnvVariable("a", "1");
    // The raw command receives everything after its name as one unparsed string. So ".." neither
    // navigates nor is refused, and x=1 is not treated as a parameter.
    QCOMPARE(f.run("env list whatever .. x=1"), 0);
    QCOMPARE(f.calls, QStringList({"list(raw) whatever .. x=1"}));
    // The listing prints the console's properties as name=value lines, here the object name
    // followed by the variable a.
    QCOMPARE(f.take(), QByteArray("name=console\na=1\n"));
    QCOMPARE(f.console->groupPath(), QString());
}

void TestConsoleLanguage::otherResultsPrintNothing()
{
    ConsoleFixture f;
    // The body returns 16, a code that has no message, so the console passes the code back and
    // prints nothing.
    f.console->command("adapter", "Fails with a device code.", {},
                       [](CConsoleCommand&) { return 16; });
    QCOMPARE(f.run("adapter"), 16);
    QCOMPARE(f.take(), QByteArray());
}

void TestConsoleLanguage::blankLineKeepsGroupPath()
{
    ConsoleFixture f;
    f.console->setGroupPath("adsl ");
    // A line of blanks succeeds silently and keeps the current group.
    QCOMPARE(f.run("   "), 0);
    QCOMPARE(f.take(), QByteArray());
    QCOMPARE(f.console->groupPath(), QString("adsl "));
    QCOMPARE(f.run("foo"), 2);
    QCOMPARE(f.take(), QByteArray("adsl  foo ==>syntax error.\n"));
    // An absolute line of blanks names the root.
    QCOMPARE(f.run(":  "), 0);
    QCOMPARE(f.console->groupPath(), QString());
}

QTEST_GUILESS_MAIN(TestConsoleLanguage)
#include "tst_consolelanguage.moc"
