// The eth, pppoa and pppoe groups against the simulated modem: listings by
// adapter type, binding an adapter to a usable ATM interface (codes handed to
// the driver, refusals, connected adapters left alone), the result codes of
// pppoa ifconfig, connecting and disconnecting at show time, and the adapter
// profiles replayed into these groups.

#include "servicerig.h"

#include "platform/ravonlib/ravonsim.h"
#include "service/device/ccvadapter.h"

#include <QtTest>

#include <memory>

using consoletest::ServiceRig;

namespace {

// A board-0 modem whose line trains at once, with an adapter of each kind
// (none configured) and one whose driver is not started.
QString world(int modems = 1)
{
    // Modem i sits on board i-1. Only the first modem carries the four adapters the tests name;
    // each later modem has just an ethernet adapter named after its board. For example, world(2)
    // gives eth0, pppoa0, ppp0 and pppoa9 on board 0, and eth1 on board 1.
    QString xml = QStringLiteral("<ravonlib>");
    for (int i = 1; i <= modems; ++i) {
        xml += QStringLiteral("<modem board=\"%1\" speed=\"full\" serial=\"RV074000000%2\" "
                              "firmware=\"loaded\"><line training_ms=\"0\"/>")
                   .arg(i - 1)
                   .arg(i);
        if (i == 1) {
            xml += QStringLiteral("<adapter type=\"ethernet\" name=\"eth0\"/>"
                                  "<adapter type=\"pppoa\" name=\"pppoa0\"/>"
                                  "<adapter type=\"pppoe\" name=\"ppp0\"/>"
                                  "<adapter type=\"pppoa\" name=\"pppoa9\" started=\"false\"/>");
        } else {
            xml += QStringLiteral("<adapter type=\"ethernet\" name=\"eth%1\"/>").arg(i - 1);
        }
        xml += QStringLiteral("</modem>");
    }
    return xml + QStringLiteral("</ravonlib>");
}

struct AtmConfig
{
    // Every field starts at -1, so an adapter that is not found leaves result at -1 and all values
    // unfilled.
    int result = -1;
    QString destination;
    int vpi = -1;
    int vci = -1;
    int encapsulation = -1;
    int fcs = -1;
};

AtmConfig configOf(CCvUsb* device, const QString& name)
{
    AtmConfig c;
    // findAdapter hands over an adapter object that this unique_ptr then deletes.
    const std::unique_ptr<CCvAdapter> adapter(device->bus()->findAdapter(name));
    if (adapter)
        c.result = adapter->atmConfig(c.destination, c.vpi, c.vci, c.encapsulation, c.fcs);
    return c;
}

int linkOf(CCvUsb* device, const QString& name)
{
    const std::unique_ptr<CCvAdapter> adapter(device->bus()->findAdapter(name));
    int state = 1;
    // Returns -1 for a missing adapter or a failed read. The tests read 0 as connected and 1 as
    // not connected.
    if (!adapter || adapter->linkState(state) != 0)
        return -1;
    return state;
}

} // namespace

class TestAdapterCommands : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void listByType_data();
    void listByType();
    void listWithoutDevice_data();
    void listWithoutDevice();
    void listWhenDriverCallsFail_data();
    void listWhenDriverCallsFail();
    void modemWithoutBusIsPassedOver();
    void configureCodes_data();
    void configureCodes();
    void configureRefusals_data();
    void configureRefusals();
    void configureLeavesConnectedAdapter();
    void pppoaResults();
    void pppoaDriverErrorIsNoGroup();
    void pppoaAdapterOnAnotherModem();
    void connectAndDisconnect();
    void connectOutsideShowTime();
    void adapterProfileAtShowTime();

private:
    // The trimmed output: no prompt, and "\n" in place of CR LF.
    QByteArray out(const QByteArray& line) { return m_rig->output(line); }
    // phonebook pb1 = 8.35, ATM interface atm0 on it, attached.
    void usableAtmInterface(const QByteArray& encaps = "llc", const QByteArray& fcs = "auto");
    // m_modem is the first device in map order. The result is false when enumeration found no
    // device.
    bool addModems()
    {
        if (m_rig->addSimulatedModems() < 1)
            return false;
        m_modem = m_rig->device(0);
        return true;
    }

    std::unique_ptr<ServiceRig> m_rig;
    CCvUsb* m_modem = nullptr;
};

void TestAdapterCommands::init()
{
    // Each test starts from a fresh one-modem world and a new rig. The map stays empty until a
    // test calls addModems, which gives the no-device cases their setup.
    consoletest::loadWorld(world());
    m_rig.reset(new ServiceRig);
    QVERIFY(m_rig->isReady());
    m_modem = nullptr;
}

void TestAdapterCommands::cleanup()
{
    m_rig.reset();
    // Faults a test added are cleared so none fires in the next one.
    ravonsim::clearFaults();
}

void TestAdapterCommands::usableAtmInterface(const QByteArray& encaps, const QByteArray& fcs)
{
    // Builds the chain the adapter commands need: phonebook entry, interface, configuration and
    // attachment. Only ifconfig answers with a blank line. The address 8.35 later reads back as
    // vpi 8, vci 35.
    QCOMPARE(out("atm phonebook add desc=pb1 addr=8.35"), QByteArray());
    QCOMPARE(out("atm ifadd intf=atm0"), QByteArray());
    QCOMPARE(out("atm ifconfig intf=atm0 dest=pb1 encaps=" + encaps + " fcs=" + fcs),
             QByteArray("\n"));
    QCOMPARE(out("atm ifattach intf=atm0"), QByteArray());
}

void TestAdapterCommands::listByType_data()
{
    QTest::addColumn<QByteArray>("group");
    QTest::addColumn<QByteArray>("expected");

    // Only eth0 gets configured and connected, so its row alone shows a state of connected and a
    // destination.
    QTest::newRow("eth: the connected adapter")
        << QByteArray("eth")
        << QByteArray("\nName: eth0\n"
                      "\tState           : connected\n"
                      "\tDestination     : atm0\n"
                      "\n");
    // pppoa9 is type 0 while its driver is not started: no group lists it.
    QTest::newRow("pppoa")
        << QByteArray("pppoa")
        << QByteArray("\nName: pppoa0\n"
                      "\tState           : not-connected\n"
                      "\tDestination     : \n"
                      "\n");
    QTest::newRow("pppoe")
        << QByteArray("pppoe")
        << QByteArray("\nName: ppp0\n"
                      "\tState           : not-connected\n"
                      "\tDestination     : \n"
                      "\n");
}

void TestAdapterCommands::listByType()
{
    QFETCH(QByteArray, group);
    QFETCH(QByteArray, expected);

    // A full reply is compared, prompt included, so the expected text gets CR LF and the prompt
    // appended.
    QVERIFY(addModems());
    usableAtmInterface();
    QCOMPARE(out("eth ifconfig intf=eth0 dest=atm0"), QByteArray("\n"));
    QVERIFY(ServiceRig::reachShowTime(m_modem));
    QCOMPARE(out("eth ifconnect intf=eth0"), QByteArray());
    QCOMPARE(m_rig->run(group + " iflist"), consoletest::crlf(expected + "=>"));
}

void TestAdapterCommands::listWithoutDevice_data()
{
    QTest::addColumn<QByteArray>("group");
    QTest::newRow("eth") << QByteArray("eth");
    QTest::newRow("pppoa") << QByteArray("pppoa");
    QTest::newRow("pppoe") << QByteArray("pppoe");
}

void TestAdapterCommands::listWithoutDevice()
{
    QFETCH(QByteArray, group);
    // With an empty map, every group prints the same message followed by a blank line.
    QCOMPARE(m_rig->run(group + " iflist"), QByteArray("No interfaces found\r\n\r\n=>"));
}

void TestAdapterCommands::listWhenDriverCallsFail_data()
{
    QTest::addColumn<QByteArray>("function");
    QTest::addColumn<QByteArray>("expected");

    // The destination is empty when the configuration cannot be read; the
    // adapter is not connected when its link state cannot be read.
    QTest::newRow("configuration unreadable")
        << QByteArray("CVETH_getConfig")
        << QByteArray("\nName: eth0\n"
                      "\tState           : connected\n"
                      "\tDestination     : \n"
                      "\n");
    QTest::newRow("link state unreadable")
        << QByteArray("CVETH_getLinkState")
        << QByteArray("\nName: eth0\n"
                      "\tState           : not-connected\n"
                      "\tDestination     : atm0\n"
                      "\n");
    // A bus whose adapters cannot be listed prints nothing for its modem.
    QTest::newRow("adapter list unreadable") << QByteArray("CVBUS_EnumerateChilds")
                                             << QByteArray("\n");
}

void TestAdapterCommands::listWhenDriverCallsFail()
{
    QFETCH(QByteArray, function);
    QFETCH(QByteArray, expected);

    QVERIFY(addModems());
    usableAtmInterface();
    QCOMPARE(out("eth ifconfig intf=eth0 dest=atm0"), QByteArray("\n"));
    QVERIFY(ServiceRig::reachShowTime(m_modem));
    QCOMPARE(out("eth ifconnect intf=eth0"), QByteArray());

    // The fault is added only after eth0 is connected, so the setup succeeds and just the listing
    // meets the failing call.
    QVERIFY(ravonsim::addFault(function.toStdString(), "", false) > 0);
    QCOMPARE(out("eth iflist"), expected);
}

void TestAdapterCommands::modemWithoutBusIsPassedOver()
{
    QVERIFY(addModems());
    usableAtmInterface();
    QVERIFY(ServiceRig::reachShowTime(m_modem));
    // The bus cannot be enumerated: it is not enabled, and no command looks
    // for adapters on it.
    QVERIFY(ravonsim::addFault("CVBUS_EnumerateChilds", "", false) > 0);
    // The log is cleared after the fault is set, so only the commands below are counted, and none
    // may reach the four driver calls checked at the end.
    ravonsim::clearCallLog();

    QCOMPARE(out("eth ifconfig intf=eth0 dest=atm0"), QByteArray("\n"));
    QCOMPARE(out("pppoe ifconfig intf=ppp0 dest=atm0"), QByteArray("\n"));
    // No modem to visit: pppoa ends with result 0 and no adapter message.
    QCOMPARE(m_rig->run("pppoa ifconfig intf=pppoa0 dest=atm0"), QByteArray("\r\n=>"));
    QCOMPARE(out("eth ifconnect intf=eth0"), QByteArray());
    QCOMPARE(out("eth ifdisconnect intf=eth0"), QByteArray());
    QCOMPARE(ravonsim::callCount("CVETH_Config"), 0);
    QCOMPARE(ravonsim::callCount("CVETH_getLinkState"), 0);
    QCOMPARE(ravonsim::callCount("CVETH_Connect"), 0);
    QCOMPARE(ravonsim::callCount("CVETH_Disconnect"), 0);
}

void TestAdapterCommands::configureCodes_data()
{
    QTest::addColumn<QByteArray>("group");
    QTest::addColumn<QByteArray>("adapter");
    QTest::addColumn<QByteArray>("encaps");
    QTest::addColumn<QByteArray>("fcs");
    QTest::addColumn<int>("encapsulationCode");
    QTest::addColumn<int>("fcsCode");

    // Encapsulation codes are none 0, llc 1 and vcmux 2. The fcs codes are disabled 0, enabled 1
    // and auto 2. In these rows vcmux and none always turn fcs into 2, whatever was asked.
    QTest::newRow("eth vcmux: fcs auto") << QByteArray("eth") << QByteArray("eth0")
                                         << QByteArray("vcmux") << QByteArray("enabled") << 2 << 2;
    QTest::newRow("eth llc enabled") << QByteArray("eth") << QByteArray("eth0") << QByteArray("llc")
                                     << QByteArray("enabled") << 1 << 1;
    QTest::newRow("eth llc disabled") << QByteArray("eth") << QByteArray("eth0")
                                      << QByteArray("llc") << QByteArray("disabled") << 1 << 0;
    QTest::newRow("pppoe llc auto") << QByteArray("pppoe") << QByteArray("ppp0")
                                    << QByteArray("llc") << QByteArray("auto") << 1 << 2;
    QTest::newRow("pppoe none: fcs auto") << QByteArray("pppoe") << QByteArray("ppp0")
                                          << QByteArray("none") << QByteArray("disabled") << 0 << 2;
    QTest::newRow("pppoa vcmux") << QByteArray("pppoa") << QByteArray("pppoa0")
                                 << QByteArray("vcmux") << QByteArray("disabled") << 2 << 2;
    // eth and pppoe configure the adapter of that name whatever its type.
    QTest::newRow("eth configures a PPPoE adapter") << QByteArray("eth") << QByteArray("ppp0")
                                                    << QByteArray("llc") << QByteArray("enabled")
                                                    << 1 << 1;
}

void TestAdapterCommands::configureCodes()
{
    QFETCH(QByteArray, group);
    QFETCH(QByteArray, adapter);
    QFETCH(QByteArray, encaps);
    QFETCH(QByteArray, fcs);
    QFETCH(int, encapsulationCode);
    QFETCH(int, fcsCode);

    QVERIFY(addModems());
    usableAtmInterface(encaps, fcs);
    // The command prints only a blank line; the driver's view is then read back. Every row shares
    // pb1 at 8.35, hence vpi 8 and vci 35.
    QCOMPARE(m_rig->run(group + " ifconfig intf=" + adapter + " dest=atm0"), QByteArray("\r\n=>"));
    const AtmConfig c = configOf(m_modem, QString::fromLatin1(adapter));
    QCOMPARE(c.result, 0);
    QCOMPARE(c.destination, QString("atm0"));
    QCOMPARE(c.vpi, 8);
    QCOMPARE(c.vci, 35);
    QCOMPARE(c.encapsulation, encapsulationCode);
    QCOMPARE(c.fcs, fcsCode);
}

void TestAdapterCommands::configureRefusals_data()
{
    QTest::addColumn<QByteArray>("setup");      // atm lines before the command; "-" none
    QTest::addColumn<bool>("withModem");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("expected");

    // The eth and pppoe rows share their wording. The pppoa rows name the interface and spell
    // "PPPOA" differently when there is no device.
    QTest::newRow("eth: no such ATM interface")
        << QByteArray("-") << true << QByteArray("eth ifconfig intf=eth0 dest=atm7")
        << QByteArray("ATM interface not found.\n\n");
    QTest::newRow("pppoe: no such ATM interface")
        << QByteArray("-") << true << QByteArray("pppoe ifconfig intf=ppp0 dest=atm7")
        << QByteArray("ATM interface not found.\n\n");
    QTest::newRow("eth: ATM interface without destination")
        << QByteArray("-") << true << QByteArray("eth ifconfig intf=eth0 dest=atm0")
        << QByteArray("Atm interface not configured or not attached.\n\n");
    QTest::newRow("eth: destination set but never attached")
        << QByteArray("ifconfig intf=atm0 dest=pb1") << true
        << QByteArray("eth ifconfig intf=eth0 dest=atm0")
        << QByteArray("Atm interface not configured or not attached.\n\n");
    QTest::newRow("pppoe: attached, then detached")
        << QByteArray("ifconfig intf=atm0 dest=pb1;ifattach intf=atm0;ifdetach intf=atm0") << true
        << QByteArray("pppoe ifconfig intf=ppp0 dest=atm0")
        << QByteArray("Atm interface not configured or not attached.\n\n");
    QTest::newRow("eth: no device")
        << QByteArray("ifconfig intf=atm0 dest=pb1;ifattach intf=atm0") << false
        << QByteArray("eth ifconfig intf=eth0 dest=atm0")
        << QByteArray("Ethernet interface not found.\n\n");
    QTest::newRow("pppoe: no device")
        << QByteArray("ifconfig intf=atm0 dest=pb1;ifattach intf=atm0") << false
        << QByteArray("pppoe ifconfig intf=ppp0 dest=atm0")
        << QByteArray("PPPoE interface not found.\n\n");
    // An adapter name no modem has gives just a blank line, with no message.
    QTest::newRow("eth: unknown adapter is silent")
        << QByteArray("ifconfig intf=atm0 dest=pb1;ifattach intf=atm0") << true
        << QByteArray("eth ifconfig intf=wlan0 dest=atm0") << QByteArray("\n");
    QTest::newRow("pppoa: no such ATM interface")
        << QByteArray("-") << true << QByteArray("pppoa ifconfig intf=pppoa0 dest=atm7")
        << QByteArray("PPPoA : ATM interface atm7 not found.\n\n");
    QTest::newRow("pppoa: not attached")
        << QByteArray("ifconfig intf=atm0 dest=pb1") << true
        << QByteArray("pppoa ifconfig intf=pppoa0 dest=atm0")
        << QByteArray("PPPoA : Atm interface atm0 not configured or not attached.\n\n");
    QTest::newRow("pppoa: no device")
        << QByteArray("ifconfig intf=atm0 dest=pb1;ifattach intf=atm0") << false
        << QByteArray("pppoa ifconfig intf=pppoa0 dest=atm0")
        << QByteArray("PPPOA : No devices found.\n\n");
}

void TestAdapterCommands::configureRefusals()
{
    QFETCH(QByteArray, setup);
    QFETCH(bool, withModem);
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, expected);

    if (withModem)
        QVERIFY(addModems());
    QCOMPARE(out("atm phonebook add desc=pb1 addr=8.35"), QByteArray());
    QCOMPARE(out("atm ifadd intf=atm0"), QByteArray());
    // Setup lines are split at ';' and each is sent under atm. ifconfig answers with a blank line,
    // the others with nothing.
    if (setup != "-") {
        for (const QByteArray& atmLine : setup.split(';'))
            QCOMPARE(out("atm " + atmLine), atmLine.startsWith("ifconfig") ? QByteArray("\n")
                                                                           : QByteArray());
    }
    // Whatever the refusal, the driver's configure call must never be made; the log is cleared
    // first so setup calls do not count.
    ravonsim::clearCallLog();
    QCOMPARE(out(line), expected);
    QCOMPARE(ravonsim::callCount("CVETH_Config"), 0);
}

void TestAdapterCommands::configureLeavesConnectedAdapter()
{
    QVERIFY(addModems());
    usableAtmInterface("llc", "auto");
    QCOMPARE(out("eth ifconfig intf=eth0 dest=atm0"), QByteArray("\n"));
    QVERIFY(ServiceRig::reachShowTime(m_modem));
    QCOMPARE(out("eth ifconnect intf=eth0"), QByteArray());
    QCOMPARE(linkOf(m_modem, "eth0"), 0);

    // The ATM interface switches to vcmux after eth0 has connected. The refused reconfigure then
    // leaves eth0 at encapsulation 1 (llc), showing nothing reached the driver.
    QCOMPARE(out("atm ifconfig intf=atm0 encaps=vcmux"), QByteArray("\n"));
    ravonsim::clearCallLog();
    QCOMPARE(out("eth ifconfig intf=eth0 dest=atm0"),
             QByteArray("Ethernet interface can not be configured (state = connected)\n\n"));
    QCOMPARE(ravonsim::callCount("CVETH_Config"), 0);
    QCOMPARE(configOf(m_modem, "eth0").encapsulation, 1);

    // The same for pppoe, on an adapter connected the same way.
    QCOMPARE(out("pppoe ifconfig intf=ppp0 dest=atm0"), QByteArray("\n"));
    const std::unique_ptr<CCvAdapter> ppp(m_modem->bus()->findAdapter("ppp0"));
    // ppp0 is connected through the adapter object itself rather than by a console command.
    QCOMPARE(ppp->connectLink(), 0);
    QCOMPARE(out("pppoe ifconfig intf=ppp0 dest=atm0"),
             QByteArray("PPPoE interface can not be configured (state = connected)\n\n"));
    // The pppoa group also refuses the connected ppp0, in its own wording with two spaces before
    // the name.
    QCOMPARE(out("pppoa ifconfig intf=ppp0 dest=atm0"),
             QByteArray("PPPoA : interface  \"ppp0\" can not be configured (state = connected)\n\n"));
}

void TestAdapterCommands::pppoaResults()
{
    QVERIFY(addModems());
    usableAtmInterface("vcmux", "auto");

    // The full reply is a blank line and the prompt, and the adapter then holds vci 35 from pb1.
    QCOMPARE(m_rig->run("pppoa ifconfig intf=pppoa0 dest=atm0"), QByteArray("\r\n=>"));
    QCOMPARE(configOf(m_modem, "pppoa0").vci, 35);

    // A missing adapter and a driver that is not started are internal errors.
    QCOMPARE(m_rig->run("pppoa ifconfig intf=wlan0 dest=atm0"),
             consoletest::crlf("PPPoA : interface \"wlan0\" not found.\n\n"
                               "pppoa ifconfig intf=wlan0 dest=atm0 ==>Internal error !!.\n=>"));
    QCOMPARE(m_rig->run("pppoa ifconfig intf=pppoa9 dest=atm0"),
             consoletest::crlf("PPPoA : interface  \"pppoa9\" driver not installed or not "
                               "started\n\n"
                               "pppoa ifconfig intf=pppoa9 dest=atm0 ==>Internal error !!.\n=>"));

    // The adapter's own error is the result: 31 has no message of its own.
    ravonsim::addFault("CVETH_Config", "", true, 31);
    // With code 31 only the adapter's failure line is printed; no internal-error line follows.
    QCOMPARE(m_rig->run("pppoa ifconfig intf=pppoa0 dest=atm0"),
             consoletest::crlf("PPPoA : interface  \"pppoa0\" configuration failed (error = 31)\n"
                               "\n=>"));
    // The code as the console hands it on (profile replays look at it).
    QCOMPARE(m_rig->service().console().execute(":pppoa ifconfig intf=pppoa0 dest=atm0"), 0);
    // The lone CR LF this command prints is read off so the next exchange starts clean.
    QCOMPARE(m_rig->readUntil("\r\n"), QByteArray("\r\n"));
    ravonsim::addFault("CVETH_Config", "", true, 31);
    QCOMPARE(m_rig->service().console().execute(":pppoa ifconfig intf=pppoa0 dest=atm0"), 31);
}

void TestAdapterCommands::pppoaDriverErrorIsNoGroup()
{
    QVERIFY(addModems());
    usableAtmInterface();
    // An adapter error of 7 must not read as "group selected": the console
    // stays at the root and reports the failure.
    ravonsim::addFault("CVETH_Config", "", true, 7);
    QCOMPARE(m_rig->run("pppoa ifconfig intf=pppoa0 dest=atm0"),
             consoletest::crlf("PPPoA : interface  \"pppoa0\" configuration failed (error = 7)\n"
                               "\n"
                               "pppoa ifconfig intf=pppoa0 dest=atm0 ==>Internal error !!.\n=>"));
    // groupPath is empty at the root. Typing atm from there gives the atm group prompt.
    QCOMPARE(m_rig->service().console().groupPath(), QString());
    QCOMPARE(m_rig->run("atm"), QByteArray("[atm]=>"));
}

void TestAdapterCommands::pppoaAdapterOnAnotherModem()
{
    // Two modems; the PPPoA adapter is on the first one's bus only. The
    // other modem's "not found" is printed but fails nothing, whichever
    // modem the map visits last.
    m_rig.reset();
    consoletest::loadWorld(world(2));
    m_rig.reset(new ServiceRig);
    QVERIFY(m_rig->isReady());
    QCOMPARE(m_rig->addSimulatedModems(), 2);
    usableAtmInterface();

    const QByteArray run = m_rig->run("pppoa ifconfig intf=pppoa0 dest=atm0");
    // The map's visiting order is not fixed, so the message is looked for anywhere in the reply.
    // The owner is then found by asking each device.
    QVERIFY2(run.contains("PPPoA : interface \"pppoa0\" not found.\r\n"), run.constData());
    QVERIFY2(!run.contains("==>"), run.constData());
    QVERIFY(run.endsWith("\r\n\r\n=>"));
    CCvUsb* owner = nullptr;
    for (int i = 0; i < 2; ++i) {
        if (configOf(m_rig->device(i), "pppoa0").result == 0)
            owner = m_rig->device(i);
    }
    QVERIFY(owner);
    QCOMPARE(configOf(owner, "pppoa0").destination, QString("atm0"));

    // No modem has it: the failure stands.
    QVERIFY(m_rig->run("pppoa ifconfig intf=pppoa5 dest=atm0")
                .endsWith("pppoa ifconfig intf=pppoa5 dest=atm0 ==>Internal error !!.\r\n=>"));
}

void TestAdapterCommands::connectAndDisconnect()
{
    // Before any device is added, both commands report the missing interface.
    QCOMPARE(out("eth ifconnect intf=eth0"), QByteArray("Ethernet interface not found.\n"));
    QCOMPARE(out("eth ifdisconnect intf=eth0"), QByteArray("Ethernet interface not found.\n"));

    QVERIFY(addModems());
    usableAtmInterface();
    QCOMPARE(out("eth ifconfig intf=eth0 dest=atm0"), QByteArray("\n"));
    QVERIFY(ServiceRig::reachShowTime(m_modem));

    // Before any connect, a disconnect reports that the adapter is already disconnected.
    QCOMPARE(out("eth ifdisconnect intf=eth0"),
             QByteArray("Ethernet interface already disconnected\n"));
    QCOMPARE(out("eth ifconnect intf=eth0"), QByteArray());
    QCOMPARE(linkOf(m_modem, "eth0"), 0);
    QCOMPARE(out("eth ifconnect intf=eth0"), QByteArray("Ethernet interface already connected\n"));

    // While the fault fires the link stays at 0. The next disconnect succeeds and the link reads
    // 1.
    ravonsim::addFault("CVETH_Disconnect", "", true);
    QCOMPARE(out("eth ifdisconnect intf=eth0"),
             QByteArray("Failed to disconnect ethernet interface\n"));
    QCOMPARE(linkOf(m_modem, "eth0"), 0);
    QCOMPARE(out("eth ifdisconnect intf=eth0"), QByteArray());
    QCOMPARE(linkOf(m_modem, "eth0"), 1);

    // The driver refuses: the adapter has no configuration.
    QCOMPARE(out("eth ifconnect intf=ppp0"), QByteArray("Failed to connect ethernet interface\n"));
    // Unknown names are silent.
    QCOMPARE(out("eth ifconnect intf=wlan0"), QByteArray());
    // Disconnecting an unknown name is silent as well.
    QCOMPARE(out("eth ifdisconnect intf=wlan0"), QByteArray());
}

void TestAdapterCommands::connectOutsideShowTime()
{
    QVERIFY(addModems());
    usableAtmInterface();
    QCOMPARE(out("eth ifconfig intf=eth0 dest=atm0"), QByteArray("\n"));
    // The driver state moves off show time. The connect is refused, with a trailing period in the
    // message, before any driver connect call.
    QVERIFY(ravonsim::setDriverState(1, CCvUsb::eLineSyncing));
    ravonsim::clearCallLog();
    QCOMPARE(out("eth ifconnect intf=eth0"), QByteArray("Failed to connect ethernet interface.\n"));
    QCOMPARE(ravonsim::callCount("CVETH_Connect"), 0);
}

void TestAdapterCommands::adapterProfileAtShowTime()
{
    // Each section feeds one group. pb1 at 0.38 leads to vci 38, and vcmux to encapsulation 2.
    QVERIFY(m_rig->writeUserProfile("[ phone.ini ]\n"
                                    "add desc=pb1 addr=0.38\n"
                                    "[ atm.ini ]\n"
                                    "ifadd intf=atm0\n"
                                    "ifconfig intf=atm0 dest=pb1 encaps=vcmux\n"
                                    "ifattach intf=atm0\n"
                                    "[ eth.ini ]\n"
                                    "ifconfig intf=eth0 dest=atm0\n"
                                    "[ pppoa.ini ]\n"
                                    "ifconfig intf=pppoa0 dest=atm0\n"
                                    "ifconfig intf=pppoa9 dest=atm0\n"));
    QVERIFY(addModems());
    // Loading replays the profile at once. Its one line of output arrives outside any typed
    // command and is read directly.
    QVERIFY(m_rig->service().console().loadUserProfile());
    QCOMPARE(m_rig->readUntil("\r\n"), QByteArray("\r\n"));   // atm ifconfig
    QVERIFY(ServiceRig::reachShowTime(m_modem));

    // A connected adapter is disconnected before its line runs.
    QCOMPARE(out("atm phonebook add desc=pb0 addr=8.35"), QByteArray());
    QCOMPARE(out("atm ifadd intf=old"), QByteArray());
    QCOMPARE(out("atm ifconfig intf=old dest=pb0"), QByteArray("\n"));
    QCOMPARE(out("atm ifattach intf=old"), QByteArray());
    QCOMPARE(out("eth ifconfig intf=eth0 dest=old"), QByteArray("\n"));
    QCOMPARE(out("eth ifconnect intf=eth0"), QByteArray());

    // Loading eth0's profile leaves it disconnected (link 1), and the profile's atm0 and pb1
    // replace the old destination.
    std::unique_ptr<CCvAdapter> eth(m_modem->bus()->findAdapter("eth0"));
    QVERIFY(m_rig->service().console().loadAdapterProfile(m_modem, eth.get()));
    QCOMPARE(m_rig->readUntil("\r\n"), QByteArray("\r\n"));
    QCOMPARE(linkOf(m_modem, "eth0"), 1);
    const AtmConfig c = configOf(m_modem, "eth0");
    QCOMPARE(c.destination, QString("atm0"));
    QCOMPARE(c.vci, 38);
    QCOMPARE(c.encapsulation, 2);

    // The pppoa section also names pppoa9, whose driver is not started, yet loading for pppoa0
    // succeeds.
    std::unique_ptr<CCvAdapter> pppoa(m_modem->bus()->findAdapter("pppoa0"));
    QVERIFY(m_rig->service().console().loadAdapterProfile(m_modem, pppoa.get()));
    QCOMPARE(m_rig->readUntil("\r\n"), QByteArray("\r\n"));
    QCOMPARE(configOf(m_modem, "pppoa0").destination, QString("atm0"));

    // A configuration the driver refuses fails the adapter's profile.
    ravonsim::addFault("CVETH_Config", "", true, 31);
    // With configure failing on code 31, the same profile load now returns false.
    QVERIFY(!m_rig->service().console().loadAdapterProfile(m_modem, pppoa.get()));
}

QTEST_MAIN(TestAdapterCommands)
#include "tst_adaptercommands.moc"
