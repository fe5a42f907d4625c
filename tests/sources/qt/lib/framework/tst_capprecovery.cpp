// The recovery state in the settings store: written, read into the
// application properties and cleared.
#include "sources/qt/lib/framework/capprecovery.h"

#include "sources/qt/lib/framework/csettings.h"
#include "sources/qt/lib/kernel/cpropertyobject.h"
#include "sources/qt/lib/kernel/trace.h"

#include <QtTest>

class TestCAppRecovery : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void writesTheShorterListOnly();
    void readIntoProperties();
    void clearRemovesEverything();

private:
    CSettings m_settings;
    QStringList m_trace;
};

void TestCAppRecovery::init()
{
    // Every test uses the same store path; clearing it first means earlier tests and runs leave
    // nothing behind.
    m_settings.setPath("/Corvane/Test/", "recovery", false);
    CAppRecovery::clearSettings(m_settings);
    m_trace.clear();
    // The sink is installed again for each test and collects trace lines into m_trace.
    setTraceSink([this](const QByteArray& text) { m_trace << QString::fromUtf8(text); });
}

void TestCAppRecovery::writesTheShorterListOnly()
{
    // With three keys but two values, only alpha=1 and beta=2 are written; gamma is neither stored
    // nor traced.
    CAppRecovery::registerSettings(m_settings, "step2", {"alpha", "beta", "gamma"}, {"1", "2"}, "install.xml");
    QCOMPARE(m_settings.readEntry("reboot"), QString("step2"));
    QCOMPARE(m_settings.readEntry("recoveryScenario"), QString("install.xml"));
    // The keys become the entries of the recovery group, and each value is stored under
    // recovery/<key>.
    QCOMPARE(m_settings.entryList("recovery"), (QStringList{"alpha", "beta"}));
    QCOMPARE(m_settings.readEntry("recovery/beta"), QString("2"));
    const QString traced = m_trace.join("");
    QVERIFY(traced.contains("registerRecoverySettings"));
    QVERIFY(traced.contains("write recovery entry, key = alpha"));
    QVERIFY(!traced.contains("gamma"));

    // Written through: a fresh store on the same path sees it.
    CSettings other;
    other.setPath("/Corvane/Test/", "recovery", false);
    QCOMPARE(other.readEntry("reboot"), QString("step2"));
}

void TestCAppRecovery::readIntoProperties()
{
    // The scenario name and each key-value pair become properties of the object, and the values
    // stay strings.
    CAppRecovery::registerSettings(m_settings, "1", {"page", "count"}, {"summary", "3"}, "scen");
    CPropertyObject properties;
    CAppRecovery::readSettings(m_settings, properties);
    QCOMPARE(properties.property("recoveryScenario").toString(), QString("scen"));
    QCOMPARE(properties.property("page").toString(), QString("summary"));
    QCOMPARE(properties.property("count").toString(), QString("3"));
    // Each pair read back is traced with its key and value quoted.
    QVERIFY(m_trace.join("").contains("Application recovery setting: key = \"page\" value = \"summary\""));
}

void TestCAppRecovery::clearRemovesEverything()
{
    CAppRecovery::registerSettings(m_settings, "1", {"a"}, {"b"}, "s");
    // Clearing must remove the reboot step, the scenario name and the whole recovery group.
    CAppRecovery::clearSettings(m_settings);
    QVERIFY(!m_settings.exists("reboot"));
    QVERIFY(!m_settings.exists("recoveryScenario"));
    QVERIFY(m_settings.entryList("recovery").isEmpty());
    CPropertyObject properties;
    CAppRecovery::readSettings(m_settings, properties);
    // After clearing, the scenario property reads as an empty string, and no property is created
    // for the former key a.
    QCOMPARE(properties.property("recoveryScenario").toString(), QString());
    QVERIFY(!properties.hasProperty("a"));
}

QTEST_GUILESS_MAIN(TestCAppRecovery)
#include "tst_capprecovery.moc"
