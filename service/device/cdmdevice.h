#pragma once

#include "sources/qt/lib/kernel/cpropertyobject.h"

#include <QString>

#include <atomic>
#include <cstdint>

class CGUID;

// A device node of the driver's device manager, known by its Plug-and-Play
// instance id. Every getter is a blocking library call on the caller's thread.
// Base of the USB modem (CCvUsb) and of its bus (CCvBus).
class CDMDevice : public CPropertyObject
{
    Q_OBJECT
    Q_PROPERTY(QString INSTANCE_ID READ instanceId)
    Q_PROPERTY(QString HOST READ host)
    Q_PROPERTY(QString DESCRIPTION READ description)
    Q_PROPERTY(QString FRIENDLY_NAME READ friendlyName WRITE setFriendlyNameProperty)
    Q_PROPERTY(QString CLASS_GUID READ classGuid)
    Q_PROPERTY(int STATUS READ status)
    Q_PROPERTY(int PROBLEM READ problem)
    Q_PROPERTY(QString PROBLEM_DESCRIPTION READ problemDescription)
    Q_PROPERTY(QString HARDWARE_ID READ hardwareId)
    Q_PROPERTY(QString DRIVER_KEY READ driverKey)
    Q_PROPERTY(QString SERVICE_NAME READ serviceName)
    Q_PROPERTY(eType TYPE READ type WRITE setType)

public:
    enum eType {
        eUnknown = 0,
        eUsbAdaptor = 1,
        eNetworkAdaptorEth = 2,
        eNetworkAdaptorUsb = 3,
        eNetworkAdaptorWireless = 4
    };
    Q_ENUM(eType)

    // A null device named "null".
    CDMDevice();
    CDMDevice(QObject* parent, const char* name);
    // Instance id, host, type and object name; the device handle is not copied.
    CDMDevice(const CDMDevice& other);
    // These name the object after the friendly name, or the description when
    // the friendly name is empty.
    explicit CDMDevice(const QString& instanceId);
    CDMDevice(const QString& instanceId, const QString& host);
    ~CDMDevice() override;

    CPropertyObject* clone() const override;

    // True when the instance id is empty or the status query fails (-1).
    virtual bool isNull() const;

    QString instanceId() const { return m_instanceId; }
    QString host() const { return m_host; }

    // "null" when isNull(), the library's text, or "" when the call fails.
    QString description() const;
    QString friendlyName() const;
    QString classGuid() const;
    QString hardwareId() const;
    QString driverKey() const;
    QString serviceName() const;
    // The text of problem(); "null" when isNull().
    QString problemDescription() const;

    // -1 when isNull(), else the library's result.
    int setFriendlyName(const QString& name);

    // Status flags (0: gone, -1: the query failed) and problem code. They do
    // not test isNull(); the system uses status() as its presence test.
    int status() const;
    int problem() const;

    // DMDEV_Enable / DMDEV_Disable; true when the library returns 0.
    bool setEnabled(bool enabled);

    // The device has a device interface of that class.
    bool hasInterface(const CGUID& interfaceGuid) const;
    // The interface path of that class, "" when the device has none.
    QString interfacePath(const CGUID& interfaceGuid) const;

    eType type() const { return static_cast<eType>(m_type); }
    // Stores the value, or 0 when isNull().
    void setType(int type);

    // The driver handle (CCvUsb's); 0 when none.
    std::uint32_t deviceHandle() const { return m_deviceHandle.load(); }

protected:
    void setDeviceHandle(std::uint32_t handle) { m_deviceHandle.store(handle); }

private:
    enum TextKind { TextDescription, TextFriendlyName, TextClassGuid, TextHardwareId,
                    TextDriverKey, TextServiceName };
    QString textOf(TextKind kind) const;
    void statusAndProblem(int* status, int* problem) const;
    // DMDEV_InstanceIdToInterface for this device, locally or on its host;
    // path holds RAVON_TEXT_SIZE bytes.
    std::int32_t interfaceLookup(const CGUID& interfaceGuid, char* path) const;
    void setFriendlyNameProperty(const QString& name) { setFriendlyName(name); }
    void nameAfterDevice();

    QString m_instanceId;
    QString m_host;
    int m_type = 0;
    // Written on the main thread, read by library threads (reset requests).
    std::atomic<std::uint32_t> m_deviceHandle{0};
};
