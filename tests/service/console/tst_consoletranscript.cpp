// A whole session through a console with a few declared groups, compared byte
// for byte with the stored transcript. Each typed line is shown after the
// prompt the standard mode would show, as a terminal with local echo does.

#include "consolefixture.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#ifndef CONSOLE_DATA_DIR
#error CONSOLE_DATA_DIR must name the test data directory
#endif

class TestConsoleTranscript : public QObject
{
    Q_OBJECT

private slots:
    void session();
};

void TestConsoleTranscript::session()
{
    const QStringList lines = {
        // help at the root, of a group, of a command
        "help",
        "help env",
        "help nothing",
        // unknown words, commands with and without words
        "foo",
        "list",
        "list extra",
        // variables
        "env",
        "help",
        "set var=greeting value=\"hello world\"",
        "get var=greeting",
        "get var=missing",
        "set var=copy value=$greeting",
        "get var=copy",
        "set var=nothing value=$missing",
        "get var=nothing",
        // missing and invalid parameters
        "set var=x",
        "set var=x value=1 bad=2",
        "set bogus",
        "get help",
        "get help var",
        "..",
        "..",
        // nested groups, absolute lines and ":"
        "atm phonebook",
        "help",
        "add desc=home addr=8.35",
        "add desc=home",
        "? add",
        "..",
        "help",
        "ifadd",
        ":",
        ":atm phonebook",
        "list",
        ":adsl log state=on file=true",
        ":adsl log file=true",
        ":adsl log state=on verbose",
        ":adsl",
        "help log",
        "foo",
        "   ",
        "foo=1",
        // a command failing, built-in words given to a command
        ":debug fs",
        "cd",
        "cd dir=nowhere",
        "cd ..",
        "dump exit",
        "dump file=$missing",
        "..",
        "help",
        "fs",
        "..",
        "..",
        "..",
        "atm=1",
        ":env get var=greeting",
        "exit",
    };

    ConsoleFixture f;
    f.console->setObjectName("console");
    QByteArray transcript;
    for (const QString& line : lines) {
        transcript += (f.console->groupPath().trimmed() + f.console->prompt() + line + "\n")
                          .toLatin1();
        f.take();
        const int result = f.run(line);
        transcript += f.take();
        transcript += "[" + QByteArray::number(result) + "]\n";
    }

    QFile golden(QStringLiteral(CONSOLE_DATA_DIR) + "/session.txt");
    QVERIFY2(golden.open(QIODevice::ReadOnly), qPrintable(golden.fileName()));
    const QByteArray expected = golden.readAll();
    if (transcript != expected) {
        QFile actual(QDir::current().absoluteFilePath("session.actual.txt"));
        if (actual.open(QIODevice::WriteOnly))
            actual.write(transcript);
        qWarning("transcript differs; the session as run is in %s",
                 qPrintable(actual.fileName()));
    }
    QCOMPARE(transcript, expected);
}

QTEST_GUILESS_MAIN(TestConsoleTranscript)
#include "tst_consoletranscript.moc"
