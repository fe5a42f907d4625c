// Standard mode: the interactive loop over an input and an output device, the
// line ends, the line bound and the "output" variable.

#include "consolefixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <sys/types.h>

// Drives the console's standard mode from in-memory devices. The fixture captures everything the
// console writes, and ConsoleFixture::take() returns it and clears it.
class TestConsoleStandard : public QObject
{
    Q_OBJECT

private slots:
    void interactiveLoop();
    void lineEnds_data();
    void lineEnds();
    void endOfInputEndsTheLoop();
    void lineBound_data();
    void lineBound();
    void outputVariable_data();
    void outputVariable();
    void outputFileIsAppendedPieceByPiece();
    void refusalIsReportedOnce();
    void noRootNoFile();

private:
    static QByteArray runLoop(ConsoleFixture& f, const QByteArray& input);
};

// Runs one whole interactive session over the given bytes. Calling execute with a null string
// starts the prompt-and-read loop, which returns at "exit" or at the end of input. The result is
// only what that loop wrote.
QByteArray TestConsoleStandard::runLoop(ConsoleFixture& f, const QByteArray& input)
{
    QBuffer in;
    in.setData(input);
    in.open(QIODevice::ReadOnly);
    f.console->setInputDevice(&in);
    // Drops output left from earlier steps, so the returned bytes start with the loop's first
    // prompt.
    f.take();
    f.console->execute(QString());
    // The buffer is a local that dies on return, so the console must stop pointing at it before
    // then.
    f.console->setInputDevice(nullptr);
    return f.take();
}

// Feeds nine lines through one loop. The run starts with ">" at the root, and "atm phonebook"
// enters the nested group. The empty line and "list" only prompt again. "nothing" prints the group
// path with its trailing space, then the word and the syntax error. ".." prints a line end before
// "atm>". ":" returns to the root and ":adsl" jumps straight to adsl. "exit" stops the loop, so
// the last "list" never runs.
void TestConsoleStandard::interactiveLoop()
{
    ConsoleFixture f;
    const QByteArray out = runLoop(f,
                                   "atm phonebook\n"
                                   "\n"
                                   "list\n"
                                   "nothing\n"
                                   "..\n"
                                   ":\n"
                                   ":adsl\n"
                                   "exit\n"
                                   "list\n");
    QCOMPARE(out, QByteArray(">"
                             "atm phonebook>"
                             "atm phonebook>"
                             "atm phonebook>"
                             "atm phonebook  nothing ==>syntax error.\n"
                             "atm phonebook>"
                             "\n"
                             "atm>"
                             ">"
                             "adsl>"));
    // Only the "list" inside the phonebook group reached the fixture. The "list" after "exit"
    // never ran.
    QCOMPARE(f.calls, QStringList({"list"}));
    // The path is kept with a trailing space. The prompt shows it trimmed.
    QCOMPARE(f.console->groupPath(), QString("adsl "));
}

// The real line end is stripped, whichever it is; a last line without one
// still runs. NUL bytes are left out of a line, never cut it.
void TestConsoleStandard::lineEnds_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::newRow("LF") << QByteArray("atm ifadd intf=a0\nexit\n");
    QTest::newRow("CR LF") << QByteArray("atm ifadd intf=a0\r\nexit\r\n");
    QTest::newRow("no line end at the end") << QByteArray("atm ifadd intf=a0");
    // The explicit length of 21 keeps the embedded NULs, which the plain char-pointer constructor
    // would stop at. Once they are dropped, "atm if" and "add" join into "atm ifadd intf=a0".
    QTest::newRow("NUL bytes dropped") << QByteArray("\0atm if\0add intf=a0\0\n", 21);
}

void TestConsoleStandard::lineEnds()
{
    QFETCH(QByteArray, input);
    ConsoleFixture f;
    // The first ">" is the opening prompt. The second comes after the one-shot "atm ifadd", which
    // runs in group atm but leaves the path at the root. The row without a line end has no "exit"
    // and ends on end of input.
    QCOMPARE(runLoop(f, input), QByteArray(">>"));
    QCOMPARE(f.calls, QStringList({"ifadd intf=a0"}));
}

void TestConsoleStandard::endOfInputEndsTheLoop()
{
    ConsoleFixture f;
    // Empty input still shows the first prompt, then the loop returns.
    QCOMPARE(runLoop(f, QByteArray()), QByteArray(">"));
    // The same fixture is reused. The second run starts at the root and leaves the loop still
    // inside atm once input runs out.
    QCOMPARE(runLoop(f, "atm\n"), QByteArray(">atm>"));
    // Without any input device content the console still returns.
    QString line;
    // This buffer is never opened, so reading from it must report end of input rather than wait.
    QBuffer closed;
    f.console->setInputDevice(&closed);
    QCOMPARE(f.console->readLine(line, ">"), int(CCVConsole::ReadEndOfInput));
}

// A line and its line end fit 512 bytes; a longer line is refused whole and
// none of its pieces runs.
void TestConsoleStandard::lineBound_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<QByteArray>("end");
    QTest::addColumn<bool>("accepted");
    // The bound counts the line end. 510 + 2 and 511 + 1 both make 512 and are accepted. 511 + 2
    // makes 513 and is refused.
    QTest::newRow("510 + CR LF") << 510 << QByteArray("\r\n") << true;
    QTest::newRow("511 + LF") << 511 << QByteArray("\n") << true;
    QTest::newRow("511 + CR LF") << 511 << QByteArray("\r\n") << false;
    QTest::newRow("512 + LF") << 512 << QByteArray("\n") << false;
    // A line far over the bound checks that the bytes after the first 512 are dropped too, not run
    // as another line.
    QTest::newRow("5000 + LF") << 5000 << QByteArray("\n") << false;
}

void TestConsoleStandard::lineBound()
{
    QFETCH(int, length);
    QFETCH(QByteArray, end);
    QFETCH(bool, accepted);

    ConsoleFixture f;
    const QByteArray word(length, 'x');
    // The accepted word is unknown, so it yields a syntax error at the root, with no group path
    // before it. After it, "list" prints error 16, and "exit" stops before a further prompt.
    const QByteArray out = runLoop(f, word + end + "list\nexit\n");
    const QByteArray tail = ">Error : 16 - No device available\n>";
    if (accepted)
        QCOMPARE(out, ">" + word + " ==>syntax error.\n" + tail);
    else
        QCOMPARE(out, ">Line too long, ignored.\n" + tail);
    // Either way, only "list" ran, so no piece of an overlong line reached a command.
    QCOMPARE(f.calls, QStringList({"list"}));
}

void TestConsoleStandard::outputVariable_data()
{
    QTest::addColumn<QString>("value");
    // The "@ROOT@" and "@OUT@" markers stand for the temporary directories, which are known only
    // when each row runs.
    QTest::addColumn<QString>("file");     // expected file under the root, empty: none
    QTest::addColumn<QByteArray>("expected");

    const QByteArray text = "hello\n";
    QTest::newRow("unset") << QString() << QString() << text;
    QTest::newRow("stdout") << "stdout" << QString() << text;
    // A file taken inside the root gets everything, and nothing reaches the captured standard
    // output.
    QTest::newRow("file in the root") << "out.log" << "out.log" << QByteArray();
    QTest::newRow("file in a directory of the root") << "sub/out.log" << "sub/out.log"
                                                     << QByteArray();
    QTest::newRow("absolute path inside") << "@ROOT@/sub/abs.log" << "sub/abs.log" << QByteArray();
    QTest::newRow("dot-dot inside") << "sub/../back.log" << "back.log" << QByteArray();
    QTest::newRow("escape with dot-dot") << "../escape.log" << QString()
        << "Output file \"../escape.log\" is outside the file system; writing to stdout.\n" + text;
    QTest::newRow("absolute path outside") << "@OUT@/abs.log" << QString()
        << "Output file \"@OUT@/abs.log\" is outside the file system; writing to stdout.\n" + text;
    // The link lives inside the root but points at a file outside it. Writing through it is
    // refused, and later checks confirm the target stays empty.
    QTest::newRow("link to a file outside") << "link.log" << QString()
        << "Output file \"link.log\" is outside the file system; writing to stdout.\n" + text;
    QTest::newRow("link to a directory outside") << "outdir/x.log" << QString()
        << "Output file \"outdir/x.log\" is outside the file system; writing to stdout.\n" + text;
    // The dangling link points outside, at a file that does not exist. It is reported as "cannot
    // be opened", not as outside, and the target is not created.
    QTest::newRow("dangling link") << "dangling.log" << QString()
        << "Output file \"dangling.log\" cannot be opened; writing to stdout.\n" + text;
    QTest::newRow("directory") << "sub" << QString()
        << "Output file \"sub\" cannot be opened; writing to stdout.\n" + text;
    QTest::newRow("fifo") << "fifo" << QString()
        << "Output file \"fifo\" cannot be opened; writing to stdout.\n" + text;
    QTest::newRow("missing directory") << "none/x.log" << QString()
        << "Output file \"none/x.log\" cannot be opened; writing to stdout.\n" + text;
}

void TestConsoleStandard::outputVariable()
{
    QFETCH(QString, value);
    QFETCH(QString, file);
    QFETCH(QByteArray, expected);

    // Builds a root with a "sub" directory beside an "outside" directory. Inside the root it adds
    // links to a file and to a directory outside, a dangling link and a FIFO, so each row meets a
    // real file-system case.
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString root = base.path() + "/filesystem";
    const QString outside = base.path() + "/outside";
    QVERIFY(QDir().mkpath(root + "/sub"));
    QVERIFY(QDir().mkpath(outside));
    QFile target(outside + "/target.log");
    QVERIFY(target.open(QIODevice::WriteOnly));
    target.close();
    QVERIFY(QFile::link(outside + "/target.log", root + "/link.log"));
    QVERIFY(QFile::link(outside, root + "/outdir"));
    QVERIFY(QFile::link(outside + "/created.log", root + "/dangling.log"));
    QCOMPARE(::mkfifo(QFile::encodeName(root + "/fifo").constData(), 0600), 0);

    // Only "@OUT@" appears in expected messages, because refusals quote the value as given and the
    // only absolute path in a message lies outside.
    value.replace("@ROOT@", root).replace("@OUT@", outside);
    expected.replace("@OUT@", outside.toLatin1());

    ConsoleFixture f;
    f.console->setFileSystemRoot(root);
    // A null value leaves "output" unset, so the "unset" row differs from "stdout".
    if (!value.isNull())
        f.console->setEnvVariable("output", value);
    f.take();
    f.console->output("hello\n");
    QCOMPARE(f.take(), expected);

    if (!file.isEmpty()) {
        QFile written(root + "/" + file);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), QByteArray("hello\n"));
    }
    // Nothing outside the root was written or created.
    QCOMPARE(QFileInfo(outside + "/target.log").size(), qint64(0));
    // Checks that the dangling link did not create its target and that nothing else appeared
    // outside.
    QCOMPARE(QDir(outside).entryList(QDir::Files | QDir::NoDotAndDotDot),
             QStringList({"target.log"}));
    // Checks that "../escape.log" made nothing one level above the root.
    QVERIFY(!QFile::exists(base.path() + "/escape.log"));
}

void TestConsoleStandard::outputFileIsAppendedPieceByPiece()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    // The file is given content first, to prove the console appends to it rather than replacing
    // it.
    QFile existing(root.path() + "/log.txt");
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("before\n");
    existing.close();

    ConsoleFixture f;
    f.console->setFileSystemRoot(root.path());
    f.console->setEnvVariable("output", "log.txt");
    // A syntax error returns 1. "list" returns 0 even though it prints error 16. Both texts go to
    // the file, so nothing is captured.
    QCOMPARE(f.run("nothing"), 1);
    QCOMPARE(f.run("list"), 0);
    QCOMPARE(f.take(), QByteArray());
    QVERIFY(existing.open(QIODevice::ReadOnly));
    QCOMPARE(existing.readAll(),
             QByteArray("before\nnothing ==>syntax error.\nError : 16 - No device available\n"));
    existing.close();

    // Back to standard output.
    f.console->setEnvVariable("output", "stdout");
    QCOMPARE(f.run("list"), 0);
    QCOMPARE(f.take(), QByteArray("Error : 16 - No device available\n"));
}

void TestConsoleStandard::refusalIsReportedOnce()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    ConsoleFixture f;
    f.console->setFileSystemRoot(root.path());
    f.console->setEnvVariable("output", "/etc/passwd");
    // Two writes under the same refused value give one notice. Setting a new refused value gives a
    // fresh notice.
    f.console->output("a\n");
    f.console->output("b\n");
    QCOMPARE(f.take(), QByteArray("Output file \"/etc/passwd\" is outside the file system; "
                                  "writing to stdout.\na\nb\n"));
    f.console->setEnvVariable("output", "/etc/group");
    f.console->output("c\n");
    QCOMPARE(f.take(), QByteArray("Output file \"/etc/group\" is outside the file system; "
                                  "writing to stdout.\nc\n"));
}

// With no root set, even an absolute path in a real directory counts as outside, and no file is
// created.
void TestConsoleStandard::noRootNoFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ConsoleFixture f;
    f.console->setEnvVariable("output", dir.path() + "/x.log");
    f.console->output("a\n");
    QVERIFY(f.take().endsWith("is outside the file system; writing to stdout.\na\n"));
    QVERIFY(!QFile::exists(dir.path() + "/x.log"));
}

QTEST_GUILESS_MAIN(TestConsoleStandard)
#include "tst_consolestandard.moc"
