// COM initialisation bookkeeping (COM itself is a no-op here).
#include "sources/qt/lib/framework/ccominit.h"

#include <QtTest>

// Runs the CComInit tests under the Qt test main.
class TestCComInit : public QObject
{
    Q_OBJECT
private slots:
    void initialisedUntilUninitialised();
    void nothingOnWindows9x();
};

void TestCComInit::initialisedUntilUninitialised()
{
    // Clears the override so the running system decides. The object counts as initialised from
    // construction until uninitialize().
    qunsetenv("CV_OS_OVERRIDE");
    CComInit com;
    QVERIFY(com.isInitialized());
    com.uninitialize();
    QVERIFY(!com.isInitialized());
}

void TestCComInit::nothingOnWindows9x()
{
    // A platform 1, 4.10 record makes CComInit skip initialisation, and the variable is removed
    // afterwards.
    qputenv("CV_OS_OVERRIDE", "platform=1;major=4;minor=10");
    CComInit com;
    QVERIFY(!com.isInitialized());
    qunsetenv("CV_OS_OVERRIDE");
}

QTEST_GUILESS_MAIN(TestCComInit)
#include "tst_ccominit.moc"
