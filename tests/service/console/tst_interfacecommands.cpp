// The interface group against the simulated modem: the list blocks of
// adapters, ATM interfaces, phonebook entries and modems, the full report of
// a modem (device-manager data, descriptors, interfaces, ATM cells) and of an
// adapter, and the lines that drop or read zero when a driver query fails.

#include "servicerig.h"

#include "platform/ravonlib/ravonsim.h"
#include "service/device/cdmdevice.h"
#include "service/device/cguid.h"

#include <QtTest>

#include <cstring>
#include <memory>

using consoletest::ServiceRig;

namespace {

// One board-4 modem (bcdDevice 0x0500) with an adapter of every kind.
const char World[] =
    "<ravonlib><modem board=\"4\" speed=\"full\" friendly_name=\"Ravon Modem\" firmware=\"loaded\">"
    "<line training_ms=\"0\"/>"
    "<adapter type=\"ethernet\" name=\"eth0\" destination=\"atm0\" vpi=\"8\" vci=\"35\""
    " encapsulation=\"1\" fcs=\"2\"/>"
    "<adapter type=\"pppoa\" name=\"pppoa0\" destination=\"atm1\" vpi=\"0\" vci=\"38\""
    " encapsulation=\"2\" fcs=\"1\"/>"
    "<adapter type=\"pppoe\" name=\"ppp0\"/>"
    "<adapter hwid=\"OTHERID\" name=\"nodriver\"/>"
    "</modem></ravonlib>";

// A modem whose ATM block has a distinctive word in every position.
class CountingModem : public CCvUsb
{
public:
    // Builds the modem from an instance id alone, deriving the second constructor argument from
    // that id and the modem interface GUID.
    explicit CountingModem(const QString& instanceId)
        : CCvUsb(instanceId, CDMDevice(instanceId).interfacePath(CGUID::modemInterface()))
    {
    }
    // Fills each complete 4-byte word of the buffer with 1000 * (word index + 1) + 7, so a 12-byte
    // request yields 1007, 2007, 3007, the values infoModemAtmWords expects as RxCells, TxCells
    // and RxDroppedCells; it always reports success.
    int atmInfo(std::uint8_t* buffer, std::uint32_t size, bool reset) override
    {
        resets += reset ? 1 : 0;
        // The bound 4 * (i + 1) <= size writes only whole words: with size 10 the loop runs for i
        // = 0 and 1, fills 8 bytes and leaves the last 2 untouched.
        for (std::uint32_t i = 0; 4 * (i + 1) <= size; ++i) {
            const std::uint32_t word = 1000 * (i + 1) + 7;
            std::memcpy(buffer + 4 * i, &word, 4);
        }
        return 0;
    }
    // Counts calls that asked for a reset; infoModemAtmWords expects it to stay 0 after a report.
    int resets = 0;
};

// Expected list block for one adapter, opened by a blank line; an empty destination still prints
// its label followed by the newline.
QByteArray adapterBlock(const QByteArray& name, const QByteArray& type, const QByteArray& state,
                        const QByteArray& destination)
{
    return "\nName: " + name + "\n"
           "\tType            : " + type + "\n"
           "\tState           : " + state + "\n"
           "\tDestination     : " + destination + "\n";
}

// The adapter returned by findAdapter is held by a unique_ptr and deleted on return; an unknown
// name gives an empty array, which infoAdapter rejects.
QByteArray tagOf(CCvUsb* device, const QString& name)
{
    const std::unique_ptr<CCvAdapter> adapter(device->bus()->findAdapter(name));
    return adapter ? adapter->tag().toLatin1() : QByteArray();
}

} // namespace

// Every test starts from a fresh ServiceRig over the World simulation; only tests that call
// addModem (or add a device themselves) have a modem on the bus, and faults armed by a test are
// cleared in cleanup.
class TestInterfaceCommands : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void listNothing();
    void listTablesWithoutDevice();
    void listEverything();
    void listWhenTheBusCannotBeRead();
    void infoWithoutDevice();
    void infoUnknownName_data();
    void infoUnknownName();
    void infoModem();
    void infoModemWhenReadsFail();
    void infoModemAtmWords();
    void infoAdapter_data();
    void infoAdapter();

private:
    // In these tests, results of m_rig->run keep the trailing "\r\n=>" prompt, while out results,
    // errors included, carry none.
    QByteArray out(const QByteArray& line) { return m_rig->output(line); }
    // Fails unless exactly one simulated modem appears, which is the single modem World describes;
    // that device is then kept in m_modem.
    bool addModem()
    {
        if (m_rig->addSimulatedModems() != 1)
            return false;
        m_modem = m_rig->device(0);
        return true;
    }

    std::unique_ptr<ServiceRig> m_rig;
    CCvUsb* m_modem = nullptr;
};

// Loads the World simulation before the rig is built, so the rig is created against that
// simulation; m_modem is cleared so a test that never calls addModem cannot reach a device pointer
// left over from the previous test.
void TestInterfaceCommands::init()
{
    consoletest::loadWorld(QString::fromLatin1(World));
    m_rig.reset(new ServiceRig);
    QVERIFY(m_rig->isReady());
    m_modem = nullptr;
}

// The rig is destroyed first, then the simulated faults are cleared, so a fault armed by one test
// never reaches the next.
void TestInterfaceCommands::cleanup()
{
    m_rig.reset();
    ravonsim::clearFaults();
}

// With no modem and no ATM tables, the list command ends in error 19.
void TestInterfaceCommands::listNothing()
{
    QCOMPARE(m_rig->run("interface list"),
             QByteArray("Error : 19 - No interfaces found\r\n=>"));
}

// ATM interfaces and phonebook entries are listed with no device present; Use counts references,
// so pb2, named by atm0's dest, shows 1 and pb1 shows 0, and each address is printed with a usb.
// prefix.
void TestInterfaceCommands::listTablesWithoutDevice()
{
    QCOMPARE(out("atm phonebook add desc=pb1 addr=8.35"), QByteArray());
    QCOMPARE(out("atm phonebook add desc=pb2 addr=0.38"), QByteArray());
    QCOMPARE(out("atm ifadd intf=atm0"), QByteArray());
    QCOMPARE(out("atm ifconfig intf=atm0 dest=pb2 encaps=vcmux fcs=auto"), QByteArray("\n"));
    QCOMPARE(out("interface list"),
             QByteArray("\nName: atm0\n"
                        "\tType            : atm\n"
                        "\tUse             : 0\n"
                        "\tDestination     : pb2\n"
                        "\tencapsulation   : vcmux\n"
                        "\tfcs             : auto\n"
                        "\nName: pb1\n"
                        "\tType            : phonebook\n"
                        "\tUse             : 0\n"
                        "\tDestination     : usb.8.35\n"
                        "\nName: pb2\n"
                        "\tType            : phonebook\n"
                        "\tUse             : 1\n"
                        "\tDestination     : usb.0.38\n"
                        "\n"));
}

// Shows the listing order: adapters in World order, then phonebook entries, then the modem block
// last; eth0 reads connected only because its link is connected after show time is reached.
void TestInterfaceCommands::listEverything()
{
    QVERIFY(addModem());
    QVERIFY(ServiceRig::reachShowTime(m_modem));
    const std::unique_ptr<CCvAdapter> eth(m_modem->bus()->findAdapter("eth0"));
    QVERIFY(eth);
    QCOMPARE(eth->connectLink(), 0);
    QCOMPARE(out("atm phonebook add desc=pb1 addr=8.35"), QByteArray());

    QCOMPARE(out("interface list"),
             adapterBlock("eth0", "eth", "connected", "atm0")
                 + adapterBlock("pppoa0", "PPPoA", "not-connected", "atm1")
                 + adapterBlock("ppp0", "PPPoE", "not-connected", "")
                 + adapterBlock("nodriver", "unknown", "not-connected", "")
                 + "\nName: pb1\n"
                   "\tType            : phonebook\n"
                   "\tUse             : 0\n"
                   "\tDestination     : usb.8.35\n"
                   "\nName: Ravon Modem\n"
                   "\tType            : usb\n"
                   "\tState           : connected\n"
                   "\n");
}

void TestInterfaceCommands::listWhenTheBusCannotBeRead()
{
    QVERIFY(addModem());
    // A failed link query reads as not connected; a failed configuration
    // read leaves the destination empty.
    ravonsim::addFault("CVETH_getLinkState", "", false);
    ravonsim::addFault("CVETH_getConfig", "", false);
    const QByteArray degraded = out("interface list");
    QVERIFY2(degraded.startsWith(adapterBlock("eth0", "eth", "not-connected", "")),
             degraded.constData());

    // With child enumeration failing, every adapter block disappears and only the modem block is
    // left.
    ravonsim::addFault("CVBUS_EnumerateChilds", "", false);
    QCOMPARE(out("interface list"), QByteArray("\nName: Ravon Modem\n"
                                               "\tType            : usb\n"
                                               "\tState           : connected\n"
                                               "\n"));
}

// Naming an existing ATM interface still gives error 16 when no device is present, while omitting
// intf fails on the parameter first.
void TestInterfaceCommands::infoWithoutDevice()
{
    QCOMPARE(out("atm ifadd intf=atm0"), QByteArray());
    QCOMPARE(m_rig->run("interface info intf=atm0"),
             QByteArray("Error : 16 - No device available\r\n=>"));
    QCOMPARE(m_rig->run("interface info"),
             QByteArray("interface info ==>Missing parameter.\r\n=>"));
}

void TestInterfaceCommands::infoUnknownName_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("no such interface") << QByteArray("wlan0");
    QTest::newRow("an ATM interface is no physical interface") << QByteArray("atm0");
    QTest::newRow("a phonebook entry neither") << QByteArray("pb1");
    QTest::newRow("names are exact") << QByteArray("ETH0");
}

// Only the modem or a network adapter name is accepted, matched exactly; an ATM interface or a
// phonebook entry existing under that name still gives error 19.
void TestInterfaceCommands::infoUnknownName()
{
    QFETCH(QByteArray, name);
    QVERIFY(addModem());
    QCOMPARE(out("atm ifadd intf=atm0"), QByteArray());
    QCOMPARE(out("atm phonebook add desc=pb1 addr=8.35"), QByteArray());
    QCOMPARE(out("interface info intf=" + name),
             "Error : 19 - Interface not found " + name
                 + "\nMust be usb interface or network interface (pppoa, pppoe, ethernet)\n");
}

// driverKey and instanceId come from the device itself; hex fields are left-aligned to six
// characters including 0x, so 0x3a74 has no padding, 0x740 one space and 0x80 two spaces.
void TestInterfaceCommands::infoModem()
{
    QVERIFY(addModem());
    const QByteArray expected =
        "Name            : Ravon Modem\n"
        "\n"
        "Device class    : Network adapters ({4D36E972-E325-11CE-BFC1-08002BE10318})\n"
        "Service name    : ravon740\n"
        "DriverKey       : " + m_modem->driverKey().toLatin1() + "\n"
        "Hardware ID     : USB\\VID_3A74&PID_0740&REV_0500\n"
        "Instance ID     : " + m_modem->instanceId().toLatin1() + "\n"
        "Usb speed       : Full (1.1)\n"
        "TotalBW         : 0 kb/s\n"
        "ConsumedBW      : 0 kb/s\n"
        "\n"
        "device descriptor\n"
        "=================\n"
        "bDeviceClass    : 255\n"
        "bDeviceSubClass : 0\n"
        "bDeviceProtocol : 0\n"
        "bMaxPacketSize0 : 64\n"
        "idVendor        : 0x3a74\n"
        "idProduct       : 0x740 \n"
        "bcdDevice       : 0x500 \n"
        "iManufacturer   : 1\n"
        "iProduct        : 2\n"
        "iSerialNumber   : 3\n"
        "bNumConf        : 1\n"
        "\n"
        "configuration descriptor\n"
        "=========================\n"
        "bNumInterfaces  : 3\n"
        "bConfigValue    : 1\n"
        "iConfiguration  : 0\n"
        "bmAttributes    : 0x80  \n"
        "MaxPower        : 0xfa  \n"
        "\n"
        "interfaces\n"
        "===========\n"
        "Interface       : 0\n"
        "                  current alternate   : 0\n"
        "                  number endpoints    : 1\n"
        "\n"
        "Interface       : 1\n"
        "                  current alternate   : 1\n"
        "                  number endpoints    : 3\n"
        "\n"
        "Interface       : 2\n"
        "                  current alternate   : 0\n"
        "                  number endpoints    : 2\n"
        "\n"
        "\n"
        "atm\n"
        "====\n"
        "RxCells         : 0\n"
        "TxCells         : 0\n"
        "RxDroppedCells  : 0\n";
    // The data interface in its bulk setting, as at show time.
    QCOMPARE(m_modem->setAlternateSetting(1, CCvUsb::AlternateBulk), 0);
    // Interface 1 reports current alternate 1 because of the setting made just above; the name is
    // quoted because it holds a space.
    QCOMPARE(out("interface info intf=\"Ravon Modem\""), expected);
}

// With descriptor and ATM reads failing, the speed and bandwidth lines are unchanged while every
// descriptor field and ATM counter reads zero.
void TestInterfaceCommands::infoModemWhenReadsFail()
{
    QVERIFY(addModem());
    ravonsim::addFault("CV740_GetDeviceDescriptor", "", false);
    ravonsim::addFault("CV740_GetDescriptor", "", false);
    ravonsim::addFault("CV740_AtmInfo", "", false);
    const QByteArray report = out("interface info intf=\"Ravon Modem\"");
    QVERIFY2(report.contains("Usb speed       : Full (1.1)\n"
                             "TotalBW         : 0 kb/s\n"
                             "ConsumedBW      : 0 kb/s\n"
                             "\n"
                             "device descriptor\n"
                             "=================\n"
                             "bDeviceClass    : 0\n"),
             report.constData());
    // A zero value still fills the six-character field: 0x0 plus three spaces.
    QVERIFY(report.contains("idVendor        : 0x0   \n"));
    // No configuration: no interface lines.
    QVERIFY2(report.endsWith("bNumInterfaces  : 0\n"
                             "bConfigValue    : 0\n"
                             "iConfiguration  : 0\n"
                             "bmAttributes    : 0x0   \n"
                             "MaxPower        : 0x0   \n"
                             "\n"
                             "interfaces\n"
                             "===========\n"
                             "\n"
                             "atm\n"
                             "====\n"
                             "RxCells         : 0\n"
                             "TxCells         : 0\n"
                             "RxDroppedCells  : 0\n"),
             report.constData());
}

// The instance id is taken from simulated modem 1 and the device is added directly, so the report
// reads atmInfo from CountingModem; ATM lines take its first three words in order, and the report
// must not request a counter reset.
void TestInterfaceCommands::infoModemAtmWords()
{
    CountingModem* modem = new CountingModem(QString::fromStdString(ravonsim::modemField(1, "instance")));
    m_rig->addDevice(modem);
    const QByteArray report = out("interface info intf=\"Ravon Modem\"");
    QVERIFY2(report.endsWith("\natm\n====\n"
                             "RxCells         : 1007\n"
                             "TxCells         : 2007\n"
                             "RxDroppedCells  : 3007\n"),
             report.constData());
    QCOMPARE(modem->resets, 0);
}

// eth0's World attributes come back as LLC/SNAP with fcs auto, pppoa0's as VCMUX with no fcs line;
// an adapter never configured prints an empty destination, zero vpi and vci, and encapsulation
// none.
void TestInterfaceCommands::infoAdapter_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<QByteArray>("expected");   // %TAG% stands for the adapter's tag

    QTest::newRow("LLC/SNAP with fcs auto")
        << QByteArray("eth0") << QByteArray()
        << QByteArray("Name            : eth0\n"
                      "\n"
                      "Hardware ID     : CVETHID\n"
                      "Tag             : %TAG%\n"
                      "Adapter type    : Ethernet\n"
                      "destination     : atm0\n"
                      "vpi             : 8\n"
                      "vci             : 35\n"
                      "encapsulation   : LLC/SNAP\n"
                      "fcs             : auto\n"
                      "state           : not-connected\n"
                      "\n");
    QTest::newRow("VC-MUX has no fcs line")
        << QByteArray("pppoa0") << QByteArray()
        << QByteArray("Name            : pppoa0\n"
                      "\n"
                      "Hardware ID     : CVPPPOAID\n"
                      "Tag             : %TAG%\n"
                      "Adapter type    : PPPoA\n"
                      "destination     : atm1\n"
                      "vpi             : 0\n"
                      "vci             : 38\n"
                      "encapsulation   : VCMUX\n"
                      "state           : not-connected\n"
                      "\n");
    QTest::newRow("not configured yet")
        << QByteArray("ppp0") << QByteArray()
        << QByteArray("Name            : ppp0\n"
                      "\n"
                      "Hardware ID     : CVPPPOEID\n"
                      "Tag             : %TAG%\n"
                      "Adapter type    : PPPoE\n"
                      "destination     : \n"
                      "vpi             : 0\n"
                      "vci             : 0\n"
                      "encapsulation   : none\n"
                      "state           : not-connected\n"
                      "\n");
    // Unlike the list block, which keeps an empty destination, a failed configuration read drops
    // the destination through fcs lines entirely.
    QTest::newRow("configuration cannot be read")
        << QByteArray("eth0") << QByteArray("CVETH_getConfig")
        << QByteArray("Name            : eth0\n"
                      "\n"
                      "Hardware ID     : CVETHID\n"
                      "Tag             : %TAG%\n"
                      "Adapter type    : Ethernet\n"
                      "state           : not-connected\n"
                      "\n");
    // An adapter whose hardware id has no driver gets neither an Adapter type line nor any ATM
    // lines, but still shows its tag and state.
    QTest::newRow("driver not started: no type, no ATM lines")
        << QByteArray("nodriver") << QByteArray()
        << QByteArray("Name            : nodriver\n"
                      "\n"
                      "Hardware ID     : OTHERID\n"
                      "Tag             : %TAG%\n"
                      "state           : not-connected\n"
                      "\n");
}

// The tag varies per run, so it is read from the bus before any fault is added and must be
// non-empty; addFault must report at least one fault armed for the row's driver call.
void TestInterfaceCommands::infoAdapter()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, fault);
    QFETCH(QByteArray, expected);

    QVERIFY(addModem());
    const QByteArray tag = tagOf(m_modem, QString::fromLatin1(name));
    QVERIFY(!tag.isEmpty());
    if (!fault.isEmpty())
        QVERIFY(ravonsim::addFault(fault.toStdString(), "", false) > 0);
    // replace edits the fetched copy in place, putting the live tag where %TAG% stands before
    // comparing.
    QCOMPARE(out("interface info intf=" + name), expected.replace("%TAG%", tag));
}

QTEST_MAIN(TestInterfaceCommands)
#include "tst_interfacecommands.moc"
