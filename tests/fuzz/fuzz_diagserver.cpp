// The diagnostics server: framing, the checks on each packet and every
// request handler. The input is the byte stream of one client connection.
// The server runs as in the host service, under its system core, with the
// simulated modem in process: one managed modem in show time with an
// Ethernet and a PPPoE adapter, and the system information of a sample
// report. Each input is one connection, accepted by the server as a peer's
// would be; it sends the input, reads and drops the replies, and closes.
//
// Set up once: the modem reaches show time before the first input, at a
// quick pace (its line poll then goes on every tenth of a second). The
// server's own poll of the ATM counters is pushed far out, so the counters
// an input reads do not depend on when it runs.

#include "fuzzsupport.h"
#include "hostsupport.h"

#include "platform/ravonlib/ravonsim.h"
#include "service/core/ccv740service.h"
#include "service/core/cdiagsocketserver.h"
#include "service/core/csysinfo.h"
#include "service/device/ccvkesto.h"
#include "sources/qt/lib/kernel/cvtime.h"
#include "sources/qt/lib/kernel/programvariant.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>

namespace {

// The server, with its accept step reachable for a connected descriptor.
class Server : public CDiagSocketServer
{
public:
    using CDiagSocketServer::CDiagSocketServer;
    using CDiagSocketServer::incomingConnection;
};

const char* const World =
    "<ravonlib><modem board=\"0\" speed=\"full\">"
    "<line training_ms=\"0\"/><traffic down=\"2000\" up=\"256\"/>"
    "<adapter type=\"ethernet\" name=\"eth0\" started=\"true\" destination=\"atm0\" vpi=\"8\" vci=\"35\""
    " encapsulation=\"1\" fcs=\"2\"/>"
    "<adapter type=\"pppoe\" name=\"ppp0\" ac_name=\"RavonAC\" service=\"isp\"/>"
    "</modem></ravonlib>";

fuzz::HostCore* g_host = nullptr;
Server* g_server = nullptr;
CCvKesto* g_modem = nullptr;
QDomDocument* g_deviceConfig = nullptr;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "fuzz_diagserver: %s\n", what);
    std::exit(1);
}

void bringUpModem()
{
    std::string error;
    if (!ravonsim::loadScenarioText(World, &error))
        fail(error.c_str());
    ravonsim::clearFaults();

    g_deviceConfig = new QDomDocument;
    g_deviceConfig->setContent(QStringLiteral("<configuration><device hwid=\"HW\">"
                                              "<property name=\"fw_dir\" value=\"" CV_FIRMWARE_DIR "\"/>"
                                              "<property name=\"fw_phase1\" value=\"pirlu1_phase1.bin\"/>"
                                              "<property name=\"fw_phase2\" value=\"pirlu1_phase2.bin\"/>"
                                              "</device></configuration>"));
    g_modem = new CCvKesto(QString::fromStdString(ravonsim::modemField(1, "instance")), QString());
    if (g_modem->isNull())
        fail("the simulated modem cannot be opened");
    g_modem->setConfigNode(g_deviceConfig->documentElement().firstChildElement());
    // The system core's part: a line that comes up is show time.
    QObject::connect(g_modem, &CCvKesto::KDSLStateNotify, g_modem, [](CCvUsb* device, unsigned char code) {
        if (code == CCvKesto::KDSLLineUp)
            device->setState(CCvUsb::eShowTime);
    });
    if (g_modem->initialize(QString()) != 0)
        fail(qPrintable(QStringLiteral("the simulated modem does not initialise: ") + g_modem->lastInitError()));
    QElapsedTimer timer;
    timer.start();
    while (g_modem->state() != CCvUsb::eShowTime && timer.elapsed() < 30000)
        fuzz::processEvents();
    if (g_modem->state() != CCvUsb::eShowTime)
        fail("the simulated modem does not reach show time");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::prepareEnvironment();
    static QCoreApplication app(*argc, *argv);
    setProgramVariant(ProgramVariant::HostService);
    // Bring-up at a quick pace; every timer started after it is far out.
    cvtime::setScale(0.1);
    bringUpModem();
    cvtime::setScale(1000.0);

    g_host = new fuzz::HostCore(QStringLiteral("diagserver"));
    if (!g_host->isReady())
        fail("the system core cannot be configured");
    g_server = new Server(0, QHostAddress(QHostAddress::LocalHost), g_host->core());
    g_server->sysInfo()->load(QStringLiteral(CV_SYSINFO_REPORT));
    g_server->setDevice(g_modem);
    fuzz::processEvents();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::SocketPair peer;
    if (!peer.isValid())
        return 0;
    const int before = g_server->connections().size();
    g_server->incomingConnection(peer.takeServerEnd());
    if (g_server->connections().size() != before + 1)
        return 0;
    diagserver::CDiagClientSocket* connection = g_server->connections().last();
    const QPointer<diagserver::CDiagClientSocket> guard(connection);
    peer.feed(fuzz::bytes(data, size),
              [&guard] { return guard && guard->isConnected(); });
    peer.closePeer();
    fuzz::pumpUntil([&guard] { return guard.isNull(); }, 400);
    if (guard) {
        std::fprintf(stderr, "fuzz_diagserver: the connection outlives its peer\n");
        std::abort();
    }
    return 0;
}
