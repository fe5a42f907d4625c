// Saves of the host service on a full disk: the configuration file, a backup,
// the restore copy of saveall and a backup's "store.repair" are written by a
// child process whose files cannot grow past 1024 bytes. Every file that was
// there keeps its content byte for byte, the console answers with the
// command's failure, the system log says what was not written, and the
// settings in memory stay as they were.

#include "servicefixture.h"

#include "tests/platform/safefile/filesizelimit.h"
#include "tests/platform/safefile/filetree.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace servicefixture;

namespace {

const int FileSizeLimit = 1024;

using Files = QMap<QString, QByteArray>;   // path below the root -> content

// Every regular file below dir, by its path relative to dir.
Files filesBelow(const QString& dir)
{
    Files files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(dir).relativeFilePath(path), readFile(path));
    }
    return files;
}

// The child's answers, each ended by a line "@@".
QList<QByteArray> splitAnswers(const QByteArray& output)
{
    QList<QByteArray> answers;
    int from = 0;
    for (int at; (at = output.indexOf("\n@@\n", from)) >= 0; from = at + 4)
        answers << output.mid(from, at - from);
    return answers;
}

QByteArray repairLines(int count)
{
    QByteArray lines;
    for (int i = 0; i < count; ++i)
        lines += "cv740srv.config,/earlier/save/number/" + QByteArray::number(i).rightJustified(4, '0') + "\n";
    return lines;
}

// The run directory at root: the configuration file main, its default
// backup (so that the start makes none) and the files of before, to which
// the two are added.
void makeRoot(const QString& root, const QByteArray& main, Files* before)
{
    QVERIFY(QDir().mkpath(root + "/filesystem/configuration"));
    before->insert("filesystem/backup/default/cv740srv.config", main);
    before->insert("cv740srv.config", main);
    for (auto it = before->cbegin(); it != before->cend(); ++it) {
        QVERIFY(QDir().mkpath(QFileInfo(root + "/" + it.key()).path()));
        QVERIFY(writeFile(root + "/" + it.key(), it.value()));
    }
}

// The console lines run by the child on the file tree at root with the file
// size limit in force; one answer a line.
void runLimited(const QString& root, const QStringList& lines, QList<QByteArray>* answers)
{
    FileSizeLimitedProcess child(FileSizeLimit);
    child.start(QStringLiteral(CONFIG_SAVE_CHILD), QStringList{root} + lines);
    QVERIFY(child.waitForFinished(120000));
    const QByteArray errors = child.readAllStandardError();
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QVERIFY2(child.exitCode() == 0, errors.constData());
    *answers = splitAnswers(child.readAllStandardOutput());
    QCOMPARE(answers->size(), lines.size());
}

} // namespace

class TestConfigFullDisk : public QObject
{
    Q_OBJECT

private slots:
    void saveThatDoesNotFitKeepsEveryFile_data();
    void saveThatDoesNotFitKeepsEveryFile();
    void failedSaveLeavesNoBackupBehind_data();
    void failedSaveLeavesNoBackupBehind();
};

void TestConfigFullDisk::saveThatDoesNotFitKeepsEveryFile_data()
{
    QTest::addColumn<QByteArray>("main");      // the configuration file before
    QTest::addColumn<Files>("before");         // other files before, below the root
    QTest::addColumn<QStringList>("lines");    // typed into the console; the last but one saves
    QTest::addColumn<QString>("answer");       // pattern of the saving command's answer
    QTest::addColumn<QString>("logLine");      // pattern of the system log line
    QTest::addColumn<QString>("pad1");         // the setting pad1 in memory afterwards

    const QString big1(450, QLatin1Char('x'));
    const QString big2(450, QLatin1Char('y'));
    const QByteArray small = configXml({{"dbgtrace", "off"}, {"pad1", "short"}, {"pad2", "short"}});
    const QStringList grow{"system config pad1=" + big1, "system config pad2=" + big2};
    const QString saveAllFailed =
        "^Failed to save configuration Restore_\\d\\d_\\d\\d_\\d{4}_\\d{6}\r\n"
        "saveall ==>Internal error !!\\.\r\n=>$";
    const QString snapFailed =
        "^Failed to save configuration snap\r\nconfig save filename=snap ==>Internal error !!\\.\r\n=>$";

    // saveall: the restore copy of the small file fits, the grown document
    // does not.
    QTest::newRow("main configuration")
        << small << Files() << grow + QStringList{"saveall", "system config"} << saveAllFailed
        << "Configuration file .*/root/cv740srv\\.config not written : File too large" << big1;
    // config save over an earlier backup of that name.
    QTest::newRow("backup")
        << small << Files{{"filesystem/backup/snap/cv740srv.config", small + "<!-- earlier -->\n"}}
        << grow + QStringList{"config save filename=snap", "system config"} << snapFailed
        << "Configuration file \\./backup/snap/cv740srv\\.config not written : File too large" << big1;
    // saveall of a configuration file that is itself larger than what fits:
    // its restore copy fails, so the file is not replaced either.
    const QString huge(1100, QLatin1Char('z'));
    QTest::newRow("restore copy")
        << configXml({{"pad1", huge}}) << Files() << QStringList{"saveall", "system config"}
        << saveAllFailed
        << "Configuration file .*/root/cv740srv\\.config not written : copy to "
           "\\./backup/Restore_\\d\\d_\\d\\d_\\d{4}_\\d{6}/cv740srv\\.config failed"
        << huge;
    // config save whose line in "store.repair" does not fit: the line is
    // taken back.
    QTest::newRow("backup index")
        << small << Files{{"filesystem/backup/snap/store.repair", repairLines(24)}}
        << QStringList{"config save filename=snap", "system config"} << snapFailed
        << "File \\./backup/snap/store\\.repair not written : File too large" << "short";
}

void TestConfigFullDisk::saveThatDoesNotFitKeepsEveryFile()
{
    QFETCH(QByteArray, main);
    QFETCH(Files, before);
    QFETCH(QStringList, lines);
    QFETCH(QString, answer);
    QFETCH(QString, logLine);
    QFETCH(QString, pad1);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString root = QDir(tmp.path()).canonicalPath() + "/root";
    makeRoot(root, main, &before);
    if (QTest::currentTestFailed())
        return;
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        QVERIFY(it.value().size() < FileSizeLimit || it.key().endsWith("cv740srv.config"));

    QList<QByteArray> answers;
    runLimited(root, lines, &answers);
    if (QTest::currentTestFailed())
        return;

    // The saving command failed, through the console's error result.
    const QString saving = QString::fromLatin1(answers.at(answers.size() - 2));
    QVERIFY2(QRegularExpression(answer).match(saving).hasMatch(), qPrintable(saving));
    // The settings in memory are those set before.
    const QByteArray listing = answers.last();
    const QByteArray setting = QString("pad1").leftJustified(20).toLatin1() + ": " + pad1.toLatin1() + "\r\n";
    QVERIFY2(listing.contains(setting), listing.constData());

    // Every file that was there is as it was. New are only the system log
    // and a backup's index and copy: no temporary file is left behind.
    const Files after = filesBelow(root);
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        QVERIFY2(after.value(it.key()) == it.value(), qPrintable(it.key()));
    const QRegularExpression allowed(
        "^filesystem/(syslog\\.log|backup/(snap|Restore_\\d\\d_\\d\\d_\\d{4}_\\d{6})/"
        "(store\\.repair|cv740srv\\.config))$");
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (!before.contains(it.key()))
            QVERIFY2(allowed.match(it.key()).hasMatch(), qPrintable(it.key()));
        if (it.key().endsWith("/cv740srv.config") && it.key().contains("Restore_"))
            QCOMPARE(it.value(), main);   // a restore copy is whole
    }

    // The system log names the file that was not written.
    const QString log = QString::fromLatin1(after.value("filesystem/syslog.log"));
    QVERIFY2(QRegularExpression("^\\[\\d\\d:\\d\\d:\\d\\d\\] " + logLine + "$",
                                QRegularExpression::MultilineOption)
                 .match(log)
                 .hasMatch(),
             qPrintable(log));
}

// A save that fails on a full disk leaves the file tree as it was: no folder,
// restore copy or "store.repair" of its own stays behind, an earlier
// backup's "store.repair" keeps its content, and config list shows what it
// showed before.
void TestConfigFullDisk::failedSaveLeavesNoBackupBehind_data()
{
    QTest::addColumn<QByteArray>("main");  // the configuration file before
    QTest::addColumn<Files>("before");     // other files before, below the root
    QTest::addColumn<QString>("save");     // the saving command

    const QByteArray small = configXml({{"dbgtrace", "off"}, {"pad1", "short"}, {"pad2", "short"}});
    const QByteArray huge = configXml({{"pad1", QString(1100, QLatin1Char('z'))}});
    QTest::newRow("config save, new name") << small << Files() << "config save filename=fulltest";
    QTest::newRow("config save, earlier backup")
        << small
        << Files{{"filesystem/backup/fulltest/store.repair", repairLines(2)},
                 {"filesystem/backup/fulltest/cv740srv.config", small}}
        << "config save filename=fulltest";
    QTest::newRow("saveall") << small << Files() << "saveall";
    QTest::newRow("saveall, restore copy too large") << huge << Files() << "saveall";
}

void TestConfigFullDisk::failedSaveLeavesNoBackupBehind()
{
    QFETCH(QByteArray, main);
    QFETCH(Files, before);
    QFETCH(QString, save);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString root = QDir(tmp.path()).canonicalPath() + "/root";
    makeRoot(root, main, &before);
    if (QTest::currentTestFailed())
        return;
    const Files tree = treeBelow(root);

    // The grown document does not fit.
    const QStringList lines{"config list", "system config pad1=" + QString(450, QLatin1Char('x')),
                            "system config pad2=" + QString(450, QLatin1Char('y')), save, "config list"};
    QList<QByteArray> answers;
    runLimited(root, lines, &answers);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(answers.at(3).startsWith("Failed to save configuration "), answers.at(3).constData());

    QCOMPARE(answers.at(4), answers.at(0));
    Files after = treeBelow(root);
    QVERIFY(after.contains("filesystem/syslog.log"));
    after.remove("filesystem/syslog.log");
    QCOMPARE(after.keys(), tree.keys());
    QCOMPARE(after, tree);
}

QTEST_GUILESS_MAIN(TestConfigFullDisk)
#include "tst_configfulldisk.moc"
