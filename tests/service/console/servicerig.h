#pragma once

// The host console with the system core behind it, for the command families
// that read the service's tables and devices: a system core in a temporary
// root whose device map the test fills (from the simulated modem or by hand),
// its console behind a telnet listener, and one connected client.

#include "telnetclient.h"

#include "service/core/ccv740service.h"
#include "service/device/ccvusb.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class CSocketTelnetServer;

namespace consoletest {

// A system core whose device map is the test's.
class DeviceService : public CCv740Service
{
    Q_OBJECT
public:
    DeviceMap devices() const override { return deviceMap; }

    DeviceMap deviceMap;
};

// The text with every "\n" sent as CR LF, as the telnet client receives it.
QByteArray crlf(const QByteArray& text);

// Host-service variant and a simulated world from the XML text (a
// "<ravonlib>" document), with no fault rules.
void loadWorld(const QString& scenarioXml);

class ServiceRig
{
public:
    ServiceRig();
    ~ServiceRig();

    // True when the service, the listener and the client stand.
    bool isReady() const { return m_ready; }

    // Sends one line and returns everything up to and including the prompt
    // that follows it.
    QByteArray run(const QByteArray& line);
    // The output of the line without the prompt, and with CR LF turned back
    // into "\n"; empty when the prompt did not come.
    QByteArray output(const QByteArray& line);

    // Output that arrives outside a typed line (profile replays): everything
    // up to and including suffix (CR LF as sent).
    QByteArray readUntil(const QByteArray& suffix);

    // Writes the user profile (configuration/user.ini in the file system);
    // false when it cannot be opened.
    bool writeUserProfile(const QByteArray& text);

    // Every simulated modem becomes a device of the map (keyed by instance id).
    // The devices belong to the rig. Returns the number of devices.
    int addSimulatedModems();
    // Adds a device to the map under its instance id; the rig owns it.
    void addDevice(CCvUsb* device);
    // A device of the map by its position (map order).
    CCvUsb* device(int index) const;

    // Starts the line manager of the simulated modem behind the device (its
    // world trains at once) and sets the driver state to show time; true
    // when the simulated line is in show time.
    static bool reachShowTime(CCvUsb* device, int modem = 1);

    DeviceService& service() { return *m_service; }
    QString rootPath() const { return m_root; }

private:
    bool m_ready = false;
    QString m_startDir;
    QTemporaryDir m_tmp;
    QString m_root;
    std::unique_ptr<DeviceService> m_service;
    QPointer<CSocketTelnetServer> m_server;
    std::unique_ptr<TelnetClient> m_client;
    CCvUsbList m_devices;
};

} // namespace consoletest
