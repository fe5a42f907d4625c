#pragma once

#include "service/device/ccvbus.h"
#include "service/device/cdmdevice.h"
#include "service/device/cv740_irq.h"
#include "service/device/kdsl_status.h"
#include "sources/qt/lib/kernel/cdomnode.h"

#include <QByteArray>
#include <QMap>
#include <QMutex>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

class CCvAdapter;
class CCvUsb;
class QEvent;

// A list that owns its devices.
typedef std::vector<std::unique_ptr<CCvUsb>> CCvUsbList;

// One USB ADSL modem as the host service sees it: the driver handle, its
// USB side (control transfers, descriptors, endpoints, alternate settings)
// and its state side (the driver state and the handler that walks the modem
// to show time, the data path with AAL5, OAM and the network adapters, the
// device's configuration element, the numbered events it handles).
//
// The hooks that load firmware and run the DSL line manager do nothing here;
// the managed modem (CCvKesto) fills them in.
//
// Threads: the object lives on the main thread and is deleted there only.
// The library's completion callbacks run on library threads; they emit
// IOErrorReceived, ReadEndpointDoneReceived and WriteEndpointDoneReceived
// there, so directly connected slots run there too (the read data are valid
// only during the call). A callback for an endpoint that is no longer in the
// endpoint map does nothing. Code on a callback thread must not take the
// device lock: closing an endpoint under that lock waits for the callback.
class CCvUsb : public CDMDevice
{
    Q_OBJECT
    Q_PROPERTY(bool busEnabled READ busEnabled)
    Q_PROPERTY(QString serial READ serial WRITE setSerial)
    Q_PROPERTY(QString qudor READ qudor WRITE setQudor)
    Q_PROPERTY(QString mac READ mac)

public:
    // The driver-level device state (CV740_GetState / CV740_SetState).
    enum eDeviceState {
        eIdle = 0,
        eInitialzing = 1,
        eConfigured = 2,
        eModemReady = 3,
        eLineSyncing = 4,
        eShowTime = 5,
        eNeedReboot = 6,
        eStopping = 7,
        ePoweredOff = 8,
        ePoweredOn = 9,
        eError = 10
    };
    Q_ENUM(eDeviceState)

    // AAL5 engine states (aal5State).
    enum eAal5State { eAal5NotInitialized = 0, eAal5Initialized = 1, eAal5Running = 2, eAal5Stopped = 3 };

    // Events the device handles.
    enum {
        EventHandleState = 1007,   // run handleState (the queued eNeedReboot)
        EventCloseAndDelete = 1008,// closeDevice, wait 1000 ms, delete
        EventConnectAdapters = 1009// connect the bus adapters, emit configured
    };

    // Alternate settings of the data interface.
    enum { AlternateBulk = 1, AlternateFirstIso = 2 };
    // usbError codes.
    enum { UsbErrorNone = 0, UsbErrorIsoRefused = 1, UsbErrorBulkOverLimit = 2 };

    static constexpr int DeviceDescriptorSize = 18;
    static constexpr int ConfigDescriptorHeaderSize = 9;
    static constexpr int InterfaceDescriptorSize = 9;
    static constexpr int EndpointSlotSize = 8;      // a 7-byte endpoint descriptor per slot
    static constexpr int AtmInfoSize = 52;          // thirteen 32-bit words

    // An endpoint open through this device: the library's handle and how
    // many openers share it.
    struct EndpointEntry {
        unsigned long handle = 0;
        int refCount = 0;
    };
    typedef QMap<QString, EndpointEntry> EndpointMap;

    // A null device; nothing is opened.
    CCvUsb();
    // Build the device node part, keep the path, then openDevice().
    CCvUsb(const QString& instanceId, const QString& devicePath);
    CCvUsb(const QString& instanceId, const QString& devicePath, const QString& host);
    // The device node part and the path, with an empty endpoint map; then
    // openDevice(), so the copy holds a driver handle of its own. The
    // configuration element is not copied.
    CCvUsb(const CCvUsb& other);
    // Gives up this object's endpoints and driver handle. It does not stop
    // OAM, the data path or the line manager: those belong to the modem, which
    // other objects (the managed device) may be running. closeDevice() does.
    ~CCvUsb() override;

    CPropertyObject* clone() const override;
    // The property-object write; then, when a configuration element is held,
    // the first of its "property" elements of that name gets the new value.
    bool setProperty(const char* name, const QVariant& value) override;
    using CPropertyObject::property;

    // --- Virtual operations -------------------------------------------------

    // True when no driver handle is held.
    bool isNull() const override;

    // Refused (0) while the driver reports 7 or 8, 0 when the state is
    // already the one asked; else CV740_SetState, then handleState() on the
    // caller's thread. The result is CV740_SetState's.
    virtual int setState(int state);
    virtual int setDriverState(int state);
    // The driver state, 0 when null.
    virtual int state() const;
    virtual void handleState();

    // Hooks that do nothing here (the managed modem fills them in).
    virtual int initialize(const QString& firmwareDirectory);
    virtual int controlCmvReceived();
    virtual int startLineManager();
    virtual int updateLinkSpeed();
    virtual int stopLineManager();
    virtual int readEerom(int address, std::uint16_t& value);
    virtual int writeEerom(int address, std::uint16_t value);
    virtual int aal5Endpoints(int& rxEndpoint, int& txEndpoint, int& oamEndpoint);
    // The line status record; null for a modem without a line manager.
    virtual KDSL_STATUS* lineStatus();

    virtual bool openDevice();
    // Stops OAM, the data path and the line manager (results ignored), then
    // under the device lock closes every endpoint and the driver handle.
    // Always true.
    virtual bool closeDevice();

    // Holds the element, applies its "property" elements as properties, then
    // returns installInterfaces().
    virtual int setConfigNode(const CDomNode& node);
    virtual CDomNode configNode() const;
    // Adds the configured adapters the bus does not have yet.
    virtual int installInterfaces();

    // 0, 1 or 2: the last code usbError reported.
    virtual int lastUsbError() const;
    virtual int reservedOperation(int first, int second, int third);
    // "unknown" here; writes are ignored.
    virtual void setSerial(const QString& serial);
    virtual QString serial();
    virtual void setQudor(const QString& qudor);
    virtual QString qudor();
    // Six lower-case hexadecimal bytes joined by ":"; "Failed to retreive mac
    // address" when the call fails.
    virtual QString mac() const;
    virtual QString devicePath() const;

    // USB device operations.
    virtual int resetDevice();
    // 1 powers the modem off, 2 on.
    virtual int setUsbPower(int mode);
    virtual int controlTransfer(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                                std::uint16_t index, std::uint16_t length, std::uint8_t* data);
    // Both bandwidths are always 0; high speed from the interrupt endpoint's
    // packet size (never on Windows 9x).
    virtual int usbSpeed(std::uint32_t& totalBandwidth, std::uint32_t& consumedBandwidth, bool& highSpeed);
    // On failure both counts become -1.
    virtual int usbErrors(int& rxErrors, int& txErrors);
    // Chooses bulk or an isochronous setting for a data interface and reports
    // the outcome with usbError.
    virtual int selectAlternateSetting(int interfaceNumber);
    virtual int setAlternateSetting(int interfaceNumber, int alternateSetting);
    // The output keeps the caller's value when the call does not set it.
    virtual int alternateSetting(int interfaceNumber, int& alternateSetting) const;
    virtual int clearEndpointHalt(std::uint32_t endpointAddress);

    // Descriptors.
    virtual int readConfigDescriptor();
    // The kept configuration descriptor; 1 when none has been read.
    virtual int configDescriptor(const std::uint8_t*& data, std::uint16_t& length) const;
    // 18 bytes.
    virtual int deviceDescriptor(std::uint8_t* descriptor) const;
    // The first 9 bytes of the kept configuration descriptor; 1 when none.
    virtual int configDescriptorHeader(std::uint8_t* header) const;
    // The first interface descriptor (9 bytes) of that number and alternate
    // setting (negative: any), and its endpoint descriptors in 8-byte slots
    // when an array is given (at most endpointSlots of them). 1 when none.
    virtual int interfaceDescriptor(std::uint8_t* interfaceDesc, std::uint8_t* endpoints,
                                    int interfaceNumber, int alternateSetting, int endpointSlots = 0);
    // Interface and endpoint index of the endpoint with that number and
    // direction in the interface's current alternate setting; 1 when none.
    virtual int translateEndpoint(int endpointNumber, bool directionIn, int& interfaceNumber,
                                  int& endpointIndex);

    // Endpoints; a handle of 0 means none.
    virtual unsigned long openEndpoint(int interfaceNumber, int endpointIndex, bool flag);
    virtual bool isEndpointClosed(int interfaceNumber, int endpointIndex) const;
    virtual unsigned long endpointHandle(int interfaceNumber, int endpointIndex) const;
    virtual unsigned long endpointHandleByAddress(int endpointNumber, bool directionIn);
    virtual int endpointOfHandle(unsigned long handle, int& interfaceNumber, int& endpointIndex) const;
    virtual int writeFileToEndpoint(int endpointNumber, const QString& fileName);
    virtual int writeEndpoint(unsigned long handle, const std::uint8_t* data, std::uint32_t length,
                              std::uint32_t& written);
    // A null buffer starts a standing read whose data arrive only through
    // ReadEndpointDoneReceived.
    virtual int readEndpoint(unsigned long handle, std::uint8_t* buffer, std::uint32_t length,
                             std::uint32_t& read);
    // Lowers the count; closes only when it reaches 0.
    virtual int closeEndpoint(unsigned long handle);
    virtual int forceCloseEndpoint(unsigned long handle);

    // Show time.
    virtual int startWan();
    virtual int stopWan();

    // AAL5 and ATM.
    virtual int initAal5(int rxEndpoint, int txEndpoint);
    virtual int startAal5();
    virtual int stopAal5();
    virtual int aal5State(int& state) const;
    virtual unsigned long openAal5Channel(int interfaceNumber, int endpointIndex, bool flag);
    virtual unsigned long aal5ChannelHandle(int interfaceNumber, int endpointIndex) const;
    virtual int aal5Info(std::uint32_t vpi, std::uint32_t vci, std::uint8_t* buffer, std::uint32_t size,
                         std::uint32_t flags);
    virtual int aal5ConnectionCount(std::uint32_t& count);
    // 8 bytes per connection.
    virtual int aal5Connections(std::uint8_t* buffer, std::uint32_t size);
    // 52 bytes; reset clears the driver's counters after reading.
    virtual int atmInfo(std::uint8_t* buffer, std::uint32_t size, bool reset);

    // OAM.
    virtual int startOam(int endpointNumber);
    virtual int stopOam();

    // 1 when null.
    virtual int setLinkSpeed(std::uint32_t kbitPerSecond);

    // Board type and name by the board table; -1 and "" for any other modem.
    virtual int boardType() const;
    virtual QString boardName() const;
    // The device has the bus interface and its children can be counted.
    virtual bool busEnabled() const;
    virtual CCvBus* bus();

    // --- Enumeration ---------------------------------------------------------

    // Appends one device (with a driver handle of its own) per modem-interface
    // path whose device descriptor matches one of the (product id, vendor id)
    // pairs, given as hexadecimal texts pairwise by position. -1 when there
    // is no path; else a library failure, or the result of the last
    // instance-id lookup.
    static int enumerateDevices(CCvUsbList& devices, const QStringList& productIds,
                                const QStringList& vendorIds, bool flag, const QString& host);

    // A copy of the endpoint map.
    EndpointMap endpointMap() const;
    std::uint32_t downloadSyncRate() const { return m_downloadSyncRate; }

signals:
    void IOErrorReceived(unsigned long, unsigned long LastError);
    void ReadEndpointDoneReceived(unsigned long, unsigned char* Data, unsigned long DataLength);
    void WriteEndpointDoneReceived(unsigned long, unsigned long BytesWritten);
    void usbError(CCvUsb*, unsigned long errorCode);
    void IRQReceived(CCvUsb*, CV740_IRQ Irq);
    void configure(CCvUsb*, CCvAdapter* cvAdapter);
    void configured(CCvUsb*);

protected:
    bool event(QEvent* e) override;

    // Asks for eNeedReboot from inside state handling, or from a library
    // thread: refused in states 7 and 8, nothing in state 6; otherwise sets
    // the driver state 6 and posts event 1007, so the soft reset runs from the
    // event loop after the current handling has returned. Thread-safe.
    int requestNeedReboot();

    // The device lock (recursive): held while endpoints and the driver handle
    // are closed. Never take it on a library callback thread.
    QRecursiveMutex& deviceLock() { return m_deviceLock; }

    // One control transfer with its setup packet built from the fields; the
    // caller has checked that the device is not null.
    int sendControl(std::uint8_t requestType, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                    std::uint16_t length, std::uint8_t* data, std::uint32_t& transferred);

    // The downstream line rate in kbit/s (set by the managed modem at show
    // time); read by selectAlternateSetting.
    std::uint32_t m_downloadSyncRate = 0;
    // 0, 1 or 2.
    int m_lastUsbError = 0;

private:
    static void readCallback(std::uint32_t endpoint, std::uint8_t* data, std::uint32_t length,
                             void* context, std::int32_t error);
    static void writeCallback(std::uint32_t endpoint, std::uint32_t bytesWritten, void* context,
                              std::int32_t error);

    static QString endpointKey(int interfaceNumber, int endpointIndex);
    bool hasEndpointHandle(unsigned long handle) const;
    // Lowers the endpoint's count and closes it when the count reaches 0;
    // force closes it whatever the count.
    int dropEndpoint(unsigned long handle, bool force);
    // CV740_SetState, unless the device is null, stopping or powering down
    // (traced) or already in that state; true when it was called, with its
    // result.
    bool changeDriverState(int newState, int& result);
    // Reads the configuration descriptor when none is kept; false when there
    // is still none.
    bool haveConfigDescriptor();
    unsigned long openThrough(bool aal5, int interfaceNumber, int endpointIndex, bool flag);
    // Closes and forgets every endpoint and the driver handle (device lock held inside).
    void releaseHandles();
    // The bulk choice of selectAlternateSetting (step 7).
    int selectBulk(int interfaceNumber, bool highSpeed, std::uint32_t maxBulk);
    void connectAdapters();
    bool managementDisabled() const;
    QString propertyText(const char* name) const;

    QString m_devicePath;
    QByteArray m_configDescriptor;
    // Guards the endpoint map; held only briefly, never around a library call
    // that waits for a callback.
    mutable QMutex m_mapLock;
    EndpointMap m_endpoints;
    CCvBus m_bus;
    CDomNode m_configNode;
    QRecursiveMutex m_deviceLock;
};

