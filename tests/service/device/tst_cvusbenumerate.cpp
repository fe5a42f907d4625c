// Enumerating the modems of the driver: accepted id pairs, the two-call
// listing, failures, and copies that leave the running modem alone.

#include "devicetestsupport.h"

#include "platform/ravonlib/ravonlib.h"
#include "platform/ravonlib/ravonsim.h"
#include "service/device/cboardtable.h"
#include "service/device/ccvadapter.h"
#include "service/device/ccvusb.h"
#include "service/device/cguid.h"

#include <QtTest>

using namespace devicetest;

namespace {

// The simulated driver world that init() reloads before every test. Its modem elements are
// referred to as modems 1 to 4 through instanceId(n). The default board tables accept only modems
// 1 and 2, with board types 0 and 5. The pairsAreTakenByPosition rows show that modem 1 answers to
// product 0740, modem 2 to product 0750, and modem 3 to product 0740 only under vendor 1234. Modem
// 4 is marked not present.
const char* const World =
    "<ravonlib>"
    "<modem board=\"0\" firmware=\"loaded\"><line training_ms=\"0\"/>"
    "<adapter type=\"ethernet\" name=\"eth0\" destination=\"atm0\" vpi=\"8\" vci=\"35\"/></modem>"
    "<modem board=\"5\"/>"
    "<modem board=\"0\" vid=\"0x1234\"/>"
    "<modem board=\"2\" present=\"false\"/>"
    "</ravonlib>";

// Collects instance ids in list order, so a comparison against it checks the order of the listing
// as well as its members.
QStringList instanceIds(const CCvUsbList& list)
{
    QStringList ids;
    for (const auto& device : list)
        ids << device->instanceId();
    return ids;
}

// Enumerates with the product and vendor id lists from CBoardTable and a true flag, which the call
// log records as flag=1. An empty host is the default; remoteHostIsNotSupported shows that a named
// host is refused.
int enumerate(CCvUsbList& list, const QString& host = QString())
{
    return CCvUsb::enumerateDevices(list, CBoardTable::productIds(), CBoardTable::vendorIds(), true, host);
}

// Gives the modem-interface path of simulated modem n. devicePath() must report this path, and the
// lookup failure in instanceLookupFailures matches on it.
QString modemPath(int modem)
{
    return CDMDevice(instanceId(modem)).interfacePath(CGUID::modemInterface());
}

} // namespace

class TestCvUsbEnumerate : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void acceptedModemsWithHandlesOfTheirOwn();
    void pairsAreTakenByPosition_data();
    void pairsAreTakenByPosition();
    void noModemInterface();
    void listingFailures_data();
    void listingFailures();
    void listGrowsBetweenCountAndFill();
    void instanceLookupFailures();
    void unopenableModemIsSkipped();
    void remoteHostIsNotSupported();
    void copiesLeaveTheRunningModemAlone();
};

// Reloads World so that every test starts from the same four modems, whatever an earlier test did
// to them.
void TestCvUsbEnumerate::init()
{
    loadWorld(QString::fromLatin1(World));
}

// Modems 1 and 2 are listed in that order, and each listed device holds an open handle. Modem 3
// matches neither default pair, so no handle stays open on it. The listing takes exactly two
// calls: a count call with buffer=0, then a fill call with buffer=1.
void TestCvUsbEnumerate::acceptedModemsWithHandlesOfTheirOwn()
{
    CCvUsbList list;
    QCOMPARE(enumerate(list), 0);
    QCOMPARE(instanceIds(list), (QStringList{instanceId(1), instanceId(2)}));
    QCOMPARE(list.at(0)->boardType(), 0);
    QCOMPARE(list.at(1)->boardType(), 5);
    QCOMPARE(list.at(0)->devicePath(), modemPath(1));
    QVERIFY(!list.at(0)->isNull());
    QVERIFY(!list.at(1)->isNull());
    // The temporaries closed their handles; each listed device holds one.
    QCOMPARE(modemField(1, "handles"), QStringLiteral("1"));
    QCOMPARE(modemField(2, "handles"), QStringLiteral("1"));
    QCOMPARE(modemField(3, "handles"), QStringLiteral("0"));
    QCOMPARE(callCount("DMINT_Enumerate", "buffer=0 flag=1"), 1);
    QCOMPARE(callCount("DMINT_Enumerate", "buffer=1 flag=1"), 1);
    // Destroying the listed devices releases their handles. Modem 1 drops back to 0 handles.
    list.clear();
    QCOMPARE(modemField(1, "handles"), QStringLiteral("0"));
}

// Each product is paired with the vendor at the same index, and ids are read as hexadecimal with
// either letter case accepted. A vendor that has no product at its index forms no pair.
void TestCvUsbEnumerate::pairsAreTakenByPosition_data()
{
    QTest::addColumn<QStringList>("products");
    QTest::addColumn<QStringList>("vendors");
    QTest::addColumn<QList<int>>("modems");

    // The second 3A74 has no product beside it, so only the pair 0740/3A74 forms, and only modem 1
    // matches.
    QTest::newRow("first pair only") << QStringList{"0740"} << QStringList{"3A74", "3A74"} << QList<int>{1};
    QTest::newRow("second pair only") << QStringList{"0750"} << QStringList{"3a74"} << QList<int>{2};
    // 0740 under vendor 1234 picks modem 3 and not modem 1, so a product id alone never matches;
    // its own vendor has to match too.
    QTest::newRow("crossed pairs") << QStringList{"0740"} << QStringList{"1234"} << QList<int>{3};
    // With no vendors, no pair forms and nothing is listed.
    QTest::newRow("no vendors") << QStringList{"0740", "0750"} << QStringList() << QList<int>();
    // A product id that is not hexadecimal matches no modem.
    QTest::newRow("not hexadecimal") << QStringList{"zz"} << QStringList{"3A74"} << QList<int>();
}

void TestCvUsbEnumerate::pairsAreTakenByPosition()
{
    QFETCH(QStringList, products);
    QFETCH(QStringList, vendors);
    QFETCH(QList<int>, modems);
    CCvUsbList list;
    // Every row expects 0, including the rows that list nothing, so matching no modem is not an
    // error.
    QCOMPARE(CCvUsb::enumerateDevices(list, products, vendors, true, QString()), 0);
    QStringList expected;
    for (int m : modems)
        expected << instanceId(m);
    QCOMPARE(instanceIds(list), expected);
}

// When no modem exposes the modem interface, the result is -1, the list stays empty, and the fill
// call is never made.
void TestCvUsbEnumerate::noModemInterface()
{
    loadWorld(QStringLiteral("<ravonlib><modem present=\"false\"/><modem enabled=\"false\"/></ravonlib>"));
    CCvUsbList list;
    QCOMPARE(enumerate(list), -1);
    QVERIFY(list.empty());
    QCOMPARE(callCount("DMINT_Enumerate", "buffer=1"), 0);
}

void TestCvUsbEnumerate::listingFailures_data()
{
    QTest::addColumn<QString>("match");
    QTest::newRow("count") << "buffer=0";
    QTest::newRow("fill") << "buffer=1";
}

// An injected failure on either the count call or the fill call is returned unchanged. The list
// stays empty and no device is opened.
void TestCvUsbEnumerate::listingFailures()
{
    QFETCH(QString, match);
    addFault("DMINT_Enumerate", match.toLatin1().constData(), true, RAVON_ERR_NOT_READY);
    CCvUsbList list;
    QCOMPARE(enumerate(list), RAVON_ERR_NOT_READY);
    QVERIFY(list.empty());
    QCOMPARE(callCount("CV740_OpenDevice"), 0);
}

void TestCvUsbEnumerate::listGrowsBetweenCountAndFill()
{
    // The fill is told the capacity; when the list no longer fits it is
    // taken again.
    addFault("DMINT_Enumerate", "buffer=1", true, RAVON_ERR_INSUFFICIENT_BUFFER);
    // Here the fill fails once (the true argument). The list is taken again and both modems are
    // still listed.
    CCvUsbList list;
    QCOMPARE(enumerate(list), 0);
    QCOMPARE(list.size(), std::size_t(2));

    list.clear();
    // With false, the failure repeats on every fill. The enumeration gives up and returns
    // RAVON_ERR_INSUFFICIENT_BUFFER with an empty list.
    addFault("DMINT_Enumerate", "buffer=1", false, RAVON_ERR_INSUFFICIENT_BUFFER);
    QCOMPARE(enumerate(list), RAVON_ERR_INSUFFICIENT_BUFFER);
    QVERIFY(list.empty());
}

void TestCvUsbEnumerate::instanceLookupFailures()
{
    // The first lookup fails: that modem is skipped, the result is the last lookup's.
    addFault("DMINT_InterfaceToInstanceId", "", true, RAVON_ERR_NOT_FOUND);
    // Only one of the two accepted modems remains, and the call still returns 0, because the later
    // lookups succeed.
    CCvUsbList list;
    QCOMPARE(enumerate(list), 0);
    QCOMPARE(list.size(), std::size_t(1));

    // The last lookup fails: its result is returned.
    list.clear();
    // Modem 3 is never accepted, yet its interface is still looked up, and it is looked up last.
    // Failing its lookup alone changes the return value while modems 1 and 2 stay listed.
    const QString match = QStringLiteral("path=%1").arg(modemPath(3));
    addFault("DMINT_InterfaceToInstanceId", match.toLatin1().constData(), true, RAVON_ERR_NOT_FOUND);
    QCOMPARE(enumerate(list), RAVON_ERR_NOT_FOUND);
    QCOMPARE(instanceIds(list), (QStringList{instanceId(1), instanceId(2)}));
}

// A modem that cannot be opened, or whose descriptor cannot be read, is left out of the list. The
// call still returns 0, and modem 2 is listed.
void TestCvUsbEnumerate::unopenableModemIsSkipped()
{
    addFault("CV740_OpenDevice", "", true);
    CCvUsbList list;
    QCOMPARE(enumerate(list), 0);
    QCOMPARE(instanceIds(list), QStringList{instanceId(2)});

    list.clear();
    addFault("CV740_GetDeviceDescriptor", "", true);
    QCOMPARE(enumerate(list), 0);
    QCOMPARE(instanceIds(list), QStringList{instanceId(2)});
}

// A named host is refused before any listing call is made.
void TestCvUsbEnumerate::remoteHostIsNotSupported()
{
    CCvUsbList list;
    QCOMPARE(enumerate(list, QStringLiteral("otherhost")), RAVON_ERR_NOT_SUPPORTED);
    QVERIFY(list.empty());
    QCOMPARE(callCount("DMINT_Enumerate"), 0);
}

void TestCvUsbEnumerate::copiesLeaveTheRunningModemAlone()
{
    // Modem 1 runs its data path through another object.
    TestModem running(instanceId(1), QString());
    // Vendor request 0x12 with value 4 starts the line manager, as StubModem does in the state
    // tests. The steps that follow bring modem 1 to a running engine (aal5 2), with OAM on and an
    // adapter connected.
    QCOMPARE(running.controlTransfer(0xC0, 0x12, 4, 1, 0, nullptr), 0);   // line manager
    QCOMPARE(running.setAlternateSetting(1, 1), 0);
    QCOMPARE(running.initAal5(7, 7), 0);
    QCOMPARE(running.startOam(6), 0);
    QCOMPARE(running.startAal5(), 0);
    CCvAdapterList adapters;
    QCOMPARE(running.bus()->adapters(adapters), 0);
    QCOMPARE(adapters.size(), std::size_t(1));
    QCOMPARE(adapters.front()->connectLink(), 0);

    // A scan lists the modem again and drops its list.
    {
        // The scan opens modem 1 a second time, and the list is destroyed at the end of this
        // block.
        CCvUsbList list;
        QCOMPARE(enumerate(list), 0);
        QCOMPARE(list.size(), std::size_t(2));
    }
    // After the scan's objects are gone, modem 1 still has its engine running, OAM on, its adapter
    // connected and its line manager on. Only the handle of running remains.
    QCOMPARE(modemField(1, "aal5"), QStringLiteral("2"));
    QCOMPARE(modemField(1, "oam"), QStringLiteral("1"));
    QCOMPARE(modemField(1, "connected"), QStringLiteral("1"));
    QCOMPARE(modemField(1, "linemanager"), QStringLiteral("1"));
    QCOMPARE(modemField(1, "handles"), QStringLiteral("1"));
}

QTEST_GUILESS_MAIN(TestCvUsbEnumerate)
#include "tst_cvusbenumerate.moc"
