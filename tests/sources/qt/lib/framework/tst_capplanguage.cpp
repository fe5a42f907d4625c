// The language table of the configuration, Windows-style codes, the list form
// of the language entry and the translators of a language.
#include "sources/qt/lib/framework/capplanguage.h"

#include "sources/qt/lib/framework/cappconfig.h"
#include "sources/qt/lib/kernel/trace.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

// The table and code tests share m_config, which initTestCase opens once. The translator tests use
// their own temporary directories and check the trace lines collected in m_trace.
class TestCAppLanguage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void languageTable();
    void resolveCode_data();
    void resolveCode();
    void splitCodes_data();
    void splitCodes();
    void translatorsInstalledAndReplaced();
    void translatorThatDoesNotLoad();
    void noTranslators();
    void unreadableTranslatorIsReported();

private:
    QString writeConfig(const QByteArray& body);
    QStringList m_trace;
    QTemporaryDir m_dir;
    // languageTable and resolveCode both read the LanguageCodes section of this one file.
    CAppConfig m_config;
};

void TestCAppLanguage::initTestCase()
{
    setTraceSink([this](const QByteArray& text) { m_trace << QString::fromUtf8(text); });
    // Each code maps an ISO name to a display name and a hexadecimal win value; resolveCode
    // matches Windows-style codes against these values.
    const QString path = writeConfig(
        "<LanguageCodes>"
        "<code iso=\"nl\" name=\"Nederlands\" win=\"0x13\"/>"
        "<code iso=\"xx\" name=\"Xish\" win=\"0x7A\"/>"
        "<code iso=\"fr\" name=\"French\" win=\"0x0C\"/>"
        "</LanguageCodes>");
    QVERIFY(m_config.open(path, QString()));
    QCOMPARE(m_config.status(), int(CAppConfig::Loaded));
}

void TestCAppLanguage::cleanup()
{
    // The trace is cleared after each test so that contains checks see only lines written by the
    // current test.
    m_trace.clear();
}

QString TestCAppLanguage::writeConfig(const QByteArray& body)
{
    const QString path = m_dir.filePath("lang.config");
    QFile f(path);
    // On failure an empty path is returned, and the open in initTestCase then fails.
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    f.write("<?xml version=\"1.0\"?><configuration>" + body + "</configuration>");
    return path;
}

void TestCAppLanguage::languageTable()
{
    const QMap<QString, QString> table = CAppLanguage::languageTable(m_config);
    QCOMPARE(table.size(), 3);
    QCOMPARE(table.value("nl"), QString("Nederlands"));
    QCOMPARE(table.value("xx"), QString("Xish"));
    // A config with no file loaded yields an empty table.
    QVERIFY(CAppLanguage::languageTable(CAppConfig()).isEmpty());
}

void TestCAppLanguage::resolveCode_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("resolved");
    // win0413 and WIN047A end in 13 and 7A, the win values of nl and xx. win0411 ends in 11, which
    // no entry has, so it comes back unchanged.
    QTest::newRow("win0413 is nl") << "win0413" << "nl";
    QTest::newRow("upper WIN") << "WIN047A" << "xx";
    QTest::newRow("no element") << "win0411" << "win0411";
    QTest::newRow("plain code stays") << "fr" << "fr";
    // x13 lacks the win prefix, so it is kept even though it ends in a table value.
    QTest::newRow("plain code that ends like one") << "x13" << "x13";
}

void TestCAppLanguage::resolveCode()
{
    QFETCH(QString, code);
    QFETCH(QString, resolved);
    QCOMPARE(CAppLanguage::resolveCode(code, m_config), resolved);
}

void TestCAppLanguage::splitCodes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("codes");
    QTest::newRow("one") << "fr" << QStringList{"fr"};
    QTest::newRow("comma blank") << "en, fr nl" << QStringList{"en", "fr", "nl"};
    // Commas, semicolons and blanks all separate codes, and empty pieces between separators are
    // dropped.
    QTest::newRow("semicolon") << "en;de;;fr" << QStringList{"en", "de", "fr"};
    QTest::newRow("blank only") << "  " << QStringList{};
}

void TestCAppLanguage::splitCodes()
{
    QFETCH(QString, text);
    QFETCH(QStringList, codes);
    QCOMPARE(CAppLanguage::splitCodes(text), codes);
}

void TestCAppLanguage::translatorsInstalledAndReplaced()
{
    QTemporaryDir dir;
    QVERIFY(QFile::copy(CV_APPTEST_QM, dir.filePath("diag_fr.qm")));
    QVERIFY(QFile::copy(CV_APPTEST_QM, dir.filePath("wizard_fr.qm")));
    QVERIFY(QFile::copy(CV_APPTEST_QM, dir.filePath("diag_nl.qm")));
    // Only names ending in _fr.qm are listed, so diag_nl.qm is left out; all three files are
    // copies of one compiled catalogue.
    QCOMPARE(CAppLanguage::translationFiles(dir.path(), "fr"), (QStringList{"diag_fr.qm", "wizard_fr.qm"}));

    QList<QTranslator*> installed = CAppLanguage::installTranslators(dir.path(), "fr");
    QCOMPARE(installed.size(), 2);
    QVERIFY(m_trace.join("").contains("Installed translator: diag_fr.qm"));
    // The catalogue translates the application title in the QApplication context, which shows the
    // translators are active.
    QCOMPARE(QCoreApplication::translate("QApplication", "Corvane Diagnostics"), QString("Diagnostic Corvane"));

    // removeTranslators uninstalls the translators and empties the caller's list, after which the
    // source title comes back.
    CAppLanguage::removeTranslators(installed);
    QVERIFY(installed.isEmpty());
    QCOMPARE(QCoreApplication::translate("QApplication", "Corvane Diagnostics"), QString("Corvane Diagnostics"));
}

void TestCAppLanguage::translatorThatDoesNotLoad()
{
    QTemporaryDir dir;
    // The file has a matching name but is not a valid catalogue.
    QFile bad(dir.filePath("broken_de.qm"));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("not a translation");
    bad.close();
    QList<QTranslator*> installed = CAppLanguage::installTranslators(dir.path(), "de");
    QVERIFY(installed.isEmpty());
    QVERIFY(m_trace.join("").contains("Unable to load translator: broken_de.qm"));
    // A failed load is reported by file name and is not treated as finding no translators.
    QVERIFY(!m_trace.join("").contains("No translators found!"));
}

void TestCAppLanguage::noTranslators()
{
    QTemporaryDir dir;
    // An empty directory installs nothing and writes the "none found" trace.
    QList<QTranslator*> installed = CAppLanguage::installTranslators(dir.path(), "it");
    QVERIFY(installed.isEmpty());
    QVERIFY(m_trace.join("").contains("No translators found!"));
}

void TestCAppLanguage::unreadableTranslatorIsReported()
{
    // A matching file that cannot be read is listed and reported as not
    // loaded, not passed over as if there were none.
    QTemporaryDir dir;
    const QString path = dir.filePath("locked_de.qm");
    QVERIFY(QFile::copy(CV_APPTEST_QM, path));
    // All permissions are cleared. A superuser can still open the file, so the probe below skips
    // the test in that case.
    QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
    // Listing goes by file name only, so the locked file is still found.
    QCOMPARE(CAppLanguage::translationFiles(dir.path(), "de"), QStringList{"locked_de.qm"});
    QFile probe(path);
    if (probe.open(QIODevice::ReadOnly))
        QSKIP("the file stays readable for this user (root)");
    QList<QTranslator*> installed = CAppLanguage::installTranslators(dir.path(), "de");
    QVERIFY(installed.isEmpty());
    QVERIFY(m_trace.join("").contains("Unable to load translator: locked_de.qm"));
    QVERIFY(!m_trace.join("").contains("No translators found!"));
}

QTEST_GUILESS_MAIN(TestCAppLanguage)
#include "tst_capplanguage.moc"
