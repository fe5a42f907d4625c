// The call log of the driver library: the exact line every entry point leaves
// (what "log" on the control socket, ravonctl and ravonsim::callLog show),
// its bound, and counting by argument.

#include "platform/ravonlib/ravonlib.h"
#include "platform/ravonlib/ravonsim.h"
#include "tests/platform/ravonlib/ravondriverclient.h"

#include <QtTest>

#include <functional>
#include <string>
#include <vector>

namespace {

// Buffers and out-parameters the calls below write into.
struct Out {
    // Text output buffer of the calls that return a string.
    char text[RAVON_TEXT_SIZE];
    // Starts at the text buffer's size, the in/out size the text calls take, as RavonDriverClient
    // passes sizeof buf.
    uint32_t size = RAVON_TEXT_SIZE;
    // Sized for the pppoe info row, which passes RAVON_PPPOE_INFO_SIZE as its length.
    uint8_t bytes[RAVON_PPPOE_INFO_SIZE];
    uint32_t n = 0;
    int32_t a = 0, b = 0, c = 0, d = 0;
    // Outputs of CVBUS_GetChildData, one buffer per child field.
    char hw[RAVON_CHILD_HWID_SIZE], name[RAVON_CHILD_NAME_SIZE], tag[RAVON_CHILD_TAG_SIZE];
};

const QByteArray& modemGuid()
{
    // Built once; the static array keeps the pointer from g() valid for every later call.
    static const QByteArray g = RavonDriverClient::guid(RAVON_MODEM_INTERFACE_GUID_TEXT);
    return g;
}

const QByteArray& netGuid()
{
    static const QByteArray g = RavonDriverClient::guid(RAVON_NET_CLASS_GUID_TEXT);
    return g;
}

// Raw bytes of a guid array, in the form the library's guid parameters take.
const uint8_t* g(const QByteArray& guid)
{
    return reinterpret_cast<const uint8_t*>(guid.constData());
}

// Does nothing: passing a non-null callback is what makes a read log standing=1.
void onRead(uint32_t, uint8_t*, uint32_t, void*, int32_t) {}

struct Row {
    // Also used as the QtTest row name.
    const char* name;
    std::function<void(Out&)> call;
    // The exact log line the call must leave, result included.
    std::string line;
};

// 400 characters, more than a logged text keeps: its row expects the text cut to 300.
const std::string LongText(400, 'x');

// Calls that need no modem (handles 0 and unknown names), so their lines and
// results are fixed.
const std::vector<Row>& rows()
{
    // Built once, so the data function and the test see the same order. The lines show the format:
    // function name, name=value pairs, then "-> result". Empty texts and texts with a blank are
    // quoted, with double quote and backslash escaped inside and a tab shown as ?; other texts
    // stay bare even with backslashes. Null texts and guids show (null), numbers are decimal with
    // their sign, address, type and request are lower-case hex, buffer and standing are 1 or 0 for
    // a present pointer, and a refused handle logs 0.
    static const std::vector<Row> list = {
        {"no arguments", [](Out&) { USB_Initialize(); }, "USB_Initialize -> 0"},
        {"plain text", [](Out& o) { DMDEV_GetDeviceDescription("nope", o.text, &o.size); },
         "DMDEV_GetDeviceDescription id=nope -> 2"},
        {"null text", [](Out& o) { DMDEV_GetStatus(nullptr, &o.a, &o.b); }, "DMDEV_GetStatus id=(null) -> 2"},
        {"quoted texts", [](Out&) { DMDEV_SetFriendlyName("no such", "a \"b\" \\c\td"); },
         "DMDEV_SetFriendlyName id=\"no such\" name=\"a \\\"b\\\" \\\\c?d\" -> 2"},
        {"empty texts", [](Out&) { DMDEV_SetFriendlyName("", ""); }, "DMDEV_SetFriendlyName id=\"\" name=\"\" -> 2"},
        {"long text cut", [](Out&) { DMDEV_Enable(LongText.c_str()); },
         "DMDEV_Enable id=" + std::string(300, 'x') + " -> 2"},
        {"backslashes unquoted", [](Out&) { DMDEV_Disable("USB\\VID_1&PID_2\\x"); },
         "DMDEV_Disable id=USB\\VID_1&PID_2\\x -> 2"},
        {"negative number", [](Out& o) { DMDEV_ProblemCodeToString(-7, o.text); },
         "DMDEV_ProblemCodeToString code=-7 -> 2"},
        {"text and guid", [](Out& o) { DMDEV_InstanceIdToInterface("nope", g(modemGuid()), o.text, &o.size); },
         "DMDEV_InstanceIdToInterface id=nope guid=" RAVON_MODEM_INTERFACE_GUID_TEXT " -> 2"},
        {"null guid", [](Out& o) { DMDC_GetDescription(nullptr, o.text, &o.size); },
         "DMDC_GetDescription guid=(null) -> 87"},
        {"guid, no buffer", [](Out& o) { DMINT_Enumerate(g(netGuid()), nullptr, &o.n, 0); },
         "DMINT_Enumerate guid=" RAVON_NET_CLASS_GUID_TEXT " buffer=0 flag=0 -> 0"},
        {"guid, buffer", [](Out& o) { o.n = 1; DMINT_Enumerate(g(netGuid()), o.text, &o.n, -1); },
         "DMINT_Enumerate guid=" RAVON_NET_CLASS_GUID_TEXT " buffer=1 flag=-1 -> 0"},
        {"interface path", [](Out& o) { DMINT_InterfaceToInstanceId("\\\\?\\none", o.text, &o.size); },
         "DMINT_InterfaceToInstanceId path=\\\\?\\none -> 2"},
        {"remote", [](Out& o) { DMDEV_GetStatusRemote("id", "host", &o.a, &o.b); },
         "DMDEV_GetStatusRemote id=id host=host -> 50"},
        {"remote guid", [](Out& o) { DMDC_GetDescriptionRemote(g(netGuid()), nullptr, o.text, &o.size); },
         "DMDC_GetDescriptionRemote id=" RAVON_NET_CLASS_GUID_TEXT " host=(null) -> 50"},
        {"remote null guid", [](Out& o) { DMINT_EnumerateRemote(nullptr, "h", o.text, &o.n, 1); },
         "DMINT_EnumerateRemote id=(null) host=h -> 50"},
        {"remote path", [](Out& o) { DMINT_InterfaceToInstanceIdRemote("p", "h", o.text, &o.size); },
         "DMINT_InterfaceToInstanceIdRemote id=p host=h -> 50"},
        {"refused handle", [](Out&) { DMMSG_RegisterNotify(nullptr, nullptr); }, "DMMSG_RegisterNotify -> 0"},
        {"unsigned number", [](Out&) { DMMSG_ReleaseNotify(0xFFFFFFFFu); },
         "DMMSG_ReleaseNotify handle=4294967295 -> 6"},
        {"open refused", [](Out&) { CV740_OpenDevice("nope"); }, "CV740_OpenDevice path=nope -> 0"},
        {"device", [](Out&) { CV740_CloseDevice(0); }, "CV740_CloseDevice device=0 -> 6"},
        {"device state", [](Out& o) { CV740_GetState(0, &o.a); }, "CV740_GetState device=0 -> 6"},
        {"signed state", [](Out&) { CV740_SetState(0, -3); }, "CV740_SetState device=0 state=-3 -> 87"},
        {"reset", [](Out&) { CV740_UsbReset(7); }, "CV740_UsbReset device=7 -> 6"},
        {"power", [](Out&) { CV740_UsbPower(0xFFFFFFFFu, 2); }, "CV740_UsbPower device=4294967295 mode=2 -> 6"},
        {"vendor request",
         [](Out& o) {
             // Low byte first: 0xEF, 0x01 give value 495 (0x01EF), 0x02, 0x00 index 2, and 0x02,
             // 0x80 length 32770 (0x8002).
             const uint8_t setup[8] = {0xC0, 0x26, 0xEF, 0x01, 0x02, 0x00, 0x02, 0x80};
             // Handle 0 gives the fixed result 6 while the setup fields are still logged in full.
             CV740_UsbControl(0, setup, o.bytes, &o.n);
         },
         "CV740_UsbControl device=0 type=0xc0 request=0x26 value=495 index=2 length=32770 -> 6"},
        {"vendor request without setup", [](Out& o) { CV740_UsbControl(0, nullptr, o.bytes, &o.n); },
         "CV740_UsbControl device=0 -> 87"},
        {"mac", [](Out& o) { CV740_GetMacAddress(0, o.bytes); }, "CV740_GetMacAddress device=0 -> 6"},
        {"usb errors", [](Out& o) { CV740_UsbErrors(0, &o.a, &o.b); }, "CV740_UsbErrors device=0 -> 6"},
        {"descriptor", [](Out& o) { CV740_GetDescriptor(0, o.bytes, 9, &o.n); },
         "CV740_GetDescriptor device=0 length=9 -> 6"},
        {"device descriptor", [](Out& o) { CV740_GetDeviceDescriptor(0, o.bytes, 0xFFFFFFFFu, &o.n); },
         "CV740_GetDeviceDescriptor device=0 length=4294967295 -> 6"},
        {"set alternate", [](Out&) { CV740_SetAlternateSetting(0, -1, 2147483647); },
         "CV740_SetAlternateSetting device=0 interface=-1 alternate=2147483647 -> 6"},
        {"get alternate", [](Out& o) { CV740_GetAlternateSetting(0, 1, &o.a); },
         "CV740_GetAlternateSetting device=0 interface=1 -> 6"},
        {"hex address", [](Out&) { CV740_ClearEndpointHalt(0, 0x81); },
         "CV740_ClearEndpointHalt device=0 address=0x81 -> 6"},
        {"wide hex address", [](Out&) { CV740_ClearEndpointHalt(0, 0xFFFFFFFFu); },
         "CV740_ClearEndpointHalt device=0 address=0xffffffff -> 6"},
        {"open endpoint", [](Out&) { CV740_OpenEndpoint(0, "p a", 1, -2, 3); },
         "CV740_OpenEndpoint device=0 path=\"p a\" interface=1 index=-2 flag=3 -> 0"},
        {"close endpoint", [](Out&) { CV740_CloseEndpoint(0, 9); }, "CV740_CloseEndpoint device=0 endpoint=9 -> 6"},
        {"standing read", [](Out&) { CV740_ReadEndpoint(0, 5, nullptr, 16, nullptr, &onRead, nullptr); },
         "CV740_ReadEndpoint device=0 endpoint=5 standing=1 length=16 -> 6"},
        {"read", [](Out& o) { CV740_ReadEndpoint(0, 5, o.bytes, 8, &o.n, nullptr, nullptr); },
         "CV740_ReadEndpoint device=0 endpoint=5 standing=0 length=8 -> 6"},
        {"write", [](Out& o) { CV740_WriteEndpoint(0, 5, o.bytes, 4, &o.n, nullptr, nullptr); },
         "CV740_WriteEndpoint device=0 endpoint=5 length=4 -> 6"},
        {"link speed", [](Out&) { CV740_SetLinkSpeed(0, 0xFFFFFFFFu); },
         "CV740_SetLinkSpeed device=0 kbps=4294967295 -> 6"},
        {"aal5 init", [](Out&) { CV740_Aal5Init(0, 1, 2, 3, 4); },
         "CV740_Aal5Init device=0 rxinterface=1 txinterface=2 rxindex=3 txindex=4 -> 6"},
        {"aal5 start", [](Out&) { CV740_Aal5Start(0); }, "CV740_Aal5Start device=0 -> 6"},
        {"aal5 stop", [](Out&) { CV740_Aal5Stop(0); }, "CV740_Aal5Stop device=0 -> 6"},
        {"aal5 state", [](Out& o) { CV740_Aal5State(0, &o.a); }, "CV740_Aal5State device=0 -> 6"},
        {"aal5 info", [](Out& o) { CV740_Aal5Info(0, 8, 35, o.bytes, 16, 1); },
         "CV740_Aal5Info device=0 vpi=8 vci=35 size=16 flags=1 -> 6"},
        {"aal5 connections", [](Out& o) { CV740_Aal5Connections(0, &o.n); },
         "CV740_Aal5Connections device=0 -> 6"},
        {"aal5 connection list", [](Out& o) { CV740_Aal5GetConnections(0, o.bytes, 64); },
         "CV740_Aal5GetConnections device=0 size=64 -> 6"},
        {"aal5 open", [](Out&) { CV740_Aal5Open(0, nullptr, 1, 0, 1); },
         "CV740_Aal5Open device=0 path=(null) interface=1 index=0 flag=1 -> 0"},
        {"atm info", [](Out& o) { CV740_AtmInfo(0, o.bytes, 52, -1); },
         "CV740_AtmInfo device=0 size=52 reset=-1 -> 6"},
        {"oam start", [](Out&) { CV740_StartOam(0, 1, 2); }, "CV740_StartOam device=0 interface=1 index=2 -> 6"},
        {"oam stop", [](Out&) { CV740_StopOam(0); }, "CV740_StopOam device=0 -> 6"},
        {"children", [](Out& o) { CVBUS_EnumerateChilds(0, o.bytes, &o.n); },
         "CVBUS_EnumerateChilds device=0 buffer=1 -> 6"},
        {"add child", [](Out& o) { CVBUS_AddChildDevice(0, "HW", "my name", &o.n); },
         "CVBUS_AddChildDevice device=0 hwid=HW name=\"my name\" -> 6"},
        {"remove child", [](Out&) { CVBUS_RemoveChildDevice(0, 7); },
         "CVBUS_RemoveChildDevice device=0 child=7 -> 6"},
        {"eject child", [](Out&) { CVBUS_EjectChildDevice(0, 7); }, "CVBUS_EjectChildDevice device=0 child=7 -> 6"},
        {"child data", [](Out& o) { CVBUS_GetChildData(0, 3, o.hw, o.name, o.tag, &o.a); },
         "CVBUS_GetChildData device=0 index=3 -> 6"},
        {"adapter config", [](Out&) { CVETH_Config("T1", nullptr, -1, 2, 3, 4); },
         "CVETH_Config tag=T1 destination=(null) vpi=-1 vci=2 encapsulation=3 fcs=4 -> 87"},
        {"adapter get config", [](Out& o) { CVETH_getConfig("T1", o.text, &o.a, &o.b, &o.c, &o.d); },
         "CVETH_getConfig tag=T1 -> 2"},
        {"link state", [](Out& o) { CVETH_getLinkState("T1", &o.a); }, "CVETH_getLinkState tag=T1 -> 2"},
        {"connect", [](Out&) { CVETH_Connect("T1"); }, "CVETH_Connect tag=T1 -> 2"},
        {"disconnect", [](Out&) { CVETH_Disconnect("T1"); }, "CVETH_Disconnect tag=T1 -> 2"},
        {"pppoe counters", [](Out& o) { CVPPPOE_getCounters("T1", o.bytes, 44); },
         "CVPPPOE_getCounters tag=T1 size=44 -> 2"},
        {"pppoe info", [](Out& o) { CVPPPOE_getInfo("T1", o.bytes, RAVON_PPPOE_INFO_SIZE); },
         "CVPPPOE_getInfo tag=T1 size=2304 -> 2"},
    };
    return list;
}

} // namespace

class TestRavonCallLog : public QObject
{
    Q_OBJECT

private slots:
    void init() { ravonsim::resetToDefaults(); }

    void everyCallLeavesItsLine_data();
    void everyCallLeavesItsLine();
    void resultsOfLiveCallsAndRules();
    void controlSocketShowsTheSameLines();
    void logKeepsTheLatestCalls();
    void manyDistinctTexts();
    void countMatchesArguments_data();
    void countMatchesArguments();
};

void TestRavonCallLog::everyCallLeavesItsLine_data()
{
    QTest::addColumn<int>("index");
    // One data row per entry, named after it; only the index goes into the column and the test
    // looks the row up again.
    for (std::size_t i = 0; i < rows().size(); ++i)
        QTest::newRow(rows()[i].name) << int(i);
}

void TestRavonCallLog::everyCallLeavesItsLine()
{
    QFETCH(int, index);
    const Row& row = rows()[std::size_t(index)];
    // Clearing first leaves only what this call writes, which must be exactly one line: a call
    // logs itself and nothing else.
    ravonsim::clearCallLog();
    Out out;
    row.call(out);
    const std::vector<std::string> log = ravonsim::callLog();
    QCOMPARE(log.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(log.front()), QString::fromStdString(row.line));
}

void TestRavonCallLog::resultsOfLiveCallsAndRules()
{
    RavonDriverClient dev;
    // Needs a simulated modem: open() with no path takes the first one enumerated.
    QVERIFY(dev.open());
    const std::string path = dev.path().toStdString();
    const std::string handle = std::to_string(dev.handle());
    // Cleared after open() so its own enumeration and open lines are not part of the expected log.
    ravonsim::clearCallLog();

    // A handle result, a fault rule's negative error, a refused handle.
    const uint32_t second = CV740_OpenDevice(path.c_str());
    QVERIFY(second != 0);
    // A fault rule on CV740_GetState makes it return -5, and the log records that injected result.
    QVERIFY(ravonsim::addFault("CV740_GetState", "", true, -5) > 0);
    int32_t state = 0;
    QCOMPARE(CV740_GetState(dev.handle(), &state), -5);
    // A fault on CV740_OpenDevice makes the open fail, so it returns handle 0 and logs -> 0
    // although the rule's value is 31.
    QVERIFY(ravonsim::addFault("CV740_OpenDevice", "", true, 31) > 0);
    QCOMPARE(CV740_OpenDevice(path.c_str()), 0u);
    QCOMPARE(CV740_CloseDevice(second), RAVON_OK);

    // The expected lines follow call order, and the addFault calls in between leave no line.
    const std::vector<std::string> expected = {
        "CV740_OpenDevice path=" + path + " -> " + std::to_string(second),
        "CV740_GetState device=" + handle + " -> -5",
        "CV740_OpenDevice path=" + path + " -> 0",
        "CV740_CloseDevice device=" + std::to_string(second) + " -> 0",
    };
    QCOMPARE(ravonsim::callLog(), expected);
}

void TestRavonCallLog::controlSocketShowsTheSameLines()
{
    ravonsim::clearCallLog();
    DMDEV_SetFriendlyName("no such", "a \"b\"");
    CV740_ClearEndpointHalt(0, 0x81);
    std::vector<std::string> expected = ravonsim::callLog();
    QCOMPARE(expected.size(), std::size_t(2));
    // The "log" command answers with the call log's lines followed by a final OK.
    expected.push_back("OK");
    // "log" itself is a control command, not a library call: it logs nothing.
    QCOMPARE(ravonsim::command("log"), expected);
    QCOMPARE(ravonsim::command("log"), expected);
}

void TestRavonCallLog::logKeepsTheLatestCalls()
{
    ravonsim::clearCallLog();
    // Five more calls than the 20000 lines the log keeps: kbps 1 to 5 are dropped, so the oldest
    // kept line is kbps=6.
    const uint32_t total = 20005;
    for (uint32_t i = 1; i <= total; ++i)
        CV740_SetLinkSpeed(0, i);
    const std::vector<std::string> log = ravonsim::callLog();
    QCOMPARE(log.size(), std::size_t(20000));
    QCOMPARE(log.front(), std::string("CV740_SetLinkSpeed device=0 kbps=6 -> 6"));
    QCOMPARE(log.back(), std::string("CV740_SetLinkSpeed device=0 kbps=20005 -> 6"));
    // callCount counts kept lines only, and an empty match counts every kept line of the function.
    QCOMPARE(ravonsim::callCount("CV740_SetLinkSpeed", "kbps=5"), 0);
    QCOMPARE(ravonsim::callCount("CV740_SetLinkSpeed", "kbps=6"), 1);
    QCOMPARE(ravonsim::callCount("CV740_SetLinkSpeed"), 20000);
    // Clearing also resets what callCount sees.
    ravonsim::clearCallLog();
    QVERIFY(ravonsim::callLog().empty());
    QCOMPARE(ravonsim::callCount("CV740_SetLinkSpeed"), 0);
}

void TestRavonCallLog::manyDistinctTexts()
{
    // Far more distinct texts than the log keeps: every kept line still shows
    // its own.
    ravonsim::clearCallLog();
    int32_t status = 0;
    int32_t problem = 0;
    const int total = 50000;
    for (int i = 0; i < total; ++i) {
        const std::string id = "node " + std::to_string(i);
        DMDEV_GetStatus(id.c_str(), &status, &problem);
    }
    const std::vector<std::string> log = ravonsim::callLog();
    QCOMPARE(log.size(), std::size_t(20000));
    // Checks every 997th kept line; line k holds the call numbered total - 20000 + k, e.g. k = 997
    // is node 30997.
    for (std::size_t k = 0; k < log.size(); k += 997) {
        const int i = total - 20000 + int(k);
        // The blank in each id makes it logged in quotes.
        QCOMPARE(log[k], "DMDEV_GetStatus id=\"node " + std::to_string(i) + "\" -> 2");
    }
    QCOMPARE(log.back(), "DMDEV_GetStatus id=\"node " + std::to_string(total - 1) + "\" -> 2");
    // Text matching ignores case, so "NODE 49999" finds the last call; node 1 was dropped and
    // counts 0.
    QCOMPARE(ravonsim::callCount("DMDEV_GetStatus", "id=\"NODE 49999\""), 1);
    QCOMPARE(ravonsim::callCount("DMDEV_GetStatus", "id=\"node 1\""), 0);
}

void TestRavonCallLog::countMatchesArguments_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("match");
    QTest::addColumn<int>("count");
    // The test makes three CV740_UsbControl calls: two with type 0xC0 and one with 0x40.
    QTest::newRow("every call") << "CV740_UsbControl" << "" << 3;
    // Numbers compare by value whatever the base: type=192 is 0xC0, matching the first two calls,
    // and value=0x1ef is 495, only the first.
    QTest::newRow("hex as decimal") << "CV740_UsbControl" << "type=192" << 2;
    QTest::newRow("decimal as hex") << "CV740_UsbControl" << "value=0x1ef" << 1;
    // All given arguments must hold at once: only the first call has request 0x26 with index 2.
    QTest::newRow("two arguments") << "CV740_UsbControl" << "request=0x26 index=2" << 1;
    // An argument no line carries matches nothing, giving 0 rather than an error.
    QTest::newRow("argument of none") << "CV740_UsbControl" << "colour=red" << 0;
    // Text values compare without case: "MY NAME" matches the logged "my name".
    QTest::newRow("text without case") << "DMDEV_SetFriendlyName" << "name=\"MY NAME\"" << 1;
    QTest::newRow("null text") << "DMDEV_GetStatus" << "id=(null)" << 1;
    QTest::newRow("negative") << "CV740_SetState" << "state=-3" << 1;
    // Signed values may be matched in hex with the sign in front: -0x3 is -3.
    QTest::newRow("negative hex") << "CV740_SetState" << "state=-0x3" << 1;
    // 0xffffffff matches the logged 4294967295.
    QTest::newRow("unsigned") << "DMMSG_ReleaseNotify" << "handle=0xffffffff" << 1;
    QTest::newRow("guid") << "DMINT_Enumerate" << "guid=" RAVON_NET_CLASS_GUID_TEXT << 1;
    // The guid written in lower case still finds the one DMINT_Enumerate call.
    QTest::newRow("guid without case") << "DMINT_Enumerate" << "guid={4d36e972-e325-11ce-bfc1-08002be10318}" << 1;
    // A function never called counts 0.
    QTest::newRow("other function") << "CV740_GetState" << "" << 0;
    // A match without the name=value form gives -1.
    QTest::newRow("bad match") << "CV740_UsbControl" << "broken" << -1;
}

void TestRavonCallLog::countMatchesArguments()
{
    QFETCH(QString, function);
    QFETCH(QString, match);
    QFETCH(int, count);
    ravonsim::clearCallLog();
    Out o;
    // The vendor request row's packet but with length bytes 0x02, 0x00: value 495, index 2, length
    // 2.
    const uint8_t eeprom[8] = {0xC0, 0x26, 0xEF, 0x01, 0x02, 0x00, 0x02, 0x00};
    // Type 0xC0, request 0x12, value 7, index 1, length 1: the packet that
    // RavonDriverClient::lineStatus() builds through phy(7, ..., 1).
    const uint8_t other[8] = {0xC0, 0x12, 0x07, 0x00, 0x01, 0x00, 0x01, 0x00};
    // Type 0x40 with request 2 and all fields zero, the only call without type 0xC0.
    const uint8_t out[8] = {0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    // All calls go to handle 0, so each fails with a fixed result but is logged; the counts depend
    // only on the logged arguments.
    CV740_UsbControl(0, eeprom, o.bytes, &o.n);
    CV740_UsbControl(0, other, o.bytes, &o.n);
    CV740_UsbControl(0, out, o.bytes, &o.n);
    DMDEV_SetFriendlyName("x", "my name");
    DMDEV_GetStatus(nullptr, &o.a, &o.b);
    CV740_SetState(0, -3);
    DMMSG_ReleaseNotify(0xFFFFFFFFu);
    DMINT_Enumerate(g(netGuid()), nullptr, &o.n, 0);
    QCOMPARE(ravonsim::callCount(function.toStdString(), match.toStdString()), count);
}

QTEST_GUILESS_MAIN(TestRavonCallLog)
#include "tst_ravoncalllog.moc"
