// scripts/deps on a machine it may not change: the programs it calls are the
// real ones or small stand-ins in a private bin directory (the only PATH),
// so the package manager is never run. What is "installed" is what the
// stand-in dpkg-query says; pkg-config searches the real .pc files or a copy
// with some left out.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Path to the script under test, fixed at compile time from CV_SOURCE_DIR; it is both run as a
// program and read as text by checksWhatTheBuildAsksFor.
const QString Script = QStringLiteral(CV_SOURCE_DIR "/scripts/deps");

bool writeScript(const QString& path, const QByteArray& body)
{
    QFile file(path);
    // The shebang line "#!/bin/sh\n" is 10 bytes, so a complete write returns body.size() + 10;
    // any shorter write counts as failure.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write("#!/bin/sh\n" + body) != body.size() + 10)
        return false;
    file.close();
    // The file is closed before its permissions change, so its content is on disk before it can be
    // run; only the owner may read, write and execute it.
    return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// An unreadable file yields an empty array, which checksWhatTheBuildAsksFor treats as a failure
// for the script itself.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestE2eDeps : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void namesWhatIsMissing_data();
    void namesWhatIsMissing();
    void checksWhatTheBuildAsksFor();

private:
    // The bin directory with links to the real programs the script uses.
    bool linkTools(const QStringList& leaveOut);
    // A copy of pkg-config's search path without these .pc files.
    QString pcCopyWithout(const QStringList& modules);

    // One temporary directory for the whole run; it holds bin, the pc copy and apt.log, and is
    // removed when the test object goes away.
    QTemporaryDir m_dir;
    QString m_bin;
};

void TestE2eDeps::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(QFileInfo(Script).isExecutable(), qPrintable(Script));
    // These five are linked by linkTools, so the whole test case is skipped rather than failed
    // when one of them is absent from the machine.
    for (const char* tool : {"bash", "pkg-config", "cmake", "ninja", "g++"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
}

void TestE2eDeps::init()
{
    m_bin = m_dir.filePath(QStringLiteral("bin"));
    QDir(m_bin).removeRecursively();
    QVERIFY(QDir().mkpath(m_bin));
    // Removing apt.log lets the "apt-get never called" check at the end of namesWhatIsMissing see
    // only this row's calls.
    QFile::remove(m_dir.filePath(QStringLiteral("apt.log")));
}

bool TestE2eDeps::linkTools(const QStringList& leaveOut)
{
    const QStringList tools{"bash", "env", "grep", "sed", "tr", "head", "sort", "id",
                            "pkg-config", "cmake", "ninja", "g++"};
    for (const QString& tool : tools) {
        if (leaveOut.contains(tool) || QFileInfo::exists(m_bin + '/' + tool))
            continue;
        const QString real = QStandardPaths::findExecutable(tool);
        // A tool missing from the machine or a failed link makes the whole call false; the caller
        // wraps it in QVERIFY.
        if (real.isEmpty() || !QFile::link(real, m_bin + '/' + tool))
            return false;
    }
    return true;
}

QString TestE2eDeps::pcCopyWithout(const QStringList& modules)
{
    QProcess pc;
    // pkg-config prints its default search path, colon-separated; this process keeps the test's
    // own environment, so the real PATH is used.
    pc.start(QStringLiteral("pkg-config"), {"--variable", "pc_path", "pkg-config"});
    // If pkg-config cannot start or takes longer than 30 s, the empty result makes the caller's
    // QVERIFY fail.
    if (!pc.waitForFinished(30000))
        return QString();
    const QString copy = m_dir.filePath(QStringLiteral("pc"));
    QDir(copy).removeRecursively();
    QDir().mkpath(copy);
    // Directories are taken in path order and an existing link is never replaced, so each .pc name
    // comes from the first directory that has it.
    for (const QString& dir : QString::fromLocal8Bit(pc.readAllStandardOutput()).trimmed().split(':')) {
        for (const QFileInfo& file : QDir(dir).entryInfoList({"*.pc"}, QDir::Files)) {
            // completeBaseName turns "Qt5Qwt6.pc" into "Qt5Qwt6", the form in which modules are
            // given.
            if (!modules.contains(file.completeBaseName()) && !QFileInfo::exists(copy + '/' + file.fileName()))
                QFile::link(file.absoluteFilePath(), copy + '/' + file.fileName());
        }
    }
    return copy;
}

void TestE2eDeps::namesWhatIsMissing_data()
{
    QTest::addColumn<QString>("missingPackage");   // as dpkg-query tells it
    QTest::addColumn<QString>("apt");               // "none", "ok" or "fails"
    QTest::addColumn<QString>("uid");
    QTest::addColumn<QStringList>("pcLeftOut");
    QTest::addColumn<QStringList>("toolsLeftOut");
    // An empty list means the script must exit 0 with nothing on standard error; otherwise it must
    // exit 1 and print exactly these lines.
    QTest::addColumn<QStringList>("expected");      // lines of standard error; none: exit 0

    QTest::newRow("everything there") << "" << "none" << "1000" << QStringList() << QStringList() << QStringList();
    QTest::newRow("package missing, no apt-get")
        << "libqwt-qt5-dev" << "none" << "0" << QStringList() << QStringList()
        << QStringList{"scripts/deps: missing Debian packages: libqwt-qt5-dev; apt-get is not available here, "
                       "install them by hand."};
    QTest::newRow("package missing, not root and no sudo")
        << "libqt5opengl5-dev" << "ok" << "1000" << QStringList() << QStringList()
        << QStringList{"scripts/deps: missing Debian packages: libqt5opengl5-dev; run as root (no sudo here): "
                       "apt-get install libqt5opengl5-dev"};
    QTest::newRow("package missing, apt-get fails")
        << "libqwt-qt5-dev" << "fails" << "0" << QStringList() << QStringList()
        << QStringList{"scripts/deps: could not install the Debian packages libqwt-qt5-dev (apt-get failed: "
                       "no network or no rights?)."};
    // The Qwt module is there but a module its .pc file requires is not.
    QTest::newRow("module required by Qwt")
        << "" << "none" << "0" << QStringList{"Qt5OpenGL"} << QStringList()
        << QStringList{"scripts/deps: not found: pkg-config module Qt5OpenGL (required by Qt5Qwt6): install "
                       "libqt5opengl5-dev",
                       "scripts/deps: apt-get install libqt5opengl5-dev"};
    QTest::newRow("module of the build")
        << "" << "none" << "0" << QStringList{"Qt5Qwt6"} << QStringList()
        << QStringList{"scripts/deps: not found: pkg-config module Qt5Qwt6: install libqwt-qt5-dev",
                       "scripts/deps: apt-get install libqwt-qt5-dev"};
    QTest::newRow("tools")
        << "" << "none" << "0" << QStringList() << QStringList{"ninja", "pkg-config"}
        << QStringList{"scripts/deps: not found: program ninja: install ninja-build",
                       "scripts/deps: not found: program pkg-config: install pkg-config",
                       "scripts/deps: apt-get install ninja-build pkg-config"};
}

void TestE2eDeps::namesWhatIsMissing()
{
    QFETCH(QString, missingPackage);
    QFETCH(QString, apt);
    QFETCH(QString, uid);
    QFETCH(QStringList, pcLeftOut);
    QFETCH(QStringList, toolsLeftOut);
    QFETCH(QStringList, expected);

    const QByteArray aptLog = QFile::encodeName(m_dir.filePath(QStringLiteral("apt.log")));
    QVERIFY(writeScript(m_bin + "/dpkg-query",
                        "for p; do :; done\n"
                        "[ \"$p\" = '" + missingPackage.toUtf8() + "' ] && exit 1\n"
                        "printf 'install ok installed'\n"));
    QVERIFY(writeScript(m_bin + "/id", "echo " + uid.toUtf8() + "\n"));
    if (apt != QLatin1String("none"))
        QVERIFY(writeScript(m_bin + "/apt-get", "echo \"$*\" >> '" + aptLog + "'\nexit "
                                                    + (apt == QLatin1String("ok") ? "0" : "100") + "\n"));
    QVERIFY(linkTools(toolsLeftOut));

    // A fresh, empty environment: the script sees only PATH (the private bin), HOME and, for some
    // rows, PKG_CONFIG_LIBDIR.
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), m_bin);
    env.insert(QStringLiteral("HOME"), m_dir.path());
    if (!pcLeftOut.isEmpty()) {
        const QString copy = pcCopyWithout(pcLeftOut);
        QVERIFY(!copy.isEmpty());
        // PKG_CONFIG_LIBDIR replaces pkg-config's default path, so the left-out modules cannot be
        // found.
        env.insert(QStringLiteral("PKG_CONFIG_LIBDIR"), copy);
    }
    QProcess deps;
    deps.setProcessEnvironment(env);
    deps.start(Script, QStringList());
    QVERIFY(deps.waitForFinished(60000));
    const QString err = QString::fromLocal8Bit(deps.readAllStandardError());
    QCOMPARE(deps.exitStatus(), QProcess::NormalExit);
    QCOMPARE(deps.exitCode(), expected.isEmpty() ? 0 : 1);
    // SkipEmptyParts drops the empty piece after the final newline, so the list matches expected
    // line for line.
    QCOMPARE(err.split('\n', Qt::SkipEmptyParts), expected);
    // Bash reports its own errors with "line N", and CMake's output contains "CMake"; either one
    // means the script leaked an error it should have turned into a message.
    QVERIFY2(!err.contains("CMake") && !err.contains("line "), qPrintable(err));
    // Without the rights, apt-get is never called.
    if (uid != QLatin1String("0"))
        QVERIFY(!QFileInfo::exists(QString::fromLocal8Bit(aptLog)));
}

// Every pkg-config module and Qt component the CMakeLists.txt files ask for
// is one the script checks and can name a package for.
void TestE2eDeps::checksWhatTheBuildAsksFor()
{
    const QString script = QString::fromUtf8(readFile(Script));
    QVERIFY(!script.isEmpty());
    // Captures everything after COMPONENTS up to the closing parenthesis, e.g. "find_package(Qt5
    // REQUIRED COMPONENTS Core Widgets)" gives Qt5Core and Qt5Widgets.
    const QRegularExpression qt(QStringLiteral("find_package\\(\\s*Qt5\\b[^)]*\\bCOMPONENTS\\b([^)]*)\\)"));
    // The first word (the prefix variable) is skipped; of the rest, keywords are dropped and
    // version limits cut, so "Qt5Qwt6>=6.1" becomes Qt5Qwt6.
    const QRegularExpression pc(QStringLiteral("pkg_(?:check|search)_modules?\\(\\s*\\w+([^)]*)\\)"));
    // This also matches find_package(Qt5 ...), so the bare name Qt5 is asked for as well.
    const QRegularExpression other(QStringLiteral("find_package\\(\\s*(\\w+)"));
    const QStringList keywords{"REQUIRED", "QUIET", "IMPORTED_TARGET", "GLOBAL", "NO_CMAKE_PATH",
                               "NO_CMAKE_ENVIRONMENT_PATH", "COMPONENTS"};
    QStringList asked;
    QDirIterator it(QStringLiteral(CV_SOURCE_DIR), {"CMakeLists.txt", "*.cmake"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains(QLatin1String("/build")) || path.contains(QLatin1String("/.git/")))
            continue;
        const QString text = QString::fromUtf8(readFile(path));
        for (auto m = qt.globalMatch(text); m.hasNext();)
            for (const QString& c : m.next().captured(1).split(QRegularExpression("\\s+"), Qt::SkipEmptyParts))
                asked << "Qt5" + c;
        for (auto m = pc.globalMatch(text); m.hasNext();)
            for (const QString& w : m.next().captured(1).split(QRegularExpression("\\s+"), Qt::SkipEmptyParts))
                if (!keywords.contains(w))
                    asked << w.section(QRegularExpression("[<>=]"), 0, 0);
        for (auto m = other.globalMatch(text); m.hasNext();) {
            const QString name = m.next().captured(1);
            // CMake's own find modules need no package of ours.
            if (name != QLatin1String("Threads") && name != QLatin1String("PkgConfig"))
                asked << name;
        }
    }
    asked.removeDuplicates();
    // Both names must be found, so an empty scan cannot pass the loop below vacuously.
    QVERIFY(asked.contains(QStringLiteral("Qt5Qwt6")));
    QVERIFY(asked.contains(QStringLiteral("Qt5Core")));
    for (const QString& name : qAsConst(asked))
        QVERIFY2(script.contains(QRegularExpression("[\\s(\"\\[]" + QRegularExpression::escape(name) + "\\]?=")),
                 qPrintable(name + " is not checked by scripts/deps"));
}

QTEST_GUILESS_MAIN(TestE2eDeps)
#include "tst_e2e_deps.moc"
