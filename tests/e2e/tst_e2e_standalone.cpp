// Test programs started directly from a shell, with nothing but HOME and PATH
// (env -i HOME=... PATH=...): they set up the environment ctest gives them
// on their own, pass, leave the home directory untouched and remove their
// private directories when they end.

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Every entry below dir.
QStringList contents(const QString& dir)
{
    QStringList found;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next().mid(dir.size() + 1);
    return found;
}

} // namespace

class TestE2eStandalone : public QObject
{
    Q_OBJECT

private slots:
    void runsAlone_data();
    void runsAlone();
};

void TestE2eStandalone::runsAlone_data()
{
    QTest::addColumn<QString>("program");
    // The registry and settings store (private homes), the application object
    // with widgets offscreen and a peer process (its runtime directory and
    // locale from its own test environment), XDG directories.
    for (const QString& program : QStringLiteral(CV_STANDALONE_TESTS).split(':', Qt::SkipEmptyParts))
        QTest::newRow(qPrintable(QFileInfo(program).fileName())) << program;
}

void TestE2eStandalone::runsAlone()
{
    QFETCH(QString, program);
    // Short paths: a local socket's path must fit in 108 bytes.
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/sa-XXXXXX"));
    QVERIFY(dir.isValid());
    const QString home = dir.path() + "/h";
    const QString tmp = dir.path() + "/t";
    QVERIFY(QDir().mkpath(home));
    QVERIFY(QDir().mkpath(tmp));

    QProcessEnvironment env;
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("PATH"), QProcessEnvironment::systemEnvironment().value(QStringLiteral("PATH")));
    env.insert(QStringLiteral("TMPDIR"), tmp);
    QProcess test;
    test.setProcessEnvironment(env);
    test.setWorkingDirectory(dir.path());
    test.setProcessChannelMode(QProcess::MergedChannels);
    test.start(program, QStringList());
    QVERIFY(test.waitForStarted(60000));
    if (!test.waitForFinished(240000))
        test.kill();
    const QByteArray output = test.readAll();
    QVERIFY2(test.exitStatus() == QProcess::NormalExit && test.exitCode() == 0,
             qPrintable(QStringLiteral("exit %1 (%2)\n").arg(test.exitCode()).arg(test.errorString())
                        + QString::fromLocal8Bit(output.right(6000))));
    QCOMPARE(contents(home), QStringList());
    QCOMPARE(contents(tmp), QStringList());
}

QTEST_GUILESS_MAIN(TestE2eStandalone)
#include "tst_e2e_standalone.moc"
