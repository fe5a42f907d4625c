/*
 * Builds a live console for tests. loadWorld sets the host-service variant and loads a simulated
 * modem world. ServiceRig makes a temporary root, moves into its file system, creates a
 * DeviceService and serves its console to one telnet client; any failing constructor step returns
 * early and leaves isReady false. Tests then fill the device map by enumerating the simulated
 * modems or by hand. The rig owns the device objects in m_devices while the map holds raw
 * pointers, and the destructor clears the map before those objects go.
 */
#include "servicerig.h"

#include "platform/ravonlib/ravonsim.h"
#include "service/console/csockettelnetserver.h"
#include "service/device/cboardtable.h"
#include "sources/qt/lib/kernel/programvariant.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QVariant>

#include <string>

namespace consoletest {

QByteArray crlf(const QByteArray& text)
{
    QByteArray out = text;
    out.replace("\n", "\r\n");
    return out;
}

void loadWorld(const QString& scenarioXml)
{
    setProgramVariant(ProgramVariant::HostService);
    std::string error;
    // A refused scenario aborts the whole test run, since no test can work without its world.
    if (!ravonsim::loadScenarioText(scenarioXml.toStdString(), &error))
        qFatal("scenario refused: %s", error.c_str());
    // A freshly loaded world starts with no injected failures and an empty call log.
    ravonsim::clearFaults();
    ravonsim::clearCallLog();
}

ServiceRig::ServiceRig()
{
    setProgramVariant(ProgramVariant::HostService);
    // Every early return below leaves m_ready false, and the destructor copes with the members
    // left unset.
    if (!m_tmp.isValid())
        return;
    m_startDir = QDir::currentPath();
    m_root = QDir(m_tmp.path()).canonicalPath() + QStringLiteral("/root");
    const QString fs = m_root + QStringLiteral("/filesystem");
    // The configuration directory must exist before writeUserProfile can write into it. The
    // process enters the file system before the service is built.
    if (!QDir().mkpath(fs + QStringLiteral("/configuration")) || !QDir::setCurrent(fs))
        return;

    m_service.reset(new DeviceService);
    m_service->setProperty("rootPath", QVariant(m_root));
    m_server = new CSocketTelnetServer(&m_service->console(), 0);
    if (!m_server->isListening())
        return;
    m_client.reset(new TelnetClient);
    if (!m_client->connectTo(m_server->serverPort()))
        return;
    const QByteArray banner = m_client->readBanner();
    // The banner's closing prompt is the last check; only then is the rig ready.
    m_ready = banner.endsWith("=>");
}

ServiceRig::~ServiceRig()
{
    // The client closes first, then the listener goes. The map's raw pointers are dropped before
    // the service and m_devices, which owns the devices, are destroyed.
    m_client.reset();
    delete m_server.data();
    if (m_service)
        m_service->deviceMap.clear();
    m_service.reset();
    m_devices.clear();
    if (!m_startDir.isEmpty())
        QDir::setCurrent(m_startDir);
}

QByteArray ServiceRig::run(const QByteArray& line)
{
    return m_client->command(line, "=>");
}

QByteArray ServiceRig::output(const QByteArray& line)
{
    QByteArray text = run(line);
    // A reply cut short, for example by a timeout, gives an empty result. A full reply such as
    // "\r\nok\r\n=>" becomes "\nok\n".
    if (!text.endsWith("=>"))
        return QByteArray();
    text.chop(2);
    text.replace("\r\n", "\n");
    return text;
}

QByteArray ServiceRig::readUntil(const QByteArray& suffix)
{
    return m_client->readUntil(suffix);
}

bool ServiceRig::writeUserProfile(const QByteArray& text)
{
    QFile file(m_root + QStringLiteral("/filesystem/configuration/user.ini"));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text);
    return true;
}

int ServiceRig::addSimulatedModems()
{
    // Enumeration fills list with devices that match the board table's product and vendor ids.
    // Each raw pointer goes into the map before its owner moves into m_devices, and the pointer
    // stays valid after the move.
    CCvUsbList list;
    CCvUsb::enumerateDevices(list, CBoardTable::productIds(), CBoardTable::vendorIds(), true,
                             QString());
    for (std::unique_ptr<CCvUsb>& device : list) {
        m_service->deviceMap.insert(device->instanceId(), device.get());
        m_devices.push_back(std::move(device));
    }
    // This is the map's size, so devices already in the map count too.
    return m_service->deviceMap.size();
}

void ServiceRig::addDevice(CCvUsb* device)
{
    m_service->deviceMap.insert(device->instanceId(), device);
    // From here the rig owns the device and deletes it through m_devices.
    m_devices.emplace_back(device);
}

bool ServiceRig::reachShowTime(CCvUsb* device, int modem)
{
    // PHY command 4 starts the line manager.
    std::uint8_t buffer[16] = {};
    // A null device or a nonzero transfer result ends the attempt with false.
    if (!device || device->controlTransfer(0xC0, 0x12, 4, 1, 0, buffer) != 0)
        return false;
    if (!ravonsim::setDriverState(modem, CCvUsb::eShowTime))
        return false;
    QElapsedTimer timer;
    timer.start();
    // The poll runs every 5 ms through qWait so the event loop keeps serving the simulation. It
    // gives up after the client's wait limit.
    while (ravonsim::modemField(modem, "showtime") != "1") {
        if (timer.elapsed() > TelnetClient::WaitMs)
            return false;
        QTest::qWait(5);
    }
    return true;
}

CCvUsb* ServiceRig::device(int index) const
{
    // values() is in map order, and value gives null for an index out of range.
    const auto values = m_service->deviceMap.values();
    return values.value(index);
}

} // namespace consoletest
