// Fault rules, the call log, scenarios and their timeline.

#include "platform/ravonlib/ravonlib.h"
#include "platform/ravonlib/ravonsim.h"
#include "tests/platform/ravonlib/ravondriverclient.h"
#include "tests/platform/ravonlib/ravonnotifyguard.h"

#include <QtTest>

#include <functional>
#include <vector>

namespace {

// Everything a call needs, made ready before the fault rule is added.
struct Fixture {
    // Opened, brought up and with its WAN started by everyEntryPointObeysItsRule before any fault
    // is added.
    RavonDriverClient dev;
    // Binary GUIDs kept alive in the fixture so the raw pointers from g stay valid during the
    // calls.
    QByteArray modemGuid = RavonDriverClient::guid(RAVON_MODEM_INTERFACE_GUID_TEXT);
    QByteArray netGuid = RavonDriverClient::guid(RAVON_NET_CLASS_GUID_TEXT);
    std::string id = "USB\\VID_3A74&PID_0740\\RV0740000001";
    // Tag of child 0, filled in by the test; the CVETH and CVPPPOE entries address the adapter by
    // it.
    std::string tag;
    // Endpoint handles opened during setup: irq from openEndpoint(0, 0) for reads and fwOut from
    // openEndpoint(2, 0) for writes.
    uint32_t irq = 0;
    uint32_t fwOut = 0;
    // Shared output buffer for every text call. size holds its capacity, and the library
    // overwrites it.
    char text[RAVON_TEXT_SIZE];
    uint32_t size = RAVON_TEXT_SIZE;
    // Shared scratch for byte outputs such as the MAC address, descriptors, and AAL5 and PPPoE
    // data.
    uint8_t bytes[RAVON_PPPOE_INFO_SIZE];
    uint32_t n = 0;
    int32_t a = 0, b = 0, c = 0, d = 0;

    // Empty callbacks, because the fault tests look only at return codes and not at what gets
    // delivered.
    static void onNotify(uint32_t, void*) {}
    static void onRead(uint32_t, uint8_t*, uint32_t, void*, int32_t) {}

    const uint8_t* g(const QByteArray& x) { return reinterpret_cast<const uint8_t*>(x.constData()); }
    // Text calls write the used length back into size, so each text entry calls this first to
    // offer the whole buffer again.
    void text260() { size = RAVON_TEXT_SIZE; }
};

// One library entry point. function is the name the simulation uses for fault rules and the call
// log; returnsHandle marks calls that fail by returning handle 0 instead of an error code.
struct Entry {
    const char* function;
    bool returnsHandle;
    // long long holds both the uint32_t handles and the int32_t codes without loss, so one
    // comparison fits every entry.
    std::function<long long(Fixture&)> call;
};

// Built once on first use. The data function and the test index the same table, so row i names
// entry i.
const std::vector<Entry>& entries()
{
    static const std::vector<Entry> list = {
        {"USB_Initialize", false, [](Fixture&) { return USB_Initialize(); }},
        {"DMDEV_GetDeviceDescription", false, [](Fixture& f) { f.text260(); return DMDEV_GetDeviceDescription(f.id.c_str(), f.text, &f.size); }},
        {"DMDEV_GetFriendlyName", false, [](Fixture& f) { f.text260(); return DMDEV_GetFriendlyName(f.id.c_str(), f.text, &f.size); }},
        {"DMDEV_GetClassGUID", false, [](Fixture& f) { f.text260(); return DMDEV_GetClassGUID(f.id.c_str(), f.text, &f.size); }},
        {"DMDEV_GetHardwareID", false, [](Fixture& f) { f.text260(); return DMDEV_GetHardwareID(f.id.c_str(), f.text, &f.size); }},
        {"DMDEV_GetDriverKey", false, [](Fixture& f) { f.text260(); return DMDEV_GetDriverKey(f.id.c_str(), f.text, &f.size); }},
        {"DMDEV_GetServiceName", false, [](Fixture& f) { f.text260(); return DMDEV_GetServiceName(f.id.c_str(), f.text, &f.size); }},
        {"DMDEV_SetFriendlyName", false, [](Fixture& f) { return DMDEV_SetFriendlyName(f.id.c_str(), "n"); }},
        {"DMDEV_Enable", false, [](Fixture& f) { return DMDEV_Enable(f.id.c_str()); }},
        {"DMDEV_Disable", false, [](Fixture& f) { return DMDEV_Disable(f.id.c_str()); }},
        {"DMDEV_GetStatus", false, [](Fixture& f) { return DMDEV_GetStatus(f.id.c_str(), &f.a, &f.b); }},
        {"DMDEV_ProblemCodeToString", false, [](Fixture& f) { return DMDEV_ProblemCodeToString(0, f.text); }},
        {"DMDEV_InstanceIdToInterface", false, [](Fixture& f) { f.text260(); return DMDEV_InstanceIdToInterface(f.id.c_str(), f.g(f.modemGuid), f.text, &f.size); }},
        {"DMDC_GetDescription", false, [](Fixture& f) { f.text260(); return DMDC_GetDescription(f.g(f.netGuid), f.text, &f.size); }},
        {"DMINT_Enumerate", false, [](Fixture& f) { return DMINT_Enumerate(f.g(f.modemGuid), nullptr, &f.n, 1); }},
        {"DMINT_InterfaceToInstanceId", false, [](Fixture& f) { f.text260(); return DMINT_InterfaceToInstanceId(f.dev.path().toLatin1().constData(), f.text, &f.size); }},
        {"DMMSG_RegisterNotify", true, [](Fixture&) {
             // With no fault, the fresh registration is released at once, so repeated runs leave
             // none behind. A failed register returns 0, and there is nothing to release.
             uint32_t h = DMMSG_RegisterNotify(&Fixture::onNotify, nullptr);
             if (h)
                 DMMSG_ReleaseNotify(h);
             return (long long)h; }},
        {"DMMSG_ReleaseNotify", false, [](Fixture&) {
             // Registers first so there is a handle to release. A failed release is tried once
             // more, so under an always rule this entry calls DMMSG_ReleaseNotify twice.
             uint32_t h = DMMSG_RegisterNotify(&Fixture::onNotify, nullptr);
             int32_t rc = DMMSG_ReleaseNotify(h);
             if (rc != RAVON_OK)
                 DMMSG_ReleaseNotify(h);
             return (long long)rc; }},
        {"CV740_OpenDevice", true, [](Fixture& f) {
             // Same pattern as the registration: a handle that opens is closed again, so runs do
             // not pile up open devices.
             uint32_t h = CV740_OpenDevice(f.dev.path().toLatin1().constData());
             if (h)
                 CV740_CloseDevice(h);
             return (long long)h; }},
        {"CV740_CloseDevice", false, [](Fixture& f) {
             // Opens a second handle on the same path only to close it. A failed close is retried
             // once, which gives two closes per run under a fault.
             uint32_t h = CV740_OpenDevice(f.dev.path().toLatin1().constData());
             int32_t rc = CV740_CloseDevice(h);
             if (rc != RAVON_OK)
                 CV740_CloseDevice(h);
             return (long long)rc; }},
        {"CV740_GetState", false, [](Fixture& f) { return CV740_GetState(f.dev.handle(), &f.a); }},
        {"CV740_SetState", false, [](Fixture& f) { return CV740_SetState(f.dev.handle(), 1); }},
        {"CV740_UsbReset", false, [](Fixture& f) { return CV740_UsbReset(f.dev.handle()); }},
        {"CV740_UsbPower", false, [](Fixture& f) { return CV740_UsbPower(f.dev.handle(), RAVON_POWER_ON); }},
        {"CV740_UsbControl", false, [](Fixture& f) { return f.dev.control(0x40, 2, 0, 0, 0, nullptr); }},
        {"CV740_GetMacAddress", false, [](Fixture& f) { return CV740_GetMacAddress(f.dev.handle(), f.bytes); }},
        {"CV740_UsbErrors", false, [](Fixture& f) { return CV740_UsbErrors(f.dev.handle(), &f.a, &f.b); }},
        {"CV740_GetDescriptor", false, [](Fixture& f) { return CV740_GetDescriptor(f.dev.handle(), f.bytes, 9, &f.n); }},
        {"CV740_GetDeviceDescriptor", false, [](Fixture& f) { return CV740_GetDeviceDescriptor(f.dev.handle(), f.bytes, 18, &f.n); }},
        {"CV740_SetAlternateSetting", false, [](Fixture& f) { return CV740_SetAlternateSetting(f.dev.handle(), 1, 1); }},
        {"CV740_GetAlternateSetting", false, [](Fixture& f) { return CV740_GetAlternateSetting(f.dev.handle(), 1, &f.a); }},
        {"CV740_ClearEndpointHalt", false, [](Fixture& f) { return CV740_ClearEndpointHalt(f.dev.handle(), 0x81); }},
        {"CV740_OpenEndpoint", true, [](Fixture& f) {
             // An endpoint that opens is closed at once, so repeated runs do not hold endpoints
             // open.
             uint32_t h = f.dev.openEndpoint(0, 0);
             if (h)
                 CV740_CloseEndpoint(f.dev.handle(), h);
             return (long long)h; }},
        {"CV740_CloseEndpoint", false, [](Fixture& f) {
             // Opens an endpoint only to close it, and retries a failed close once like the device
             // and notification entries.
             uint32_t h = f.dev.openEndpoint(0, 0);
             int32_t rc = CV740_CloseEndpoint(f.dev.handle(), h);
             if (rc != RAVON_OK)
                 CV740_CloseEndpoint(f.dev.handle(), h);
             return (long long)rc; }},
        {"CV740_ReadEndpoint", false, [](Fixture& f) { return CV740_ReadEndpoint(f.dev.handle(), f.irq, nullptr, 16, nullptr, &Fixture::onRead, nullptr); }},
        {"CV740_WriteEndpoint", false, [](Fixture& f) { return CV740_WriteEndpoint(f.dev.handle(), f.fwOut, f.bytes, 4, &f.n, nullptr, nullptr); }},
        {"CV740_SetLinkSpeed", false, [](Fixture& f) { return CV740_SetLinkSpeed(f.dev.handle(), 8128); }},
        {"CV740_Aal5Init", false, [](Fixture& f) { return CV740_Aal5Init(f.dev.handle(), 1, 1, 0, 1); }},
        {"CV740_Aal5Start", false, [](Fixture& f) { return CV740_Aal5Start(f.dev.handle()); }},
        {"CV740_Aal5Stop", false, [](Fixture& f) { return CV740_Aal5Stop(f.dev.handle()); }},
        {"CV740_Aal5State", false, [](Fixture& f) { return CV740_Aal5State(f.dev.handle(), &f.a); }},
        {"CV740_Aal5Info", false, [](Fixture& f) { return CV740_Aal5Info(f.dev.handle(), 8, 35, f.bytes, 16, 0); }},
        {"CV740_Aal5Connections", false, [](Fixture& f) { return CV740_Aal5Connections(f.dev.handle(), &f.n); }},
        {"CV740_Aal5GetConnections", false, [](Fixture& f) { return CV740_Aal5GetConnections(f.dev.handle(), f.bytes, 64); }},
        {"CV740_Aal5Open", true, [](Fixture& f) {
             // The AAL5 path is the device path with "\USB\1\0" appended. A successful open is
             // closed again through CV740_CloseEndpoint.
             QByteArray p = (f.dev.path() + QStringLiteral("\\USB\\1\\0")).toLatin1();
             uint32_t h = CV740_Aal5Open(f.dev.handle(), p.constData(), 1, 0, 1);
             if (h)
                 CV740_CloseEndpoint(f.dev.handle(), h);
             return (long long)h; }},
        {"CV740_AtmInfo", false, [](Fixture& f) { return CV740_AtmInfo(f.dev.handle(), f.bytes, 52, 0); }},
        {"CV740_StartOam", false, [](Fixture& f) { return CV740_StartOam(f.dev.handle(), 1, 2); }},
        {"CV740_StopOam", false, [](Fixture& f) { return CV740_StopOam(f.dev.handle()); }},
        {"CVBUS_EnumerateChilds", false, [](Fixture& f) { return CVBUS_EnumerateChilds(f.dev.handle(), nullptr, &f.n); }},
        {"CVBUS_AddChildDevice", false, [](Fixture& f) { return CVBUS_AddChildDevice(f.dev.handle(), RAVON_HWID_PPPOA, "new", &f.n); }},
        {"CVBUS_RemoveChildDevice", false, [](Fixture& f) { return CVBUS_RemoveChildDevice(f.dev.handle(), 1); }},
        {"CVBUS_EjectChildDevice", false, [](Fixture& f) { return CVBUS_EjectChildDevice(f.dev.handle(), 1); }},
        {"CVBUS_GetChildData", false, [](Fixture& f) {
             // Static buffers sized by the library's child field constants; their contents are
             // never checked.
             static char hw[RAVON_CHILD_HWID_SIZE], name[RAVON_CHILD_NAME_SIZE], tag[RAVON_CHILD_TAG_SIZE];
             return CVBUS_GetChildData(f.dev.handle(), 0, hw, name, tag, &f.a); }},
        {"CVETH_Config", false, [](Fixture& f) { return CVETH_Config(f.tag.c_str(), "atm1", 0, 38, 1, 2); }},
        {"CVETH_getConfig", false, [](Fixture& f) { return CVETH_getConfig(f.tag.c_str(), f.text, &f.a, &f.b, &f.c, &f.d); }},
        {"CVETH_getLinkState", false, [](Fixture& f) { return CVETH_getLinkState(f.tag.c_str(), &f.a); }},
        {"CVETH_Connect", false, [](Fixture& f) { return CVETH_Connect(f.tag.c_str()); }},
        {"CVETH_Disconnect", false, [](Fixture& f) { return CVETH_Disconnect(f.tag.c_str()); }},
        {"CVPPPOE_getCounters", false, [](Fixture& f) { return CVPPPOE_getCounters(f.tag.c_str(), f.bytes, 44); }},
        {"CVPPPOE_getInfo", false, [](Fixture& f) { return CVPPPOE_getInfo(f.tag.c_str(), f.bytes, RAVON_PPPOE_INFO_SIZE); }},
    };
    return list;
}

} // namespace

class TestRavonFaults : public QObject
{
    Q_OBJECT

private slots:
    void init() { ravonsim::resetToDefaults(); }

    void everyEntryPointObeysItsRule_data();
    void everyEntryPointObeysItsRule();
    void onceAndAlways();
    void shortTransfers();
    void argumentMatch_data();
    void argumentMatch();
    void callLogCountsAndMatches();
    void faultRulesFromScenario();
    void controlResetActsAsReplug();
    void badScenarioKeepsTheWorld_data();
    void badScenarioKeepsTheWorld();
    void timelineRunsCommands();
    void controlCommandErrors_data();
    void controlCommandErrors();
};

void TestRavonFaults::everyEntryPointObeysItsRule_data()
{
    QTest::addColumn<int>("index");
    // One row per table entry, named after its function, so a failing row names the entry point it
    // broke.
    for (std::size_t i = 0; i < entries().size(); ++i)
        QTest::newRow(entries()[i].function) << int(i);
}

void TestRavonFaults::everyEntryPointObeysItsRule()
{
    QFETCH(int, index);
    const Entry& e = entries()[std::size_t(index)];
    // The friendly name lets GetFriendlyName succeed, and training_ms="0" means the line need not
    // wait. The PPPoE adapter on atm0 makes child 0 exist, giving the CVETH and CVPPPOE calls a
    // tag.
    QVERIFY(ravonsim::loadScenarioText(R"(<ravonlib><modem friendly_name="m"><line training_ms="0"/>
        <adapter type="pppoe" name="ppp0" destination="atm0" vpi="0" vci="38"/></modem></ravonlib>)"));
    Fixture f;
    QVERIFY(f.dev.open());
    // All setup runs before the fault rule is added, so the rule can only hit the entry's own
    // calls.
    QCOMPARE(f.dev.bringUp(RavonDriverClient::samplePhase(1), RavonDriverClient::samplePhase(2)), RAVON_OK);
    QCOMPARE(f.dev.startWan(false), RAVON_OK);
    f.irq = f.dev.openEndpoint(0, 0);
    f.fwOut = f.dev.openEndpoint(2, 0);
    char hw[RAVON_CHILD_HWID_SIZE], name[RAVON_CHILD_NAME_SIZE], tag[RAVON_CHILD_TAG_SIZE];
    QCOMPARE(CVBUS_GetChildData(f.dev.handle(), 0, hw, name, tag, &f.a), RAVON_OK);
    f.tag = tag;

    // The log is cleared so callCount below counts only the entry's calls.
    ravonsim::clearCallLog();
    // An empty match means any arguments, and false makes it an always rule. addFault returns a
    // positive rule id.
    QVERIFY(ravonsim::addFault(e.function, "", false, 4242) > 0);
    // Handle-returning calls signal the fault by returning 0 instead of the rule's error.
    const long long expected = e.returnsHandle ? 0 : 4242;
    QCOMPARE(e.call(f), expected);
    QCOMPARE(e.call(f), expected); // "always" keeps firing
    // the close and release helpers retry once when their call failed
    const std::string fn = e.function;
    const bool retries = fn == "DMMSG_ReleaseNotify" || fn == "CV740_CloseDevice" || fn == "CV740_CloseEndpoint";
    // Two runs with one call each give a count of 2. The retrying entries call their function
    // twice per run, giving 4.
    QCOMPARE(ravonsim::callCount(fn), retries ? 4 : 2);
    ravonsim::clearFaults();
    // Once the rule is gone, the result must change: a code call no longer returns 4242, and a
    // handle call must give a nonzero handle.
    QVERIFY(e.call(f) != expected || expected == 0 || e.returnsHandle);
    if (e.returnsHandle)
        QVERIFY(e.call(f) != 0);
}

void TestRavonFaults::onceAndAlways()
{
    RavonDriverClient dev;
    QVERIFY(dev.open());
    int32_t s = 0;
    // true makes a once rule, which fires on the next matching call only; the always rule below
    // fires until it is cleared by its id.
    QVERIFY(ravonsim::addFault("CV740_GetState", "", true, 77) > 0);
    QCOMPARE(dev.state(&s), 77);
    QCOMPARE(dev.state(&s), RAVON_OK);
    int id = ravonsim::addFault("CV740_GetState", "", false, RAVON_ERR_TRANSFER);
    QCOMPARE(dev.state(&s), RAVON_ERR_TRANSFER);
    QCOMPARE(dev.state(&s), RAVON_ERR_TRANSFER);
    // "fault clear <id>" on the control channel removes the rule by id, so a second clear fails
    // because the id is gone.
    QVERIFY(ravonsim::run("fault clear " + std::to_string(id)));
    QCOMPARE(dev.state(&s), RAVON_OK);
    QVERIFY(!ravonsim::run("fault clear " + std::to_string(id)));
}

void TestRavonFaults::shortTransfers()
{
    // Scenario rule: every control call with request 0x26 moves at most 1 byte.
    QVERIFY(ravonsim::loadScenarioText(R"(<ravonlib><modem><line training_ms="0"/></modem>
        <fault function="CV740_UsbControl" match="request=0x26" mode="always" short="1"/></ravonlib>)"));
    RavonDriverClient dev;
    QVERIFY(dev.open());

    // A control reply is cut: the call succeeds with fewer bytes, and only
    // those reach the caller's buffer.
    uint8_t word[2] = {0xEE, 0xEE};
    uint32_t moved = 99;
    // Asks for 2 bytes. moved reports 1, word[0] gets the low byte of RAVON_VENDOR_ID_1, and
    // word[1] keeps its 0xEE fill.
    QCOMPARE(dev.control(0xC0, 0x26, 0, 0, 2, word, &moved), RAVON_OK);
    QCOMPARE(moved, 1u);
    QCOMPARE(word[0], uint8_t(RAVON_VENDOR_ID_1 & 0xFF));
    QCOMPARE(word[1], uint8_t(0xEE));
    ravonsim::clearFaults();

    // A short firmware write delivers part of the image: the modem does not
    // answer, and the writer is told how much went out.
    const QByteArray phase1 = RavonDriverClient::samplePhase(1);
    dev.drainTrace();
    // A rule added without "always" is a once rule, so only the next CV740_WriteEndpoint is cut,
    // to 100 bytes.
    QVERIFY(ravonsim::run("fault add CV740_WriteEndpoint short=100"));
    const uint32_t out = dev.openEndpoint(2, 0, 0);
    QVERIFY(out != 0);
    uint32_t written = 0;
    QCOMPARE(CV740_WriteEndpoint(dev.handle(), out, reinterpret_cast<const uint8_t*>(phase1.constData()),
                                 uint32_t(phase1.size()), &written, nullptr, nullptr),
             RAVON_OK);
    // The write still returns RAVON_OK; only written shows the cut, and the firmware field stays
    // "0" because the image was incomplete.
    QCOMPARE(written, 100u);
    QCOMPARE(CV740_CloseEndpoint(dev.handle(), out), RAVON_OK);
    QCOMPARE(ravonsim::modemField(1, "firmware"), std::string("0"));
    // The rule was a once rule; the whole image then gets through.
    QCOMPARE(dev.downloadFirmware(phase1, RavonDriverClient::samplePhase(2)), RAVON_OK);

    // PHY replies and synchronous reads are cut the same way.
    QVERIFY(ravonsim::run("fault add CV740_UsbControl request=0x12 value=9 short=10"));
    QByteArray reply;
    QCOMPARE(dev.phy(9, &reply, 12), RAVON_OK);
    QCOMPARE(reply.size(), 10);
    QCOMPARE(dev.phy(9, &reply, 12), RAVON_OK);
    QCOMPARE(reply.size(), 12);
    // Six interrupt bytes are made ready for modem 1 before the synchronous read below.
    QVERIFY(ravonsim::interrupt(1, {1, 2, 3, 4, 5, 6}));
    QVERIFY(ravonsim::run("fault add CV740_ReadEndpoint standing=0 short=4"));
    const uint32_t irq = dev.openEndpoint(0, 0);
    uint8_t record[16] = {0};
    uint32_t got = 0;
    // A read of up to 16 bytes is cut to 4: record[3] holds the fourth byte, 4, and record[4]
    // keeps its zero fill.
    QCOMPARE(CV740_ReadEndpoint(dev.handle(), irq, record, sizeof record, &got, nullptr, nullptr), RAVON_OK);
    QCOMPARE(got, 4u);
    QCOMPARE(record[3], uint8_t(4));
    QCOMPARE(record[4], uint8_t(0));
    QCOMPARE(CV740_CloseEndpoint(dev.handle(), irq), RAVON_OK);

    // The rule shows in the list; functions that move no data refuse it.
    QVERIFY(ravonsim::run("fault add CV740_UsbControl request=0x26 always short=0"));
    std::string list;
    QVERIFY(ravonsim::run("fault list", &list));
    QVERIFY2(QString::fromStdString(list).contains(QStringLiteral("CV740_UsbControl request=0x26 always short=0")),
             list.c_str());
    std::string error;
    // CV740_GetState moves no data, so a short= rule for it is refused, and the error names the
    // option.
    QVERIFY(!ravonsim::run("fault add CV740_GetState short=1", &error));
    QVERIFY2(QString::fromStdString(error).contains(QStringLiteral("short=")), error.c_str());
}

void TestRavonFaults::argumentMatch_data()
{
    // Each row adds one always rule with error 1234 and records which of three calls it hits.
    // dev.phy(n) issues a CV740_UsbControl with request 0x12 and value n, as the first two rows
    // show.
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("match");
    QTest::addColumn<bool>("hitsPhy7");
    QTest::addColumn<bool>("hitsPhy11");
    QTest::addColumn<bool>("hitsAlt2");
    QTest::newRow("vendor request value") << "CV740_UsbControl" << "request=0x12 value=11" << false << true << false;
    // Decimal 18 equals 0x12, and 0x7 equals 7, so numbers match by value rather than by spelling,
    // and only phy(7) is hit.
    QTest::newRow("decimal equals hex") << "CV740_UsbControl" << "request=18 value=0x7" << true << false << false;
    // An empty match hits every call of the function, but none of CV740_SetAlternateSetting.
    QTest::newRow("any request") << "CV740_UsbControl" << "" << true << true << false;
    QTest::newRow("alternate setting") << "CV740_SetAlternateSetting" << "interface=1 alternate=2" << false << false
                                       << true;
    // A rule naming an argument the function lacks is still accepted, since addFault returns an
    // id, but it never fires.
    QTest::newRow("no such argument") << "CV740_UsbControl" << "colour=red" << false << false << false;
}

void TestRavonFaults::argumentMatch()
{
    QFETCH(QString, function);
    QFETCH(QString, match);
    QFETCH(bool, hitsPhy7);
    QFETCH(bool, hitsPhy11);
    QFETCH(bool, hitsAlt2);
    QVERIFY(ravonsim::loadScenarioText(R"(<ravonlib><modem><line training_ms="0"/></modem></ravonlib>)"));
    RavonDriverClient dev;
    QVERIFY(dev.open());
    // The device is brought up first so the phy calls reach the PHY instead of stalling as they do
    // without firmware.
    QCOMPARE(dev.bringUp(RavonDriverClient::samplePhase(1), RavonDriverClient::samplePhase(2)), RAVON_OK);
    QVERIFY(ravonsim::addFault(function.toStdString(), match.toStdString(), false, 1234) > 0);
    QCOMPARE(dev.phy(7, nullptr, 1) == 1234, hitsPhy7);
    QCOMPARE(dev.phy(11, nullptr, 8) == 1234, hitsPhy11);
    QCOMPARE(CV740_SetAlternateSetting(dev.handle(), 1, 2) == 1234, hitsAlt2);
    // Alternate 1 is never hit, because the only SetAlternateSetting rule asks for alternate=2.
    QCOMPARE(CV740_SetAlternateSetting(dev.handle(), 1, 1) == 1234, false);
}

void TestRavonFaults::callLogCountsAndMatches()
{
    RavonDriverClient dev;
    QVERIFY(dev.open());
    ravonsim::clearCallLog();
    uint16_t w = 0;
    // Each EEPROM read is one CV740_UsbControl with request 0x26 and the address as its value. The
    // phy call without firmware adds a third call, which stalls.
    QCOMPARE(dev.readEeprom(239, &w), RAVON_OK);
    QCOMPARE(dev.readEeprom(240, &w), RAVON_OK);
    QCOMPARE(dev.phy(7, nullptr, 1), RAVON_ERR_STALL);
    QCOMPARE(ravonsim::callCount("CV740_UsbControl"), 3);
    QCOMPARE(ravonsim::callCount("CV740_UsbControl", "request=0x26"), 2);
    QCOMPARE(ravonsim::callCount("CV740_UsbControl", "request=0x26 value=240"), 1);
    // An unparsable match string gives -1 instead of a count.
    QCOMPARE(ravonsim::callCount("CV740_UsbControl", "broken"), -1);
    std::vector<std::string> log = ravonsim::callLog();
    QCOMPARE(log.size(), std::size_t(3));
    // Each log line names the function and its arguments and ends with "-> " and the return code.
    QVERIFY(QString::fromStdString(log.back()).endsWith(QStringLiteral("-> %1").arg(RAVON_ERR_STALL)));
    QVERIFY(QString::fromStdString(log.front()).startsWith(QStringLiteral("CV740_UsbControl device=")));
    std::string reply;
    // The control channel counts the same log; only the read of address 239 matches type 0xc0 and
    // value 239.
    QVERIFY(ravonsim::run("log count CV740_UsbControl type=0xc0 value=239", &reply));
    QCOMPARE(reply, std::string("OK 1"));
}

void TestRavonFaults::faultRulesFromScenario()
{
    // The once rule makes only the first open fail. The always rule matching alternate=1 makes
    // every such call return RAVON_ERR_TRANSFER, and leaves alternate 2 alone.
    QVERIFY(ravonsim::loadScenarioText(R"(<ravonlib><modem/>
        <fault function="CV740_OpenDevice" mode="once"/>
        <fault function="CV740_SetAlternateSetting" match="alternate=1" mode="always" error="-1"/></ravonlib>)"));
    RavonDriverClient dev;
    QVERIFY(!dev.open());
    QVERIFY(dev.open());
    QCOMPARE(CV740_SetAlternateSetting(dev.handle(), 1, 1), RAVON_ERR_TRANSFER);
    QCOMPARE(CV740_SetAlternateSetting(dev.handle(), 1, 1), RAVON_ERR_TRANSFER);
    QCOMPARE(CV740_SetAlternateSetting(dev.handle(), 1, 2), RAVON_OK);
    std::string list;
    QVERIFY(ravonsim::run("fault list", &list));
    QVERIFY(QString::fromStdString(list).contains(QStringLiteral("CV740_SetAlternateSetting alternate=1 always")));
}

// Reloading from the control socket replaces the modems as an unplug and a
// plug would: a handle on the old modem reads "removed" (state 7) until it is
// closed, and the new modem opens afresh.
void TestRavonFaults::controlResetActsAsReplug()
{
    RavonDriverClient old;
    QVERIFY(old.open());
    // The raw handle is kept so it can be used directly after the reset.
    const uint32_t handle = old.handle();
    QVERIFY(ravonsim::run("reset"));
    int32_t state = -1;
    QCOMPARE(CV740_GetState(handle, &state), RAVON_OK);
    QCOMPARE(state, int32_t(RAVON_STATE_STOPPING));
    QCOMPARE(CV740_SetState(handle, 3), RAVON_ERR_DEVICE_REMOVED);
    QCOMPARE(CV740_CloseDevice(handle), RAVON_OK);
    // After one successful close the handle is gone, so a second close is refused.
    QCOMPARE(CV740_CloseDevice(handle), RAVON_ERR_INVALID_HANDLE);

    RavonDriverClient fresh;
    QVERIFY(fresh.open());
    QCOMPARE(CV740_GetState(fresh.handle(), &state), RAVON_OK);
    // The new modem opens in state 0.
    QCOMPARE(state, 0);
}

void TestRavonFaults::badScenarioKeepsTheWorld_data()
{
    // Each row holds a bad scenario and a fragment that the error text must contain.
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("message");
    QTest::newRow("not xml") << "<ravonlib><modem>" << "line";
    QTest::newRow("other root") << "<world/>" << "root element";
    QTest::newRow("unknown element") << "<ravonlib><printer/></ravonlib>" << "unknown element <printer>";
    QTest::newRow("unknown attribute") << "<ravonlib><modem colour=\"red\"/></ravonlib>" << "unknown attribute 'colour'";
    // Board 6 is refused as out of range, while the device tests load board 2.
    QTest::newRow("board out of range") << "<ravonlib><modem board=\"6\"/></ravonlib>" << "'board'";
    QTest::newRow("bad boolean") << "<ravonlib><modem present=\"maybe\"/></ravonlib>" << "'present'";
    QTest::newRow("bad mac") << "<ravonlib><modem mac=\"00:11\"/></ravonlib>" << "mac";
    QTest::newRow("adapter without name") << "<ravonlib><modem><adapter type=\"pppoe\"/></modem></ravonlib>"
                                          << "needs a type";
    QTest::newRow("adapter twice") << "<ravonlib><modem><adapter type=\"pppoe\" name=\"a\"/>"
                                      "<adapter type=\"pppoa\" name=\"a\"/></modem></ravonlib>"
                                   << "used twice";
    // Nine modems are refused, while the two-modem scenarios elsewhere load.
    QTest::newRow("too many modems") << "<ravonlib>" + QString("<modem/>").repeated(9) + "</ravonlib>"
                                     << "too many modems";
    QTest::newRow("fault without function") << "<ravonlib><fault/></ravonlib>" << "needs a function";
    QTest::newRow("fault of no such function") << "<ravonlib><fault function=\"Frobnicate\"/></ravonlib>"
                                               << "unknown function Frobnicate";
    QTest::newRow("short fault of a call without data")
        << "<ravonlib><fault function=\"CV740_SetState\" short=\"2\"/></ravonlib>" << "applies to";
    QTest::newRow("negative short fault")
        << "<ravonlib><fault function=\"CV740_UsbControl\" short=\"-1\"/></ravonlib>" << "'short'";
    QTest::newRow("empty timeline entry") << "<ravonlib><timeline><at ms=\"5\"></at></timeline></ravonlib>"
                                          << "needs a command";
    // A 13-character serial is refused as too long, while the device tests use a 12-character
    // serial.
    QTest::newRow("long serial") << "<ravonlib><modem serial=\"ABCDEFGHIJKLM\"/></ravonlib>" << "too long";
}

void TestRavonFaults::badScenarioKeepsTheWorld()
{
    QFETCH(QString, xml);
    QFETCH(QString, message);
    // A two-modem world and an open handle are set up first, so the test can show that a rejected
    // scenario changes neither.
    QVERIFY(ravonsim::loadScenarioText("<ravonlib><modem/><modem/></ravonlib>"));
    RavonDriverClient dev;
    QVERIFY(dev.open());
    std::string error;
    QVERIFY(!ravonsim::loadScenarioText(xml.toStdString(), &error));
    QVERIFY2(QString::fromStdString(error).contains(message), error.c_str());
    QCOMPARE(ravonsim::modemCount(), 2);
    int32_t s = -1;
    QCOMPARE(dev.state(&s), RAVON_OK); // the handle still works

    QTemporaryDir dir;
    QFile file(dir.filePath("bad.xml"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(xml.toUtf8());
    file.close();
    // The same text loaded from a file fails too, and the error names the file. A missing file
    // also fails, and the world still has both modems.
    QVERIFY(!ravonsim::loadScenario(file.fileName().toStdString(), &error));
    QVERIFY(QString::fromStdString(error).contains(QStringLiteral("bad.xml")));
    QVERIFY(!ravonsim::loadScenario(dir.filePath("missing.xml").toStdString(), &error));
    QCOMPARE(ravonsim::modemCount(), 2);
}

void TestRavonFaults::timelineRunsCommands()
{
    struct Seen {
        static void callback(uint32_t code, void* context)
        {
            // Adds 1 for a node change and 100 for any other code, so a total of exactly 1 means
            // one node change and nothing else.
            static_cast<std::atomic<int>*>(context)->fetch_add(code == RAVON_NOTIFY_NODE_CHANGED ? 1 : 100);
        }
    };
    std::atomic<int> events{0};
    RavonNotifyGuard guard(DMMSG_RegisterNotify(&Seen::callback, &events));
    // Entries run by their ms value and not in document order: the line-down at 1000 ms runs
    // before the unplug at 2000 ms.
    QVERIFY(ravonsim::loadScenarioText(R"(<ravonlib><modem/>
        <timeline><at ms="2000">unplug</at><at ms="1000">@1 line down</at><at ms="3000">reset</at></timeline>
        </ravonlib>)"));
    // The unplug is awaited, and the line-down must already have run by then.
    QTRY_COMPARE_WITH_TIMEOUT(ravonsim::modemField(1, "present"), std::string("0"), 20000);
    QCOMPARE(ravonsim::modemField(1, "available"), std::string("0")); // ran first, by its time
    QTRY_COMPARE_WITH_TIMEOUT(events.load(), 1, 20000);
    QTest::qWait(50); // "reset" is refused in a timeline: the modem stays unplugged
    QCOMPARE(ravonsim::modemField(1, "present"), std::string("0"));
    QCOMPARE(guard.release(), RAVON_OK);
}

void TestRavonFaults::controlCommandErrors_data()
{
    // Each row is a control command the simulation must refuse.
    QTest::addColumn<QString>("line");
    QTest::newRow("unknown") << "frobnicate";
    QTest::newRow("empty") << "   ";
    QTest::newRow("no modem 9") << "@9 plug";
    QTest::newRow("bad modem") << "@x plug";
    QTest::newRow("state 11") << "state 11";
    QTest::newRow("irq odd") << "irq 123";
    QTest::newRow("irq not hex") << "irq zz";
    QTest::newRow("irq too long") << "irq " + QString(130, QLatin1Char('a'));
    QTest::newRow("fault bad match") << "fault add CV740_GetState nonsense";
    QTest::newRow("fault of no such function") << "fault add NoSuchFunction";
    QTest::newRow("fault of a bare family") << "fault add CV740_";
    QTest::newRow("fault bad error") << "fault add CV740_GetState error=abc";
    QTest::newRow("fault bad short") << "fault add CV740_UsbControl short=-3";
    QTest::newRow("fault short without data") << "fault add CV740_OpenDevice short=3";
    QTest::newRow("traffic range") << "traffic 70000 1";
    QTest::newRow("power") << "power nap";
    // A control character makes the line invalid even when it follows a valid command.
    QTest::newRow("control characters") << QString("plug\x01");
    // A line of over 5000 characters is refused.
    QTest::newRow("too long") << "trace " + QString(5000, QLatin1Char('x'));
    QTest::newRow("scenario missing") << "scenario /nonexistent/x.xml";
    QTest::newRow("ioerror without read") << "ioerror 0x81 5";
    QTest::newRow("adapter unknown") << "adapter nope stop";
}

void TestRavonFaults::controlCommandErrors()
{
    QFETCH(QString, line);
    std::string reply;
    QVERIFY(!ravonsim::run(line.toStdString(), &reply));
    // A refused command returns false and gives a reply that starts with "ERR ".
    QVERIFY2(reply.compare(0, 4, "ERR ") == 0, reply.c_str());
    // The world keeps its single default modem, so no refused command changed it.
    QCOMPARE(ravonsim::modemCount(), 1);
}

QTEST_GUILESS_MAIN(TestRavonFaults)
#include "tst_ravonfaults.moc"
