// The driver's bus of network children and the adapters on it, against the
// simulated modem.

#include "devicetestsupport.h"

#include "platform/ravonlib/ravonlib.h"
#include "platform/ravonlib/ravonsim.h"
#include "service/device/ccvadapter.h"
#include "service/device/ccvbus.h"
#include "service/device/ccveth.h"
#include "service/device/ccvpppoa.h"
#include "service/device/ccvpppoe.h"
#include "service/device/ccvusb.h"

#include <QtTest>

#include <cstring>

using namespace devicetest;

namespace {

// The simulated bus holds five adapters: three of known types with ATM or PPPoE settings, one with
// a foreign hardware id, and one not started. The tests index them 0 to 4 in this order.
const char* const Adapters =
    "<adapter type=\"ethernet\" name=\"eth0\" destination=\"atm0\" vpi=\"8\" vci=\"35\" encapsulation=\"1\"/>"
    "<adapter type=\"pppoa\" name=\"pppoa0\"/>"
    "<adapter type=\"pppoe\" name=\"ppp0\" destination=\"atm1\" vpi=\"1\" vci=\"32\" ac_name=\"TheAC\" "
    "service=\"internet\"/>"
    "<adapter hwid=\"OTHERID\" name=\"other0\"/>"
    "<adapter type=\"ethernet\" name=\"eth1\" started=\"false\"/>";

} // namespace

class TestCvBus : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void nullBus();
    void adaptersByType();
    void findAdapter();
    void adapterAtAndChildData();
    void addedChildrenAppearLater();
    void listingFailures();
    void baseAdapterRefuses();
    void emptyTagRefusesWithoutCalling();
    void atmConfiguration();
    void linkStateAndConnection();
    void pppoeBlocks();
};

void TestCvBus::init()
{
    // Runs before every slot, so each slot starts with a fresh world holding these adapters;
    // nullBus loads its own world instead.
    loadWorld(modemScenario(QString(), QString::fromLatin1(Adapters)));
}

void TestCvBus::nullBus()
{
    // bus="false" gives a modem without a bus, so each call below fails without reaching the
    // simulator.
    loadWorld(modemScenario(QStringLiteral("bus=\"false\"")));
    TestModem modem(instanceId(), QString());
    CCvBus* bus = modem.bus();
    // The bus is a QObject child of the modem and points back at it as its device.
    QCOMPARE(bus->device(), static_cast<CDMDevice*>(&modem));
    QCOMPARE(bus->parent(), static_cast<QObject*>(&modem));
    QVERIFY(bus->isNull());
    CCvAdapterList list;
    list.emplace_back(new CCvAdapter(QStringLiteral("t"), QStringLiteral("n"), QStringLiteral("h")));
    // adapters() returns 0 and still empties the list it was given.
    QCOMPARE(bus->adapters(list), 0);
    QVERIFY(list.empty());
    std::uint32_t child = 77;
    // addChild returns 1 and leaves the child id at 77.
    QCOMPARE(bus->addChild(QStringLiteral(RAVON_HWID_ETHERNET), QStringLiteral("eth9"), child), 1);
    QCOMPARE(child, 77u);
    QCOMPARE(bus->removeChild(1), 1);
    QCOMPARE(bus->ejectChild(1), 1);
    QString hwid = QStringLiteral("keep");
    QString name;
    QString tag;
    int type = 9;
    // childData returns 1 and leaves its outputs as they were.
    QCOMPARE(bus->childData(0, hwid, name, tag, type), 1);
    QCOMPARE(hwid, QStringLiteral("keep"));
    QCOMPARE(type, 9);
    QCOMPARE(bus->adapterAt(0), nullptr);
    QCOMPARE(bus->findAdapter(QStringLiteral("eth0")), nullptr);
    // The call counts prove no library call reached the simulator.
    QCOMPARE(callCount("CVBUS_EnumerateChilds"), 0);
    QCOMPARE(callCount("CVBUS_GetChildData"), 0);

    // The bus of a device without an instance id is null too.
    TestModem none;
    QVERIFY(none.bus()->isNull());
}

void TestCvBus::adaptersByType()
{
    TestModem modem(instanceId(), QString());
    CCvAdapterList list;
    QCOMPARE(modem.bus()->adapters(list), 0);
    // All five adapters are listed, including the foreign one and the stopped one.
    QCOMPARE(list.size(), std::size_t(5));

    const QStringList names = {"eth0", "pppoa0", "ppp0", "other0", "eth1"};
    // The types are 1 ethernet, 2 PPPoA and 3 PPPoE, with 0 for the foreign hardware id and for
    // the ethernet adapter that was not started.
    const QList<int> types = {1, 2, 3, 0, 0};
    const QStringList hwids = {"CVETHID", "CVPPPOAID", "CVPPPOEID", "OTHERID", "CVETHID"};
    for (int i = 0; i < 5; ++i) {
        CCvAdapter* adapter = list.at(std::size_t(i)).get();
        QCOMPARE(adapter->interfaceName(), names.at(i));
        QCOMPARE(adapter->adapterType(), types.at(i));
        QCOMPARE(adapter->hardwareId(), hwids.at(i));
        QVERIFY(!adapter->tag().isEmpty());
        QVERIFY(!adapter->isNull());
        // Listed adapters have no QObject parent; the list owns them.
        QVERIFY(adapter->parent() == nullptr);
    }
    // The adapter's class follows its type, and the foreign-id adapter is exactly CCvAdapter.
    QVERIFY(qobject_cast<CCvEth*>(list.at(0).get()));
    QVERIFY(qobject_cast<CCvPPPoA*>(list.at(1).get()));
    QVERIFY(qobject_cast<CCvPPPoE*>(list.at(2).get()));
    QCOMPARE(list.at(3)->metaObject(), &CCvAdapter::staticMetaObject);
    // A second listing starts from an empty list.
    QCOMPARE(modem.bus()->adapters(list), 0);
    QCOMPARE(list.size(), std::size_t(5));
    QVERIFY(modem.busEnabled());
}

void TestCvBus::findAdapter()
{
    TestModem modem(instanceId(), QString());
    // The caller owns the adapter that findAdapter returns, so it is held in a unique_ptr.
    std::unique_ptr<CCvAdapter> pppoe(modem.bus()->findAdapter(QStringLiteral("ppp0")));
    QVERIFY(pppoe);
    QCOMPARE(pppoe->adapterType(), 3);
    QVERIFY(qobject_cast<CCvPPPoE*>(pppoe.get()));
    QCOMPARE(pppoe->hardwareId(), QStringLiteral("CVPPPOEID"));
    QCOMPARE(pppoe->interfaceName(), QStringLiteral("ppp0"));
    std::unique_ptr<CCvAdapter> stopped(modem.bus()->findAdapter(QStringLiteral("eth1")));
    QVERIFY(stopped);
    // A stopped adapter is still found, but with type 0.
    QCOMPARE(stopped->adapterType(), 0);
    QCOMPARE(modem.bus()->findAdapter(QStringLiteral("nothing")), nullptr);
    // Names are compared case-sensitively.
    QCOMPARE(modem.bus()->findAdapter(QStringLiteral("PPP0")), nullptr);
    addFault("CVBUS_EnumerateChilds");
    // When the listing fails, findAdapter gives nullptr rather than an error code.
    QCOMPARE(modem.bus()->findAdapter(QStringLiteral("ppp0")), nullptr);
}

void TestCvBus::adapterAtAndChildData()
{
    TestModem modem(instanceId(), QString());
    CCvBus* bus = modem.bus();
    QString hwid;
    QString name;
    QString tag;
    int type = -1;
    // Index 2 is ppp0 in fixture order; childData fills all four outputs and returns 0.
    QCOMPARE(bus->childData(2, hwid, name, tag, type), 0);
    QCOMPARE(hwid, QStringLiteral("CVPPPOEID"));
    QCOMPARE(name, QStringLiteral("ppp0"));
    QVERIFY(!tag.isEmpty());
    QCOMPARE(type, 3);

    std::unique_ptr<CCvAdapter> adapter(bus->adapterAt(2));
    QVERIFY(qobject_cast<CCvPPPoE*>(adapter.get()));
    // adapterAt builds its adapter from the same child data, so the tags match.
    QCOMPARE(adapter->tag(), tag);
    std::unique_ptr<CCvAdapter> other(bus->adapterAt(3));
    QVERIFY(other);
    QCOMPARE(other->adapterType(), 0);

    // Past the end: the library's error, texts left alone.
    hwid = QStringLiteral("keep");
    // Index 5 is one past the last of the five children.
    QCOMPARE(bus->childData(5, hwid, name, tag, type), RAVON_ERR_NOT_FOUND);
    QCOMPARE(hwid, QStringLiteral("keep"));
    QCOMPARE(bus->adapterAt(5), nullptr);
    QCOMPARE(bus->adapterAt(-1), nullptr);
    addFault("CVBUS_GetChildData");
    // A failed child-data read also makes adapterAt return nullptr.
    QCOMPARE(bus->adapterAt(0), nullptr);
}

void TestCvBus::addedChildrenAppearLater()
{
    TestModem modem(instanceId(), QString());
    CCvBus* bus = modem.bus();
    std::uint32_t child = 0;
    // A new child gets a nonzero id, and adding the same name again fails with ALREADY_EXISTS.
    QCOMPARE(bus->addChild(QStringLiteral(RAVON_HWID_PPPOE), QStringLiteral("ppp9"), child), 0);
    QVERIFY(child != 0);
    QCOMPARE(bus->addChild(QStringLiteral(RAVON_HWID_PPPOE), QStringLiteral("ppp9"), child),
             RAVON_ERR_ALREADY_EXISTS);
    // Listed at once; its driver starts shortly after.
    std::unique_ptr<CCvAdapter> found(bus->findAdapter(QStringLiteral("ppp9")));
    QVERIFY(found);
    // The test polls for up to 10000 ms, building a fresh adapter each time, until the new child
    // reports PPPoE type 3.
    QTRY_VERIFY_WITH_TIMEOUT(std::unique_ptr<CCvAdapter>(bus->findAdapter(QStringLiteral("ppp9")))->adapterType() == 3,
                             10000);
    // ejectChild removes the child from the listing at once, so a later removeChild no longer
    // finds it.
    QCOMPARE(bus->ejectChild(child), 0);
    QCOMPARE(bus->findAdapter(QStringLiteral("ppp9")), nullptr);
    QCOMPARE(bus->removeChild(child), RAVON_ERR_NOT_FOUND);
}

void TestCvBus::listingFailures()
{
    TestModem modem(instanceId(), QString());
    CCvBus* bus = modem.bus();
    CCvAdapterList list;
    // "buffer=0" matches the counting call and "buffer=1" the filling call. A failure in either
    // gives its error and an empty list.
    addFault("CVBUS_EnumerateChilds", "buffer=0", true, RAVON_ERR_TIMEOUT);
    QCOMPARE(bus->adapters(list), RAVON_ERR_TIMEOUT);
    QVERIFY(list.empty());
    addFault("CVBUS_EnumerateChilds", "buffer=1", true, RAVON_ERR_TIMEOUT);
    QCOMPARE(bus->adapters(list), RAVON_ERR_TIMEOUT);
    QVERIFY(list.empty());

    // A child that appears between the count and the fill: counted again.
    addFault("CVBUS_EnumerateChilds", "buffer=1", true, RAVON_ERR_INSUFFICIENT_BUFFER);
    QCOMPARE(bus->adapters(list), 0);
    QCOMPARE(list.size(), std::size_t(5));
    // With once false, the buffer error repeats on every fill, and adapters() returns that error
    // with an empty list.
    addFault("CVBUS_EnumerateChilds", "buffer=1", false, RAVON_ERR_INSUFFICIENT_BUFFER);
    QCOMPARE(bus->adapters(list), RAVON_ERR_INSUFFICIENT_BUFFER);
    QVERIFY(list.empty());
}

void TestCvBus::baseAdapterRefuses()
{
    // A base adapter with a non-empty tag refuses ATM and link calls with 1 and leaves their
    // outputs alone; its PPPoE calls return 0.
    CCvAdapter adapter(QStringLiteral("CVCHILD1_4"), QStringLiteral("other0"), QStringLiteral("OTHERID"));
    QString destination = QStringLiteral("keep");
    int vpi = 1, vci = 2, encapsulation = 3, fcs = 4, state = 5;
    std::uint8_t block[44];
    QCOMPARE(adapter.setAtmConfig(QStringLiteral("atm0"), 8, 35, 1, 2), 1);
    QCOMPARE(adapter.atmConfig(destination, vpi, vci, encapsulation, fcs), 1);
    QCOMPARE(adapter.linkState(state), 1);
    QCOMPARE(adapter.connectLink(), 1);
    QCOMPARE(adapter.disconnectLink(), 1);
    QCOMPARE(adapter.adapterType(), 0);
    QCOMPARE(adapter.pppoeCounters(block, sizeof block), 0);
    QCOMPARE(adapter.pppoeInfo(block, sizeof block), 0);
    QCOMPARE(destination, QStringLiteral("keep"));
    QCOMPARE(state, 5);

    CCvEth eth(QStringLiteral("CVETH1_1"), QStringLiteral("eth0"), QStringLiteral("CVETHID"));
    // Non-PPPoE subclasses also return 0 from the PPPoE calls.
    QCOMPARE(eth.pppoeCounters(block, sizeof block), 0);
    QCOMPARE(eth.pppoeInfo(block, sizeof block), 0);
    CCvPPPoA pppoa(QStringLiteral("CVPPPOA1_2"), QStringLiteral("pppoa0"), QStringLiteral("CVPPPOAID"));
    QCOMPARE(pppoa.adapterType(), 2);
    QCOMPARE(pppoa.pppoeCounters(block, sizeof block), 0);
    // None of these calls reached the simulator.
    QVERIFY(ravonsim::callLog().empty());
}

void TestCvBus::emptyTagRefusesWithoutCalling()
{
    // With an empty tag the adapter is null, and every call returns 1, including the PPPoE calls
    // on a PPPoE adapter.
    CCvEth eth(QString(), QStringLiteral("eth0"), QStringLiteral("CVETHID"));
    CCvPPPoE pppoe(QString(), QStringLiteral("ppp0"), QStringLiteral("CVPPPOEID"));
    QVERIFY(eth.isNull());
    QString destination;
    int vpi = 0, vci = 0, encapsulation = 0, fcs = 0, state = 1;
    std::uint8_t block[2304];
    QCOMPARE(eth.setAtmConfig(QStringLiteral("atm0"), 8, 35, 1, 2), 1);
    QCOMPARE(eth.atmConfig(destination, vpi, vci, encapsulation, fcs), 1);
    QCOMPARE(eth.linkState(state), 1);
    QCOMPARE(eth.connectLink(), 1);
    QCOMPARE(eth.disconnectLink(), 1);
    QCOMPARE(pppoe.setAtmConfig(QStringLiteral("atm0"), 8, 35, 1, 2), 1);
    QCOMPARE(pppoe.pppoeCounters(block, 44), 1);
    QCOMPARE(pppoe.pppoeInfo(block, sizeof block), 1);
    // No call reached the library.
    QVERIFY(ravonsim::callLog().empty());
}

void TestCvBus::atmConfiguration()
{
    TestModem modem(instanceId(), QString());
    std::unique_ptr<CCvAdapter> eth(modem.bus()->findAdapter(QStringLiteral("eth0")));
    QVERIFY(eth);
    QString destination;
    int vpi = 0, vci = 0, encapsulation = -1, fcs = -1;
    // eth0 reads back the scenario's settings: destination atm0, VPI 8, VCI 35, encapsulation 1.
    QCOMPARE(eth->atmConfig(destination, vpi, vci, encapsulation, fcs), 0);
    QCOMPARE(destination, QStringLiteral("atm0"));
    QCOMPARE(vpi, 8);
    QCOMPARE(vci, 35);
    QCOMPARE(encapsulation, 1);

    const QString longName(40, QLatin1Char('d'));
    // The 40-character destination comes back cut to 31 characters.
    QCOMPARE(eth->setAtmConfig(longName, 0, 38, 2, 1), 0);
    // The simulator logged exactly one config call carrying the new VPI and VCI.
    QCOMPARE(callCount("CVETH_Config", "vpi=0 vci=38"), 1);
    QCOMPARE(eth->atmConfig(destination, vpi, vci, encapsulation, fcs), 0);
    QCOMPARE(destination, QString(31, QLatin1Char('d')));
    QCOMPARE(vpi, 0);
    QCOMPARE(vci, 38);
    QCOMPARE(encapsulation, 2);
    QCOMPARE(fcs, 1);

    // Never configured: empty destination, VPI and VCI as passed in.
    std::unique_ptr<CCvAdapter> pppoa(modem.bus()->findAdapter(QStringLiteral("pppoa0")));
    vpi = 3;
    vci = 99;
    // The adapter is pppoa0, which the scenario never configured.
    QCOMPARE(pppoa->atmConfig(destination, vpi, vci, encapsulation, fcs), 0);
    QCOMPARE(destination, QString());
    QCOMPARE(vpi, 3);
    QCOMPARE(vci, 99);

    // A failed read leaves the outputs.
    addFault("CVETH_getConfig", "", true, RAVON_ERR_NOT_FOUND);
    destination = QStringLiteral("keep");
    vpi = 1;
    QCOMPARE(eth->atmConfig(destination, vpi, vci, encapsulation, fcs), RAVON_ERR_NOT_FOUND);
    QCOMPARE(destination, QStringLiteral("keep"));
    QCOMPARE(vpi, 1);
    // Out of range values are the driver's to refuse.
    QCOMPARE(eth->setAtmConfig(QStringLiteral("atm0"), 5000, 35, 1, 2), RAVON_ERR_INVALID_PARAMETER);
}

void TestCvBus::linkStateAndConnection()
{
    TestModem modem(instanceId(), QString());
    std::unique_ptr<CCvAdapter> eth(modem.bus()->findAdapter(QStringLiteral("eth0")));
    int state = -1;
    QCOMPARE(eth->linkState(state), 0);
    // Before any line training the link is not connected.
    QCOMPARE(state, RAVON_LINK_NOT_CONNECTED);
    // No line yet.
    QCOMPARE(eth->connectLink(), RAVON_ERR_NOT_READY);
    QCOMPARE(modem.controlTransfer(0xC0, 0x12, 4, 1, 0, nullptr), 0);   // line manager: show time at once
    // Once the control transfer has run, connectLink succeeds and the state reads connected;
    // disconnectLink returns it to not connected.
    QCOMPARE(eth->connectLink(), 0);
    QCOMPARE(eth->linkState(state), 0);
    QCOMPARE(state, RAVON_LINK_CONNECTED);
    QCOMPARE(eth->disconnectLink(), 0);
    QCOMPARE(eth->linkState(state), 0);
    QCOMPARE(state, RAVON_LINK_NOT_CONNECTED);
    // A failed state read leaves state at the value passed in.
    addFault("CVETH_getLinkState", "", true, RAVON_ERR_NOT_FOUND);
    state = 1;
    QCOMPARE(eth->linkState(state), RAVON_ERR_NOT_FOUND);
    QCOMPARE(state, 1);
}

void TestCvBus::pppoeBlocks()
{
    TestModem modem(instanceId(), QString());
    std::unique_ptr<CCvAdapter> pppoe(modem.bus()->findAdapter(QStringLiteral("ppp0")));
    // The buffers are sized by the library's constants. info is zeroed so the string fields read
    // back NUL-terminated from their offsets.
    std::uint8_t counters[RAVON_PPPOE_COUNTERS_SIZE];
    std::uint8_t info[RAVON_PPPOE_INFO_SIZE];
    std::memset(info, 0, sizeof info);
    QCOMPARE(pppoe->pppoeCounters(counters, sizeof counters), 0);
    QCOMPARE(pppoe->pppoeInfo(info, sizeof info), 0);
    // The AC and service names come from the scenario's ppp0 attributes.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(info) + RAVON_PPPOE_INFO_AC_NAME_OFFSET), QByteArray("TheAC"));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(info) + RAVON_PPPOE_INFO_SERVICE_NAME_OFFSET),
             QByteArray("internet"));
    // A 40-byte buffer is too small for the counters, and the call is refused with
    // INSUFFICIENT_BUFFER.
    QCOMPARE(pppoe->pppoeCounters(counters, 40), RAVON_ERR_INSUFFICIENT_BUFFER);
    addFault("CVPPPOE_getInfo", "", true, RAVON_ERR_NOT_FOUND);
    QCOMPARE(pppoe->pppoeInfo(info, sizeof info), RAVON_ERR_NOT_FOUND);
}

// Creates a QCoreApplication and runs every private slot, with init before each one.
QTEST_GUILESS_MAIN(TestCvBus)
#include "tst_cvbus.moc"
