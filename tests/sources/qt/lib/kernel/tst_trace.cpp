/*
 * Tests the trace output. trace(source) builds a statement, and when the statement ends its text
 * gets a 23-byte header and goes to a sink, and also into a trace file when one is open. The two
 * program variants format differently. Diagnostics sends header and message as one CR LF
 * terminated text and cuts long statements into 1023-byte pieces. HostService sends the header as
 * a text of its own and ends with a bare LF. Filter and time stamp settings come from the settings
 * store, which init clears before every slot, and resetTraceSettings makes the trace read them
 * again. A capturing sink stores every piece in m_pieces for the checks.
 */
#include "sources/qt/lib/kernel/programvariant.h"
#include "sources/qt/lib/kernel/settingsstore.h"
#include "sources/qt/lib/kernel/trace.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QtTest>

#include <cstdio>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Texts with several lines are indented by this many blanks, the width of one header.
const QByteArray Indent(23, ' ');

QByteArray hdr(const char* source)
{
    return traceHeader(QByteArray(source));
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // Returns a marker instead of an empty array, so a missing file fails the comparison instead
    // of passing as empty content.
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return f.readAll();
}

QString describedValue()
{
    // Formatting this value traces itself: the outer statement must not block.
    trace("inner") << "while formatting";
    return QStringLiteral("value");
}

} // namespace

class TestTrace : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void header_data();
    void header();
    void diagnosticsLine();
    void timeStamp_data();
    void timeStamp();
    void timeStampPrefix_data();
    void timeStampPrefix();
    void filter_data();
    void filter();
    void hostWritesHeaderApart();
    void innerLineFeeds_data();
    void innerLineFeeds();
    void longStatementsInPieces_data();
    void longStatementsInPieces();
    void hostDoesNotCutStatements();
    void settingsReadOnce();
    void machineHiveIsFallback();
    void writeTraceTextDirect();
    void nestedTraceDoesNotDeadlock();
    void threadsNeverInterleave();
    void traceFileFollowsSink();
    void traceFileNeverThroughSymlink();
    void traceFileNames_data();
    void traceFileNames();
    void hostHasNoTraceFile();
    void hexDump();
    void defaultSinkIsStandardError_data();
    void defaultSinkIsStandardError();

private:
    // An invalid QVariant leaves that setting untouched. After the sync, resetTraceSettings makes
    // the next trace read the new values.
    void setSettings(const QVariant& include, const QVariant& exclude, const QVariant& timeStamp);

    // Guards m_pieces, because threadsNeverInterleave calls the sink from two worker threads at
    // once.
    QMutex m_lock;
    QList<QByteArray> m_pieces;
};

// Gives every slot the same start: the Diagnostics variant, no debug settings in either hive, a
// fresh settings cache, a capturing sink, no open trace file, the default trace.log name and no
// trace directory.
void TestTrace::init()
{
    setProgramVariant(ProgramVariant::Diagnostics);
    {
        auto registry = openRegistry(RegistryHive::CurrentUser);
        registry->remove(QStringLiteral("Halvard"));
        registry->sync();
        auto machine = openRegistry(RegistryHive::LocalMachine);
        machine->remove(QStringLiteral("Halvard"));
        machine->sync();
    }
    // The reset comes after the hives are cleared, so no cached value outlives the removed
    // settings.
    resetTraceSettings();
    m_pieces.clear();
    setTraceSink([this](const QByteArray& text) {
        QMutexLocker lock(&m_lock);
        m_pieces.append(text);
    });
    // The file is closed before its directory is removed, so nothing goes on writing into a
    // deleted file.
    closeTraceFile();
    setTraceFileName(QStringLiteral("trace.log"));
    QDir(traceDirectory()).removeRecursively();
}

void TestTrace::cleanup()
{
    closeTraceFile();
    // An empty sink restores the default standard error output, which defaultSinkIsStandardError
    // relies on.
    setTraceSink(TraceSink());
    setProgramVariant(ProgramVariant::Diagnostics);
}

void TestTrace::setSettings(const QVariant& include, const QVariant& exclude,
                            const QVariant& timeStamp)
{
    auto registry = openRegistry(RegistryHive::CurrentUser);
    if (include.isValid())
        registry->setValue(QStringLiteral("/Halvard/qt/debug/filter/include"), include);
    if (exclude.isValid())
        registry->setValue(QStringLiteral("/Halvard/qt/debug/filter/exclude"), exclude);
    if (timeStamp.isValid())
        registry->setValue(QStringLiteral("/Halvard/qt/debug/includeTimeStamp"), timeStamp);
    registry->sync();
    resetTraceSettings();
}

// The source fills a 20-byte field between brackets, padded with blanks or cut after 20, followed
// by one blank, so every header is 23 bytes.
void TestTrace::header_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("short") << QByteArray("abc") << QByteArray("[abc" + QByteArray(17, ' ') + "] ");
    QTest::newRow("exactly 20") << QByteArray(20, 'x') << QByteArray("[" + QByteArray(20, 'x') + "] ");
    QTest::newRow("25 is cut") << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXY")
                               << QByteArray("[ABCDEFGHIJKLMNOPQRST] ");
    QTest::newRow("empty") << QByteArray() << QByteArray("[" + QByteArray(20, ' ') + "] ");
}

void TestTrace::header()
{
    QFETCH(QByteArray, source);
    QFETCH(QByteArray, expected);
    QCOMPARE(traceHeader(source), expected);
    QCOMPARE(traceHeader(source).size(), 23);
}

void TestTrace::diagnosticsLine()
{
    // tracefmt::hex switches the base for the integers that follow, so -1 prints as ffffffff and
    // 255 as ff; tracefmt::dec switches back for -7. A bool prints as 1, the QString comes out as
    // Latin-1 bytes, and the QByteArray keeps its embedded NUL, which gives 46 bytes in all.
    trace("main") << "Value " << 42 << ' ' << true << ' ' << tracefmt::hex << 255 << ' ' << -1
                  << tracefmt::dec << ' ' << -7 << ' ' << 2.5 << ' ' << QStringLiteral("caf\u00e9")
                  << ' ' << QByteArray("raw\0bytes", 9);
    QCOMPARE(m_pieces.size(), 1);
    QCOMPARE(m_pieces.first(),
             hdr("main") + QByteArray("Value 42 1 ff ffffffff -7 2.5 caf\xe9 raw\0bytes\r\n", 46));
}

// Each field is padded with blanks, not zeros: hours, minutes and seconds to two places and
// milliseconds to three, followed by a blank, 13 characters in all.
void TestTrace::timeStamp_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("expected");
    QTest::newRow("blank padded") << QTime(14, 7, 9, 5) << "14: 7: 9.  5 ";
    QTest::newRow("single digits") << QTime(9, 5, 3, 42) << " 9: 5: 3. 42 ";
    QTest::newRow("midnight") << QTime(0, 0, 0, 0) << " 0: 0: 0.  0 ";
    QTest::newRow("full widths") << QTime(23, 59, 58, 999) << "23:59:58.999 ";
    // Equal minute and second values must not be mixed up by the substitution.
    QTest::newRow("same numbers") << QTime(1, 1, 1, 1) << " 1: 1: 1.  1 ";
}

void TestTrace::timeStamp()
{
    QFETCH(QTime, time);
    QFETCH(QString, expected);
    QCOMPARE(traceTimeStamp(time), expected);
}

// Any value that converts to true turns the stamp on, while the text no, false and a missing value
// leave it off.
void TestTrace::timeStampPrefix_data()
{
    QTest::addColumn<QVariant>("flag");
    QTest::addColumn<bool>("on");
    QTest::newRow("bool true") << QVariant(true) << true;
    QTest::newRow("text true") << QVariant(QStringLiteral("true")) << true;
    QTest::newRow("number 1") << QVariant(1) << true;
    QTest::newRow("bool false") << QVariant(false) << false;
    QTest::newRow("text no") << QVariant(QStringLiteral("no")) << false;
    QTest::newRow("missing") << QVariant() << false;
}

void TestTrace::timeStampPrefix()
{
    QFETCH(QVariant, flag);
    QFETCH(bool, on);
    setSettings(QVariant(), QVariant(), flag);
    const QRegularExpression stamp(QStringLiteral("^[ \\d]\\d:[ \\d]\\d:[ \\d]\\d\\.[ \\d]{2}\\d $"));

    trace("main") << "x";
    // In the host variant the next statement comes out as two pieces, header and message, each
    // with a stamp of its own, so three pieces are checked.
    setProgramVariant(ProgramVariant::HostService);
    trace("main") << "y";
    QCOMPARE(m_pieces.size(), 3);
    const QList<QByteArray> bodies{hdr("main") + "x\r\n", "[main" + QByteArray(16, ' ') + "]",
                                   "y\n"};
    for (int i = 0; i < 3; ++i) {
        const QByteArray& piece = m_pieces.at(i);
        QVERIFY2(piece.endsWith(bodies.at(i)), piece.constData());
        // Whatever comes before the expected body is the prefix: a full time stamp when the flag
        // is on, nothing when it is off.
        const QString prefix = QString::fromLatin1(piece.left(piece.size() - bodies.at(i).size()));
        if (on)
            QVERIFY2(stamp.match(prefix).hasMatch(), qPrintable(prefix));
        else
            QCOMPARE(prefix, QString());
    }
}

// Include and exclude are case-sensitive regular expressions matched anywhere in the source unless
// anchored. A source passes when include matches and exclude does not. An empty include passes
// every source, an invalid include blocks every source and an invalid exclude never blocks.
void TestTrace::filter_data()
{
    QTest::addColumn<QString>("include");
    QTest::addColumn<QString>("exclude");
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("passes");
    QTest::newRow("include matches") << "DIAG" << "" << "DIAGIMPL" << true;
    QTest::newRow("include anywhere") << "SOCK" << "" << "DIAGSOCKET" << true;
    QTest::newRow("include misses") << "DIAG" << "" << "main" << false;
    QTest::newRow("include is case-sensitive") << "diag" << "" << "DIAGIMPL" << false;
    QTest::newRow("anchored exclude hits") << ".*" << "^main$" << "main" << false;
    QTest::newRow("anchored exclude misses") << ".*" << "^main$" << "mainx" << true;
    QTest::newRow("exclude others") << ".*" << "^main$" << "DIAGIMPL" << true;
    QTest::newRow("empty include passes all") << "" << "main" << "main" << true;
    QTest::newRow("default") << ".*" << "" << "anything" << true;
    QTest::newRow("include and exclude") << "^TAB" << "USB" << "TABUSB" << false;
    QTest::newRow("include and exclude pass") << "^TAB" << "USB" << "TABDSL" << true;
    QTest::newRow("invalid include filters all") << "[" << "" << "main" << false;
    QTest::newRow("invalid exclude never hits") << ".*" << "(" << "main" << true;
    // TAB* means TA followed by any number of B, so TAGS matches; the pattern is not a wildcard.
    QTest::newRow("regular expression, not wildcard") << "TAB*" << "" << "TAGS" << true;
}

// Checks the direct query and a real statement alike, so the filter decision and what reaches the
// sink have to agree.
void TestTrace::filter()
{
    QFETCH(QString, include);
    QFETCH(QString, exclude);
    QFETCH(QString, source);
    QFETCH(bool, passes);
    setSettings(include, exclude, QVariant());
    QCOMPARE(traceSourcePasses(source.toLatin1()), passes);
    trace(source.toLatin1().constData()) << "message";
    if (passes)
        QCOMPARE(m_pieces, QList<QByteArray>{traceHeader(source.toLatin1()) + "message\r\n"});
    else
        QVERIFY(m_pieces.isEmpty());
}

// The host service writes the header as a text of its own, without the blank,
// and still writes the message of a filtered source; no CR LF.
void TestTrace::hostWritesHeaderApart()
{
    setProgramVariant(ProgramVariant::HostService);
    setSettings(QStringLiteral("CV740"), QVariant(), QVariant());
    trace("CV740SRV") << "started";
    // This source fails the include, yet its message still arrives, only without a header.
    trace("DIAGSERVER") << "filtered";
    QCOMPARE(m_pieces, (QList<QByteArray>{"[CV740SRV" + QByteArray(12, ' ') + "]", "started\n",
                                          "filtered\n"}));
}

// In Diagnostics each non-empty line becomes its own piece indented by 23 blanks, with the header
// only on the first line; empty lines and a final line feed add nothing. The host variant sends
// the header apart and ends each line with LF.
void TestTrace::innerLineFeeds_data()
{
    QTest::addColumn<bool>("host");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::newRow("diagnostics, header on the first line")
        << false << "first\nsecond"
        << QList<QByteArray>{Indent + hdr("main") + "first\r\n", Indent + "second\r\n"};
    QTest::newRow("diagnostics, empty lines dropped")
        << false << "a\n\n\nb\n"
        << QList<QByteArray>{Indent + hdr("main") + "a\r\n", Indent + "b\r\n"};
    QTest::newRow("diagnostics, final line feed only")
        << false << "a\n" << QList<QByteArray>{Indent + hdr("main") + "a\r\n"};
    QTest::newRow("host")
        << true << "first\nsecond"
        << QList<QByteArray>{"[main" + QByteArray(16, ' ') + "]", Indent + "first\n",
                             Indent + "second\n"};
}

void TestTrace::innerLineFeeds()
{
    QFETCH(bool, host);
    QFETCH(QString, message);
    QFETCH(QList<QByteArray>, pieces);
    setProgramVariant(host ? ProgramVariant::HostService : ProgramVariant::Diagnostics);
    trace("main") << message;
    QCOMPARE(m_pieces, pieces);
}

void TestTrace::longStatementsInPieces_data()
{
    QTest::addColumn<int>("total");   // header + message + line feed
    QTest::addColumn<QList<int>>("sizes");
    // 3000 bytes are cut into 1023, 1023 and 954. A statement of exactly 1023 bytes stays whole,
    // and one of 1024 leaves a 1-byte piece.
    QTest::newRow("3000") << 3000 << QList<int>{1023, 1023, 954};
    QTest::newRow("exactly one buffer") << 1023 << QList<int>{1023};
    QTest::newRow("one over") << 1024 << QList<int>{1023, 1};
    QTest::newRow("two buffers") << 2046 << QList<int>{1023, 1023};
}

void TestTrace::longStatementsInPieces()
{
    QFETCH(int, total);
    QFETCH(QList<int>, sizes);
    QByteArray message;
    // The message length is total minus the 23 header bytes and one line feed, so the whole
    // statement is exactly total bytes.
    for (int i = 0; message.size() < total - 24; ++i)
        message += char('a' + i % 26);
    trace("main") << message;
    QCOMPARE(m_pieces.size(), sizes.size());
    QByteArray joined;
    for (int i = 0; i < sizes.size(); ++i) {
        QByteArray piece = m_pieces.at(i);
        // Sizes are taken with CR LF folded to LF, which is how the table counts them.
        piece.replace("\r\n", "\n");
        QCOMPARE(piece.size(), sizes.at(i));
        joined += piece;
    }
    QCOMPARE(joined, hdr("main") + message + '\n');
}

void TestTrace::hostDoesNotCutStatements()
{
    // The host variant sends a 3000-byte message whole after its separate header, without the
    // 1023-byte cut.
    setProgramVariant(ProgramVariant::HostService);
    const QByteArray message(3000, 'm');
    trace("main") << message;
    QCOMPARE(m_pieces.size(), 2);
    QCOMPARE(m_pieces.at(1), message + '\n');
}

void TestTrace::settingsReadOnce()
{
    // Settings are read at the first trace and then kept, so a changed include has no effect until
    // resetTraceSettings; after that, source main is filtered out. The check below also expects
    // version 1.0.0 in the user hive.
    setSettings(QStringLiteral("main"), QVariant(), QVariant());
    trace("main") << "1";
    {
        auto registry = openRegistry(RegistryHive::CurrentUser);
        QCOMPARE(registry->value(QStringLiteral("/Halvard/qt/debug/version")).toString(),
                 QStringLiteral("1.0.0"));
        registry->setValue(QStringLiteral("/Halvard/qt/debug/filter/include"), QStringLiteral("other"));
        registry->sync();
    }
    trace("main") << "2";
    QCOMPARE(m_pieces.size(), 2);   // the change waits for the next start
    resetTraceSettings();
    trace("main") << "3";
    QCOMPARE(m_pieces.size(), 2);
}

// The logging switch writes the filter into the machine hive: the trace reads
// it there when the user hive has no value of its own, and the user's wins.
void TestTrace::machineHiveIsFallback()
{
    {
        auto machine = openRegistry(RegistryHive::LocalMachine);
        machine->setValue(QStringLiteral("/Halvard/qt/debug/filter/include"), QStringLiteral("DIAG"));
        machine->setValue(QStringLiteral("/Halvard/qt/debug/filter/exclude"), QStringLiteral("SOCK"));
        machine->sync();
    }
    resetTraceSettings();
    QVERIFY(traceSourcePasses("DIAGIMPL"));
    QVERIFY(!traceSourcePasses("DIAGSOCKET"));
    QVERIFY(!traceSourcePasses("main"));

    // Once the user hive holds its own include, that include decides: main now passes and DIAGIMPL
    // is filtered out.
    setSettings(QStringLiteral("main"), QVariant(), QVariant());
    QVERIFY(traceSourcePasses("main"));
    QVERIFY(!traceSourcePasses("DIAGIMPL"));
}

// Raw text skips the header and the filter but still gets the variant's line ends. A single line
// goes out unindented, two lines each get the indent, and the host variant keeps the LF as it is.
void TestTrace::writeTraceTextDirect()
{
    writeTraceText("abc\n");
    writeTraceText("x\ny");
    setProgramVariant(ProgramVariant::HostService);
    writeTraceText("abc\n");
    QCOMPARE(m_pieces, (QList<QByteArray>{"abc\r\n", Indent + "x\r\n", Indent + "y\r\n", "abc\n"}));
}

void TestTrace::nestedTraceDoesNotDeadlock()
{
    // The inner statement reaches the sink first: the outer one is only sent when it ends, after
    // describedValue has returned.
    trace("outer") << "got " << describedValue();
    QCOMPARE(m_pieces, (QList<QByteArray>{hdr("inner") + "while formatting\r\n",
                                          hdr("outer") + "got value\r\n"}));
}

// Statements of several pieces from two threads: every line stays whole.
void TestTrace::threadsNeverInterleave()
{
    // 1500 bytes plus header and CR LF exceed 1023, so each statement goes out in two pieces.
    // Split on LF, the joined output gives only whole lines if the other thread's pieces never
    // come between the two pieces of one statement.
    const int perThread = 150;
    const int length = 1500;
    auto worker = [&](char letter) {
        const QByteArray text(length, letter);
        for (int i = 0; i < perThread; ++i)
            trace(letter == 'a' ? "THREADA" : "THREADB") << text;
    };
    std::thread a(worker, 'a');
    std::thread b(worker, 'b');
    a.join();
    b.join();
    QByteArray all;
    for (const QByteArray& piece : m_pieces)
        all += piece;
    const QList<QByteArray> lines = all.split('\n');
    // 300 lines, plus an empty last element after the final LF.
    QCOMPARE(lines.size(), 2 * perThread + 1);
    QVERIFY(lines.last().isEmpty());
    const QByteArray lineA = hdr("THREADA") + QByteArray(length, 'a') + '\r';
    const QByteArray lineB = hdr("THREADB") + QByteArray(length, 'b') + '\r';
    for (int i = 0; i + 1 < lines.size(); ++i)
        QVERIFY2(lines.at(i) == lineA || lines.at(i) == lineB, "interleaved trace line");
}

void TestTrace::traceFileFollowsSink()
{
    // enableTraceFile does not create the trace directory, so without one nothing opens. Once the
    // directory exists, enabling opens trace.log inside it, restricts the directory to mode 0700
    // and empties an existing file. From then on the file receives exactly the bytes the sink
    // gets.
    enableTraceFile(2);
    QVERIFY(!traceFileOpen());
    QVERIFY(!QFile::exists(traceFileName()));

    QVERIFY(QDir().mkpath(traceDirectory()));
    ::chmod(QFile::encodeName(traceDirectory()).constData(), 0755);
    {
        QFile old(traceFileName());
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old contents\n");
    }
    enableTraceFile(3);
    QVERIFY(traceFileOpen());
    QCOMPARE(traceFileName(), traceDirectory() + QStringLiteral("/trace.log"));
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(traceDirectory()).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0700);
    QCOMPARE(readFile(traceFileName()), QByteArray());   // emptied

    trace("main") << "to the file";
    writeTraceText("a\nb");
    QByteArray expected;
    for (const QByteArray& piece : m_pieces)
        expected += piece;
    QCOMPARE(readFile(traceFileName()), expected);

    // Enabling again starts a new, empty file.
    enableTraceFile(1);
    QCOMPARE(readFile(traceFileName()), QByteArray());
}

// The trace file is never opened through a symbolic link, whether the link is the file or the
// directory; the target keeps its contents and the sink still receives the statement.
void TestTrace::traceFileNeverThroughSymlink()
{
    QVERIFY(QDir().mkpath(traceDirectory()));
    // The target lies outside the trace directory, so the link is the only way the trace could
    // reach it.
    const QString target = QDir(traceDirectory()).absoluteFilePath(QStringLiteral("../target.txt"));
    {
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    const QString link = traceDirectory() + QStringLiteral("/link.log");
    QVERIFY(QFile::link(target, link));
    setTraceFileName(QStringLiteral("link.log"));
    QCOMPARE(traceFileName(), link);
    enableTraceFile(1);
    QVERIFY(!traceFileOpen());
    trace("main") << "must not reach the target";
    QCOMPARE(readFile(target), QByteArray("keep"));
    QCOMPARE(m_pieces.size(), 1);   // the sink still gets it
    QFile::remove(target);

    // A symlinked trace directory is refused as well.
    QDir(traceDirectory()).removeRecursively();
    const QString elsewhere = QDir::cleanPath(traceDirectory() + QStringLiteral("/../elsewhere"));
    QVERIFY(QDir().mkpath(elsewhere));
    QVERIFY(QFile::link(elsewhere, traceDirectory()));
    setTraceFileName(QStringLiteral("trace.log"));
    enableTraceFile(1);
    QVERIFY(!traceFileOpen());
    QVERIFY(!QFile::exists(elsewhere + QStringLiteral("/trace.log")));
    QFile::remove(traceDirectory());
    QDir(elsewhere).removeRecursively();
}

// Only a bare file name is accepted. Parent references, either kind of path separator, absolute
// paths and an empty name all fall back to trace.log, which still opens.
void TestTrace::traceFileNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("plain") << "Tool.log" << true;
    QTest::newRow("parent") << "../escape.log" << false;
    QTest::newRow("dot dot") << ".." << false;
    QTest::newRow("sub directory") << "a/b.log" << false;
    QTest::newRow("absolute") << "/tmp/x.log" << false;
    QTest::newRow("windows path") << "c:\\Tool.log" << false;
    QTest::newRow("empty") << "" << false;
}

void TestTrace::traceFileNames()
{
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    setTraceFileName(name);
    const QString expected = traceDirectory() + QLatin1Char('/')
                             + (accepted ? name : QStringLiteral("trace.log"));
    QCOMPARE(traceFileName(), expected);
    enableTraceFile(1);
    QVERIFY(traceFileOpen());
    QVERIFY(QFile::exists(expected));
}

void TestTrace::hostHasNoTraceFile()
{
    // The host variant ignores both the file name and enableTraceFile: no file opens and the trace
    // directory is not even created.
    setProgramVariant(ProgramVariant::HostService);
    setTraceFileName(QStringLiteral("host.log"));
    enableTraceFile(3);
    QVERIFY(!traceFileOpen());
    QVERIFY(traceFileName().endsWith(QStringLiteral("/trace.log")));
    QVERIFY(!QFile::exists(traceDirectory()));
}

void TestTrace::hexDump()
{
    // Each line holds sixteen bytes in groups of four, in upper-case hex, then a | and one
    // character per byte: printable bytes as themselves, here including 0x7F, and others as dots.
    // The short last line is padded so its | lines up with the full line's.
    const unsigned char data[] = {0x41, 0x00, 0x7F, 0x80, 0x20, 0x7E, 0x1F, 0xFF,
                                  0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x0A};
    const QString dump = traceHexDump(QStringLiteral("> "), data, int(sizeof data), false, 4);
    const QStringList lines = dump.split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0),
             QStringLiteral("> 41007F80 207E1FFF 30313233 34353637 |A.\x7f. ~..01234567"));
    QVERIFY(lines.at(1).startsWith(QStringLiteral("> 0A ")));
    QVERIFY(lines.at(1).endsWith(QStringLiteral("|.")));
    QCOMPARE(lines.at(1).indexOf(QLatin1Char('|')), lines.at(0).indexOf(QLatin1Char('|')));
    // A null pointer or a zero size gives an empty dump.
    QVERIFY(traceHexDump(QString(), nullptr, 4).isEmpty());
    QVERIFY(traceHexDump(QString(), data, 0).isEmpty());
}

void TestTrace::defaultSinkIsStandardError_data()
{
    QTest::addColumn<bool>("host");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("diagnostics") << false << QByteArray(hdr("main") + "to stderr\r\n");
    // The host service writes each text once, not once per output.
    QTest::newRow("host") << true << QByteArray("[main" + QByteArray(16, ' ') + "]to stderr\n");
}

void TestTrace::defaultSinkIsStandardError()
{
    QFETCH(bool, host);
    QFETCH(QByteArray, expected);
    setProgramVariant(host ? ProgramVariant::HostService : ProgramVariant::Diagnostics);
    // Flushes stderr before the redirect so earlier output does not land in the capture. It then
    // points descriptor 2 at a temporary file, traces, flushes again and puts the saved descriptor
    // back before comparing.
    setTraceSink(TraceSink());
    QTemporaryFile capture;
    QVERIFY(capture.open());
    std::fflush(stderr);
    const int saved = ::dup(2);
    QVERIFY(saved >= 0);
    ::dup2(capture.handle(), 2);
    trace("main") << "to stderr";
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    QCOMPARE(readFile(capture.fileName()), expected);
}

QTEST_MAIN(TestTrace)
#include "tst_trace.moc"
