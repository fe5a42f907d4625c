/*
 * Wraps one modem reached through the USB library. It opens the device by path, caches and walks
 * the configuration descriptor to turn endpoint numbers into interface and endpoint indices, and
 * keeps reference-counted endpoint handles in a map guarded by m_mapLock. A state handler reacts
 * to the driver's state: it initialises, starts the line manager, sets up the WAN side in show
 * time and soft-resets, with the managed-modem steps as virtual hooks that do nothing here. Read
 * and write completions arrive on a library thread through static callbacks that check the handle
 * is still mapped. Resets, adapter connection and close-and-delete are queued as events for the
 * event loop.
 */
#include "service/device/ccvusb.h"

#include "platform/ravonlib/ravonlib.h"
#include "service/device/cboardtable.h"
#include "service/device/ccvadapter.h"
#include "service/device/cguid.h"
#include "sources/qt/lib/framework/cosversion.h"
#include "sources/qt/lib/kernel/cvtime.h"
#include "sources/qt/lib/kernel/trace.h"

#include <QCoreApplication>
#include <QDomElement>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <cstring>

// Source name on every trace line of this file.
static const char* const TRACE_SOURCE = "CV740USB";

namespace {

// USB descriptor types and field offsets.
const std::uint8_t DescriptorInterface = 4;
const std::uint8_t DescriptorEndpoint = 5;
// Offsets within a standard endpoint descriptor (address, attributes, two-byte maximum packet
// size) and within an interface descriptor (number, alternate setting, endpoint count), as laid
// down by the USB specification.
const int EndpointAddress = 2;
const int EndpointAttributes = 3;
const int EndpointMaxPacket = 4;
const int InterfaceNumber = 2;
const int InterfaceAlternate = 3;
const int InterfaceEndpoints = 4;

// Endpoint slots the alternate-setting search and the speed test give.
const int SearchSlots = 6;
// The speed test reads interface 0, setting 0 and looks only at its first endpoint, so two slots
// are enough.
const int SpeedSlots = 2;
// Alternate settings are one byte: the search ends there at the latest.
const int LastAlternate = 255;

// Two-call enumerations are tried again this often when the list grew
// between the count and the fill.
const int ListAttempts = 3;

// A file written to an endpoint in one transfer is read whole; larger
// files, and anything but a regular file, are refused.
const qint64 MaxEndpointFile = 16 * 1024 * 1024;

// Little-endian 16-bit field, as USB stores it: the bytes 0x00 0x02 give 512.
std::uint16_t le16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// When COSVersion reports a Win9x system, usbSpeed returns before reading any descriptor.
bool isWindows9x()
{
    return COSVersion().isWin9x();
}

void registerMetaTypes()
{
    // The lambda runs once however many devices are built, because a function-local static is
    // initialised only once even when threads race. The registered names let these types travel
    // through queued signal connections.
    static const bool done = [] {
        qRegisterMetaType<CV740_IRQ>("CV740_IRQ");
        qRegisterMetaType<KDSL_STATUS>("KDSL_STATUS");
        qRegisterMetaType<CCvUsb*>("CCvUsb*");
        qRegisterMetaType<CCvAdapter*>("CCvAdapter*");
        return true;
    }();
    (void)done;
}

// Walks the descriptors of a configuration descriptor.
class DescriptorWalk
{
public:
    // Keeps a raw pointer into bytes, so the array must outlive the walk and must not change while
    // it is used.
    DescriptorWalk(const QByteArray& bytes)
        : m_data(reinterpret_cast<const std::uint8_t*>(bytes.constData()))
        , m_length(bytes.size())
    {
    }

    // The descriptor at pos, or -1 when it is empty or runs past the end.
    int lengthAt(int pos) const
    {
        // Two bytes, the length and the type, must be present before either is read.
        if (pos < 0 || pos + 2 > m_length)
            return -1;
        const int length = m_data[pos];
        // A zero length would never advance the walk, so it ends the walk just as an overrun does.
        // Example: at pos 7 of a 9-byte block, a length of 7 would end at 14, which is more than
        // 9, so the result is -1.
        if (length == 0 || pos + length > m_length)
            return -1;
        return length;
    }
    // Valid only after lengthAt(pos) succeeded, because it has no bounds check of its own.
    std::uint8_t typeAt(int pos) const { return m_data[pos + 1]; }
    const std::uint8_t* at(int pos) const { return m_data + pos; }

    // The next endpoint descriptor from pos on, or -1.
    int nextEndpoint(int pos) const
    {
        // Steps over every non-endpoint descriptor by its length. A malformed descriptor ends the
        // search with -1 instead of reading past the block.
        for (;;) {
            const int length = lengthAt(pos);
            if (length < 0)
                return -1;
            if (typeAt(pos) == DescriptorEndpoint)
                return pos;
            pos += length;
        }
    }

private:
    const std::uint8_t* m_data;
    int m_length;
};

} // namespace

// ---------------------------------------------------------------------------
// Construction

CCvUsb::CCvUsb()
    : CDMDevice()
    , m_bus(this, nullptr)
{
    // Unlike the other constructors, this one does not open a device.
    registerMetaTypes();
}

CCvUsb::CCvUsb(const QString& instanceId, const QString& devicePath)
    : CDMDevice(instanceId)
    , m_devicePath(devicePath)
    , m_bus(this, nullptr)
{
    registerMetaTypes();
    // The device is opened at once. A failure leaves the handle at 0, and every operation then
    // takes its closed-device path.
    openDevice();
}

CCvUsb::CCvUsb(const QString& instanceId, const QString& devicePath, const QString& host)
    : CDMDevice(instanceId, host)
    , m_devicePath(devicePath)
    , m_bus(this, nullptr)
{
    registerMetaTypes();
    openDevice();
}

CCvUsb::CCvUsb(const CCvUsb& other)
    : CDMDevice(other)
    , m_devicePath(other.m_devicePath)
    , m_bus(this, nullptr)
{
    // The endpoint map starts empty: the original's endpoints stay its own.
    registerMetaTypes();
    // The copy opens its own device handle from the same path, so the original and the copy close
    // independently.
    openDevice();
}

CCvUsb::~CCvUsb()
{
    m_configDescriptor.clear();
    // Endpoints and the device are closed under the device lock.
    releaseHandles();
}

CPropertyObject* CCvUsb::clone() const
{
    // Cloning goes through the copy constructor, which reopens the device instead of sharing
    // handles.
    return new CCvUsb(*this);
}

bool CCvUsb::isNull() const
{
    // A zero device handle marks a closed or never-opened device. Most operations then return 0
    // without calling the library.
    return deviceHandle() == 0;
}

QString CCvUsb::devicePath() const
{
    return m_devicePath;
}

bool CCvUsb::openDevice()
{
    trace(TRACE_SOURCE) << "Open Device";
    // Opening is idempotent: an already open device keeps its handle.
    if (deviceHandle() != 0)
        return true;
    // An empty path falls back to this instance's modem interface path.
    const QString path = m_devicePath.isEmpty() ? interfacePath(CGUID::modemInterface()) : m_devicePath;
    const std::uint32_t handle = CV740_OpenDevice(path.toLatin1().constData());
    setDeviceHandle(handle);
    return handle != 0;
}

void CCvUsb::releaseHandles()
{
    // Two releases run one after the other: the second finds an empty map and a zero handle. The
    // map is swapped out under its own lock, so callbacks arriving after that find no handle and
    // return.
    QMutexLocker deviceLocker(&m_deviceLock);
    EndpointMap endpoints;
    {
        QMutexLocker mapLocker(&m_mapLock);
        endpoints.swap(m_endpoints);
    }
    const std::uint32_t device = deviceHandle();
    // Outside the map lock: closing waits for a callback in flight, which
    // looks its endpoint up in the (now empty) map and does nothing.
    for (const EndpointEntry& entry : endpoints)
        CV740_CloseEndpoint(device, static_cast<std::uint32_t>(entry.handle));
    if (device != 0) {
        CV740_CloseDevice(device);
        setDeviceHandle(0);
    }
}

bool CCvUsb::closeDevice()
{
    // The order is OAM, then the WAN side (links and AAL5), then the line manager, and only then
    // the endpoint and device handles that those steps still use. The result is always true,
    // whatever the steps return.
    stopOam();
    stopWan();
    stopLineManager();
    releaseHandles();
    return true;
}

// ---------------------------------------------------------------------------
// States

int CCvUsb::state() const
{
    // A closed device reports 0 without asking the driver, and a failed query also leaves 0.
    if (isNull())
        return 0;
    std::int32_t value = 0;
    CV740_GetState(deviceHandle(), &value);
    return value;
}

int CCvUsb::setDriverState(int state)
{
    if (isNull())
        return 0;
    return CV740_SetState(deviceHandle(), state);
}

bool CCvUsb::changeDriverState(int newState, int& result)
{
    if (isNull())
        return false;
    // Changes are refused while the driver is stopping or powered off. A request for the current
    // state is no change. Both cases return false, so the callers skip the handler.
    const int current = state();
    if (current == eStopping || current == ePoweredOff) {
        trace(TRACE_SOURCE) << "Device stopping or powering down, no state changes allowed\n";
        return false;
    }
    if (current == newState)
        return false;
    // true means the driver was asked. result holds its answer, which may be a refusal.
    result = CV740_SetState(deviceHandle(), newState);
    return true;
}

int CCvUsb::setState(int newState)
{
    int result = 0;
    if (!changeDriverState(newState, result))
        return 0;
    // The handler runs even when the driver refused the change, and it acts on whatever state the
    // driver now reports.
    handleState();
    return result;
}

int CCvUsb::requestNeedReboot()
{
    int result = 0;
    // A second request while a reset is pending is dropped here, because the driver already
    // reports eNeedReboot.
    if (!changeDriverState(eNeedReboot, result))
        return 0;
    // A refused state was never entered: a queued handler would act on the
    // state the driver kept, and from idle request the reset again at once.
    if (result != 0) {
        trace(TRACE_SOURCE) << "Set state " << int(eNeedReboot) << " failed (" << result << ").";
        return result;
    }
    // The soft reset runs from the event loop, after the current handling.
    QCoreApplication::postEvent(this, new QEvent(static_cast<QEvent::Type>(EventHandleState)));
    return result;
}

bool CCvUsb::managementDisabled() const
{
    // Management is off only for the exact text "disabled". Any other value, or no value, leaves
    // the handler acting.
    return propertyText("management") == QLatin1String("disabled");
}

QString CCvUsb::propertyText(const char* name) const
{
    return property(name).toString();
}

namespace {
// Deepest nesting of the state handler on one thread. A full start nests four
// levels (reset -> idle -> initialise -> line manager -> line syncing); a
// driver that keeps reporting idle whatever is set (a stale handle) would
// otherwise nest initialise -> set state -> handle idle until the stack ends.
constexpr int MaxHandlerNesting = 8;
thread_local int handlerNesting = 0;

struct NestingCount
{
    NestingCount() { ++handlerNesting; }
    ~NestingCount() { --handlerNesting; }
};
} // namespace

void CCvUsb::handleState()
{
    // The counter is raised before the check, so the ninth nested call on a thread is the first
    // one turned away. The destructor lowers it again on every return path.
    const NestingCount nesting;
    if (handlerNesting > MaxHandlerNesting) {
        trace(TRACE_SOURCE) << "State handling nested too deeply, state " << state() << " left as it is.";
        return;
    }
    // The switch acts on this snapshot of the state, even if a nested call changes the state
    // meanwhile.
    const int current = state();
    if (status() == 0) {
        trace(TRACE_SOURCE) << "Device status=0 (Device gone).";
        return;
    }
    // A closed device reads as idle but has no modem to act on: a handler
    // run queued before the close (event 1007) must not initialise it.
    if (isNull())
        return;
    // With management disabled, the device still updates its link speed in show time and still
    // performs soft resets. Only initialisation, the line manager start and the WAN set-up are
    // skipped.
    const bool acting = !managementDisabled();
    switch (current) {
    case eIdle:
        if (acting) {
            trace(TRACE_SOURCE) << "Device idle, initialize.";
            // Any initialisation failure asks for a soft reset. The reset is queued and does not
            // run here.
            if (initialize(QString()) != 0)
                requestNeedReboot();
        }
        break;
    case eModemReady:
        if (acting) {
            trace(TRACE_SOURCE) << "Start the KDSL manager.";
            if (startLineManager() == 0) {
                trace(TRACE_SOURCE) << "State: Line Syncing.";
                // setState calls this handler again for eLineSyncing, which falls to the default
                // case.
                setState(eLineSyncing);
            } else {
                requestNeedReboot();
                trace(TRACE_SOURCE) << "KDSL start failed";
            }
        }
        break;
    case eShowTime:
        // The link speed is updated before the adapters are set up. If it fails, the WAN set-up is
        // skipped and a reset is requested.
        if (updateLinkSpeed() != 0) {
            requestNeedReboot();
        } else if (acting) {
            trace(TRACE_SOURCE) << "Set up the adapters.";
            if (startWan() != 0)
                requestNeedReboot();
        }
        break;
    case eNeedReboot:
        if (status() != 0) {
            trace(TRACE_SOURCE) << "Soft reset the modem.";
            const int result = resetDevice();
            if (result == 0)
                break;
            // A failed reset is final. The code goes into the error property, for example "Reboot
            // failed code [3]", and the device enters eError.
            trace(TRACE_SOURCE) << "Reset failed : Device status = " << status() << "\n";
            setProperty("error", QStringLiteral("Reboot failed code [%1]").arg(result));
            setState(eError);
        } else {
            trace(TRACE_SOURCE) << "Device gone, stop handling this device\n";
            setProperty("error", QStringLiteral("Reboot failed code [%1]").arg(0));
            setState(eError);
        }
        break;
    default:
        break;
    }
}

// Hooks of the managed modem; nothing to do for a plain modem.
int CCvUsb::initialize(const QString&) { return 0; }
// Each of these returns 0 and lineStatus returns null, while serial and qudor read "unknown". Real
// figures come only from an override.
int CCvUsb::controlCmvReceived() { return 0; }
int CCvUsb::startLineManager() { return 0; }
int CCvUsb::updateLinkSpeed() { return 0; }
int CCvUsb::stopLineManager() { return 0; }
int CCvUsb::readEerom(int, std::uint16_t&) { return 0; }
int CCvUsb::writeEerom(int, std::uint16_t) { return 0; }
int CCvUsb::aal5Endpoints(int&, int&, int&) { return 0; }
KDSL_STATUS* CCvUsb::lineStatus() { return nullptr; }
int CCvUsb::reservedOperation(int, int, int) { return 0; }
void CCvUsb::setSerial(const QString&) {}
QString CCvUsb::serial() { return QStringLiteral("unknown"); }
void CCvUsb::setQudor(const QString&) {}
QString CCvUsb::qudor() { return QStringLiteral("unknown"); }

int CCvUsb::lastUsbError() const
{
    return m_lastUsbError;
}

// ---------------------------------------------------------------------------
// Configuration

bool CCvUsb::setProperty(const char* name, const QVariant& value)
{
    // The base class decides first. A value it refuses is neither stored nor written back.
    if (!CDMDevice::setProperty(name, value))
        return false;
    // With a configuration element, the stored value is mirrored, as the text read back through
    // property(), into the first property child of the same name. A name that has no such child
    // stays in memory only.
    if (!m_configNode.isNull()) {
        const QString key = QString::fromLatin1(name);
        const CDomNodeList nodes = m_configNode.selectNodes(QStringLiteral("property"));
        for (const CDomNode& node : nodes) {
            QDomElement element = node.toElement();
            if (element.attribute(QStringLiteral("name")) == key) {
                element.setAttribute(QStringLiteral("value"), property(name).toString());
                break;
            }
        }
    }
    return true;
}

int CCvUsb::setConfigNode(const CDomNode& node)
{
    m_configNode = node;
    // Each named property child is applied through setProperty, which also writes the converted
    // value back into that same child. Unnamed children are skipped.
    const CDomNodeList nodes = m_configNode.selectNodes(QStringLiteral("property"));
    for (const CDomNode& n : nodes) {
        const QDomElement element = n.toElement();
        const QByteArray name = element.attribute(QStringLiteral("name")).toLatin1();
        if (name.isEmpty())
            continue;
        setProperty(name.constData(), QVariant(element.attribute(QStringLiteral("value"))));
    }
    // Adapters are installed only after every property is set.
    return installInterfaces();
}

CDomNode CCvUsb::configNode() const
{
    return m_configNode;
}

int CCvUsb::installInterfaces()
{
    // A closed device gives 1. A missing or unusable bus gives 0, so a modem without the bus
    // interface is not an error.
    if (isNull())
        return 1;
    if (!busEnabled())
        return 0;
    const CDomNodeList nodes = m_configNode.selectNodes(QStringLiteral("interfaces/interface"));
    for (const CDomNode& n : nodes) {
        const QDomElement element = n.toElement();
        const QString type = element.attribute(QStringLiteral("type"));
        const QString name = element.attribute(QStringLiteral("name"));
        // A repeated configuration must not add the same adapter twice.
        std::unique_ptr<CCvAdapter> existing(m_bus.findAdapter(name));
        if (existing)
            continue;
        trace(TRACE_SOURCE) << "Interface type : " << type << " with name '" << name << "' not found.";
        QString hardwareId;
        // Only the three known types map to a hardware id; any other type is skipped without a
        // trace.
        if (type == QLatin1String("ethernet"))
            hardwareId = QStringLiteral(RAVON_HWID_ETHERNET);
        else if (type == QLatin1String("pppoa"))
            hardwareId = QStringLiteral(RAVON_HWID_PPPOA);
        else if (type == QLatin1String("pppoe"))
            hardwareId = QStringLiteral(RAVON_HWID_PPPOE);
        else
            continue;
        std::uint32_t childId = 0;
        // A failed addChild is neither traced nor returned. The method returns 0 once every
        // element has been tried.
        if (m_bus.addChild(hardwareId, name, childId) == 0)
            trace(TRACE_SOURCE) << "Interface added.";
    }
    return 0;
}

// ---------------------------------------------------------------------------
// USB device operations

QString CCvUsb::mac() const
{
    // The address is six bytes in lower-case hex, such as 00:1a:2b:3c:4d:5e. A failed read returns
    // a message text, so the result is not always an address.
    std::uint8_t bytes[RAVON_MAC_SIZE];
    std::memset(bytes, 0, sizeof bytes);
    if (CV740_GetMacAddress(deviceHandle(), bytes) != 0)
        return QStringLiteral("Failed to retreive mac address");
    return QString::asprintf("%02x:%02x:%02x:%02x:%02x:%02x", bytes[0], bytes[1], bytes[2], bytes[3],
                             bytes[4], bytes[5]);
}

int CCvUsb::resetDevice()
{
    if (isNull())
        return 0;
    // The last USB error is cleared whether or not the reset succeeded.
    const int result = CV740_UsbReset(deviceHandle());
    m_lastUsbError = 0;
    return result;
}

int CCvUsb::setUsbPower(int mode)
{
    if (isNull())
        return 0;
    return CV740_UsbPower(deviceHandle(), mode);
}

int CCvUsb::sendControl(std::uint8_t requestType, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                        std::uint16_t length, std::uint8_t* data, std::uint32_t& transferred)
{
    // The eight-byte setup packet stores value, index and length little-endian: value 0x1234
    // becomes the bytes 0x34 and 0x12. There is no closed-device check here; controlTransfer does
    // that check and discards the transferred count.
    const std::uint8_t setup[RAVON_SETUP_PACKET_SIZE] = {
        requestType, request,
        static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
        static_cast<std::uint8_t>(index), static_cast<std::uint8_t>(index >> 8),
        static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8)
    };
    return CV740_UsbControl(deviceHandle(), setup, data, &transferred);
}

int CCvUsb::controlTransfer(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                            std::uint16_t index, std::uint16_t length, std::uint8_t* data)
{
    if (isNull())
        return 0;
    std::uint32_t transferred = 0;
    return sendControl(requestType, request, value, index, length, data, transferred);
}

int CCvUsb::usbSpeed(std::uint32_t& totalBandwidth, std::uint32_t& consumedBandwidth, bool& highSpeed)
{
    // The outputs are cleared first, so an early return on a closed device or on Win9x reads as
    // full speed with zero bandwidth.
    totalBandwidth = 0;
    consumedBandwidth = 0;
    highSpeed = false;
    if (isNull() || isWindows9x())
        return 0;
    int result = readConfigDescriptor();
    if (result != 0)
        return result;
    std::uint8_t interfaceDesc[InterfaceDescriptorSize];
    std::uint8_t endpoints[SpeedSlots * EndpointSlotSize];
    std::memset(endpoints, 0, sizeof endpoints);
    result = interfaceDescriptor(interfaceDesc, endpoints, 0, 0, SpeedSlots);
    if (result != 0)
        return result;
    // High speed is judged from the first endpoint of interface 0, setting 0. A maximum packet
    // size of exactly 512 counts as high speed, while 64 does not.
    if (interfaceDesc[InterfaceEndpoints] > 0 && le16(endpoints + EndpointMaxPacket) == 512)
        highSpeed = true;
    return 0;
}

int CCvUsb::usbErrors(int& rxErrors, int& txErrors)
{
    if (isNull())
        return 0;
    std::int32_t rx = 0;
    std::int32_t tx = 0;
    const int result = CV740_UsbErrors(deviceHandle(), &rx, &tx);
    if (result != 0) {
        // Both counts read -1 when the driver query fails.
        rxErrors = -1;
        txErrors = -1;
        return result;
    }
    trace(TRACE_SOURCE) << "usb errors " << rx << " -- " << tx;
    rxErrors = rx;
    txErrors = tx;
    return 0;
}

int CCvUsb::selectBulk(int interfaceNumber, bool highSpeed, std::uint32_t maxBulk)
{
    trace(TRACE_SOURCE) << "set alternate of interface " << interfaceNumber << " to bulk ";
    const int result = setAlternateSetting(interfaceNumber, AlternateBulk);
    // Bulk over the limit is reported only at full speed, when the line rate exceeds
    // usb11_max_bulk and no earlier error is set. After a refused isochronous setting, the
    // IsoRefused code is emitted instead. usbError is emitted on every call.
    if (!highSpeed && m_downloadSyncRate > maxBulk && m_lastUsbError == UsbErrorNone) {
        m_lastUsbError = UsbErrorBulkOverLimit;
        emit usbError(this, UsbErrorBulkOverLimit);
    } else {
        emit usbError(this, static_cast<unsigned long>(m_lastUsbError));
    }
    return result;
}

int CCvUsb::selectAlternateSetting(int interfaceNumber)
{
    // The last error is reset at the start of each selection, even for a closed device.
    m_lastUsbError = UsbErrorNone;
    int candidate = AlternateBulk;
    if (isNull())
        return 0;

    // Tries one isochronous setting. On refusal it records IsoRefused and falls back to bulk,
    // which then emits that code.
    const auto selectIso = [this, interfaceNumber](int alternate, bool highSpeed, std::uint32_t maxBulk) {
        trace(TRACE_SOURCE) << "set alternate of interface " << interfaceNumber << " to " << alternate;
        if (setAlternateSetting(interfaceNumber, alternate) == 0) {
            m_lastUsbError = UsbErrorNone;
            emit usbError(this, UsbErrorNone);
            return 0;
        }
        trace(TRACE_SOURCE) << "Warning : ISO could not be used, remove other devices from the bus.";
        m_lastUsbError = UsbErrorIsoRefused;
        return selectBulk(interfaceNumber, highSpeed, maxBulk);
    };

    std::uint32_t total = 0;
    std::uint32_t consumed = 0;
    bool highSpeed = false;
    const int result = usbSpeed(total, consumed, highSpeed);
    // An absent usb11_max_bulk reads as 0, so in auto mode no rate is below it and the search
    // below runs.
    const std::uint32_t maxBulk = property("usb11_max_bulk").toUInt();

    // At high speed no usb11_mode applies, and the candidate stays bulk.
    if (!highSpeed) {
        trace(TRACE_SOURCE) << "Device full speed";
        const QString mode = propertyText("usb11_mode");
        if (mode == QLatin1String("auto")) {
            trace(TRACE_SOURCE) << "usb11_mode = auto";
            // An isochronous setting is looked for only when the line rate reaches usb11_max_bulk;
            // below that, bulk is used.
            if (!(m_downloadSyncRate < maxBulk)) {
                // The first isochronous setting whose in endpoint carries the line rate.
                for (candidate = AlternateFirstIso;; ++candidate) {
                    trace(TRACE_SOURCE) << "m_downloadSyncRate = " << m_downloadSyncRate;
                    std::uint8_t interfaceDesc[InterfaceDescriptorSize];
                    std::uint8_t endpoints[SearchSlots * EndpointSlotSize];
                    std::memset(endpoints, 0, sizeof endpoints);
                    // The search ends with bulk after setting 255, or at the first setting that
                    // has no interface descriptor.
                    if (candidate > LastAlternate
                        || interfaceDescriptor(interfaceDesc, endpoints, interfaceNumber, candidate,
                                               SearchSlots) != 0)
                        return selectBulk(interfaceNumber, highSpeed, maxBulk);
                    for (int e = 0; e < SearchSlots; ++e) {
                        const std::uint8_t* ep = endpoints + e * EndpointSlotSize;
                        // The capacity is eight times the maximum packet size, computed in 64
                        // bits. Example: a 256-byte endpoint gives 2048, which is enough for a
                        // sync rate of 2000 but not for 2100.
                        const std::uint64_t capacity = std::uint64_t(le16(ep + EndpointMaxPacket)) * 8;
                        // Only an isochronous endpoint (attribute byte exactly 1) that is an IN
                        // endpoint (address bit 7 set) counts.
                        if (ep[EndpointAttributes] == 1 && (ep[EndpointAddress] & 0x80) != 0
                            && capacity >= m_downloadSyncRate)
                            return selectIso(candidate, highSpeed, maxBulk);
                    }
                }
            }
        } else if (mode == QLatin1String("iso1")) {
            // The fixed modes iso1 to iso4 map to settings 2 to 5; any other text keeps bulk.
            candidate = 2;
        } else if (mode == QLatin1String("iso2")) {
            candidate = 3;
        } else if (mode == QLatin1String("iso3")) {
            candidate = 4;
        } else if (mode == QLatin1String("iso4")) {
            candidate = 5;
        }
    }

    if (result != 0)
        return result;
    if (candidate == AlternateBulk)
        return selectBulk(interfaceNumber, highSpeed, maxBulk);
    return selectIso(candidate, highSpeed, maxBulk);
}

int CCvUsb::setAlternateSetting(int interfaceNumber, int alternate)
{
    if (isNull())
        return 0;
    return CV740_SetAlternateSetting(deviceHandle(), interfaceNumber, alternate);
}

int CCvUsb::alternateSetting(int interfaceNumber, int& alternate) const
{
    if (isNull())
        return 0;
    // The caller's value is kept when the driver query fails.
    std::int32_t value = alternate;
    const int result = CV740_GetAlternateSetting(deviceHandle(), interfaceNumber, &value);
    if (result == 0)
        alternate = value;
    return result;
}

int CCvUsb::clearEndpointHalt(std::uint32_t endpointAddress)
{
    trace(TRACE_SOURCE) << "clearEndpointHalt endpoint: " << tracefmt::hex << endpointAddress;
    if (isNull())
        return 0;
    return CV740_ClearEndpointHalt(deviceHandle(), endpointAddress);
}

// ---------------------------------------------------------------------------
// Descriptors

int CCvUsb::readConfigDescriptor()
{
    // The cache is emptied first. Any failure below leaves it empty, and haveConfigDescriptor
    // tries the read again on its next call.
    m_configDescriptor.clear();
    if (isNull())
        return 0;
    std::uint8_t head[10];
    std::memset(head, 0, sizeof head);
    std::uint32_t returned = 0;
    // The first read takes only the head, to learn the total length from bytes 2 and 3.
    int result = CV740_GetDescriptor(deviceHandle(), head, sizeof head, &returned);
    if (result != 0)
        return result;
    // Fewer than four bytes back means there is no length field, which the check below treats as
    // too short.
    const std::uint16_t total = returned >= 4 ? le16(head + 2) : 0;
    // A descriptor shorter than its own header cannot be walked.
    if (total < ConfigDescriptorHeaderSize) {
        trace(TRACE_SOURCE) << "Configuration descriptor too short (" << int(total) << " bytes).";
        return 1;
    }
    QByteArray bytes(total, 0);
    returned = 0;
    result = CV740_GetDescriptor(deviceHandle(), reinterpret_cast<std::uint8_t*>(bytes.data()), total,
                                 &returned);
    if (result != 0)
        return result;
    if (returned < ConfigDescriptorHeaderSize) {
        trace(TRACE_SOURCE) << "Configuration descriptor too short (" << returned << " bytes).";
        return 1;
    }
    // A shorter second read keeps only the bytes returned, so the walks never run past real data.
    if (returned < total)
        bytes.truncate(static_cast<int>(returned));
    m_configDescriptor = bytes;
    return 0;
}

bool CCvUsb::haveConfigDescriptor()
{
    // The descriptor is read lazily and then cached until readConfigDescriptor runs again.
    if (m_configDescriptor.isEmpty())
        readConfigDescriptor();
    return !m_configDescriptor.isEmpty();
}

int CCvUsb::configDescriptor(const std::uint8_t*& data, std::uint16_t& length) const
{
    if (m_configDescriptor.isEmpty())
        return 1;
    // The pointer refers into the cache and becomes invalid once readConfigDescriptor clears or
    // replaces it.
    data = reinterpret_cast<const std::uint8_t*>(m_configDescriptor.constData());
    length = static_cast<std::uint16_t>(m_configDescriptor.size());
    return 0;
}

int CCvUsb::deviceDescriptor(std::uint8_t* descriptor) const
{
    // The buffer is zeroed first, so a closed device returns 0 with an all-zero descriptor.
    std::memset(descriptor, 0, DeviceDescriptorSize);
    if (isNull())
        return 0;
    std::uint32_t returned = 0;
    return CV740_GetDeviceDescriptor(deviceHandle(), descriptor, DeviceDescriptorSize, &returned);
}

int CCvUsb::configDescriptorHeader(std::uint8_t* header) const
{
    // Works only on the cache and never reads the descriptor itself.
    if (m_configDescriptor.size() < ConfigDescriptorHeaderSize)
        return 1;
    std::memcpy(header, m_configDescriptor.constData(), ConfigDescriptorHeaderSize);
    return 0;
}

int CCvUsb::interfaceDescriptor(std::uint8_t* interfaceDesc, std::uint8_t* endpoints, int interfaceNumber,
                                int alternate, int endpointSlots)
{
    if (!haveConfigDescriptor())
        return 1;
    const DescriptorWalk walk(m_configDescriptor);
    // Returns the first interface descriptor that matches both filters, where a negative number or
    // setting matches any. Example: interfaceNumber 1 with alternate -1 gives the first setting of
    // interface 1 in descriptor order.
    for (int pos = 0;;) {
        const int length = walk.lengthAt(pos);
        if (length < 0)
            return 1;
        const std::uint8_t* d = walk.at(pos);
        if (walk.typeAt(pos) == DescriptorInterface && length >= InterfaceDescriptorSize
            && (interfaceNumber < 0 || d[InterfaceNumber] == interfaceNumber)
            && (alternate < 0 || d[InterfaceAlternate] == alternate)) {
            // Endpoints are searched from just after the interface descriptor, as many as its
            // endpoint count says.
            int p = pos + length;
            int slot = 0;
            for (int e = 0; e < d[InterfaceEndpoints]; ++e) {
                p = walk.nextEndpoint(p);
                if (p < 0)
                    break;
                const int epLength = walk.lengthAt(p);
                const std::uint8_t* ep = walk.at(p);
                if (endpoints) {
                    // Endpoints beyond endpointSlots are dropped instead of being written past the
                    // caller's buffer.
                    if (slot >= endpointSlots)
                        break;
                    std::uint8_t* out = endpoints + slot * EndpointSlotSize;
                    std::memset(out, 0, EndpointSlotSize);
                    // Each slot is zeroed, then takes at most the seven bytes of a standard
                    // endpoint descriptor.
                    std::memcpy(out, ep, static_cast<std::size_t>(epLength < 7 ? epLength : 7));
                    ++slot;
                }
                const std::uint16_t maxPacket = epLength >= 6 ? le16(ep + EndpointMaxPacket) : 0;
                trace(TRACE_SOURCE) << "wMaxPacketSize = " << maxPacket;
                p += epLength;
            }
            if (interfaceDesc)
                std::memcpy(interfaceDesc, d, InterfaceDescriptorSize);
            // The result is 0 even when fewer endpoints were found than the interface claims.
            // Slots that were not reached keep what the caller put there.
            return 0;
        }
        pos += length;
    }
}

int CCvUsb::translateEndpoint(int endpointNumber, bool directionIn, int& interfaceNumber, int& endpointIndex)
{
    if (!haveConfigDescriptor())
        return 1;
    // The current alternate setting of each interface, asked once per walk.
    QMap<int, int> current;
    const DescriptorWalk walk(m_configDescriptor);
    // Every interface descriptor is examined in order, including every alternate setting.
    for (int pos = 0;;) {
        const int length = walk.lengthAt(pos);
        if (length < 0)
            return 1;
        const std::uint8_t* d = walk.at(pos);
        if (walk.typeAt(pos) == DescriptorInterface && length >= InterfaceDescriptorSize) {
            int p = pos + length;
            for (int index = 0; index < d[InterfaceEndpoints]; ++index) {
                p = walk.nextEndpoint(p);
                if (p < 0)
                    break;
                const int epLength = walk.lengthAt(p);
                const std::uint8_t address = epLength > EndpointAddress ? walk.at(p)[EndpointAddress] : 0;
                // An endpoint matches on its number and its direction bit: endpoint 7 IN is
                // address 0x87, and endpoint 7 OUT is 0x07.
                if ((address & 0x7F) == endpointNumber && ((address & 0x80) != 0) == directionIn) {
                    const int number = d[InterfaceNumber];
                    if (!current.contains(number)) {
                        int alternate = 0;
                        // A failed query leaves setting 0 assumed for that interface.
                        alternateSetting(number, alternate);
                        current.insert(number, alternate);
                    }
                    // Only the setting currently selected counts. The same endpoint under another
                    // setting is skipped, and the walk goes on.
                    if (current.value(number) == d[InterfaceAlternate]) {
                        interfaceNumber = number;
                        // endpointIndex is the endpoint's position within its interface
                        // descriptor, counted from 0.
                        endpointIndex = index;
                        return 0;
                    }
                }
                p += epLength;
            }
        }
        pos += length;
    }
}

// ---------------------------------------------------------------------------
// Endpoints

QString CCvUsb::endpointKey(int interfaceNumber, int endpointIndex)
{
    // The key of the endpoint map and the suffix of endpoint paths: interface 1 with index 2 gives
    // "1\2".
    return QStringLiteral("%1\\%2").arg(interfaceNumber).arg(endpointIndex);
}

CCvUsb::EndpointMap CCvUsb::endpointMap() const
{
    QMutexLocker locker(&m_mapLock);
    // A copy taken under the lock, so later changes do not show in it.
    return m_endpoints;
}

bool CCvUsb::hasEndpointHandle(unsigned long handle) const
{
    // The completion callbacks use this to drop events for handles already removed from the map.
    QMutexLocker locker(&m_mapLock);
    for (const EndpointEntry& entry : m_endpoints) {
        if (entry.handle == handle)
            return true;
    }
    return false;
}

unsigned long CCvUsb::openThrough(bool aal5, int interfaceNumber, int endpointIndex, bool flag)
{
    // Plain endpoints and AAL5 channels share one map keyed by interface and index. Opening either
    // kind for a key that is already present returns that entry's handle and counts one more user.
    const QString key = endpointKey(interfaceNumber, endpointIndex);
    {
        QMutexLocker locker(&m_mapLock);
        auto it = m_endpoints.find(key);
        if (it != m_endpoints.end()) {
            ++it->refCount;
            return it->handle;
        }
    }
    if (isNull())
        return 0;
    const std::uint32_t device = deviceHandle();
    const QString base = interfacePath(CGUID::modemInterface());
    std::uint32_t handle;
    // The library open runs without the map lock, so two threads may both open the same key.
    if (aal5) {
        handle = CV740_Aal5Open(device, base.toLatin1().constData(), interfaceNumber, endpointIndex, flag ? 1 : 0);
    } else {
        const QString path = base + QLatin1String("\\USB\\") + key;
        handle = CV740_OpenEndpoint(device, path.toLatin1().constData(), interfaceNumber, endpointIndex,
                                    flag ? 1 : 0);
    }
    if (handle == 0)
        return 0;
    QMutexLocker locker(&m_mapLock);
    auto it = m_endpoints.find(key);
    if (it == m_endpoints.end()) {
        EndpointEntry entry;
        entry.handle = handle;
        entry.refCount = 1;
        m_endpoints.insert(key, entry);
        return handle;
    }
    // Opened by another thread meanwhile: share that one.
    ++it->refCount;
    const unsigned long existing = it->handle;
    locker.unlock();
    // The duplicate handle is closed after the lock is released, as in dropEndpoint.
    CV740_CloseEndpoint(device, handle);
    return existing;
}

unsigned long CCvUsb::openEndpoint(int interfaceNumber, int endpointIndex, bool flag)
{
    return openThrough(false, interfaceNumber, endpointIndex, flag);
}

bool CCvUsb::isEndpointClosed(int interfaceNumber, int endpointIndex) const
{
    QMutexLocker locker(&m_mapLock);
    return !m_endpoints.contains(endpointKey(interfaceNumber, endpointIndex));
}

unsigned long CCvUsb::endpointHandle(int interfaceNumber, int endpointIndex) const
{
    QMutexLocker locker(&m_mapLock);
    return m_endpoints.value(endpointKey(interfaceNumber, endpointIndex)).handle;
}

unsigned long CCvUsb::endpointHandleByAddress(int endpointNumber, bool directionIn)
{
    int interfaceNumber = 0;
    int endpointIndex = 0;
    if (translateEndpoint(endpointNumber, directionIn, interfaceNumber, endpointIndex) != 0)
        return 0;
    return endpointHandle(interfaceNumber, endpointIndex);
}

int CCvUsb::endpointOfHandle(unsigned long handle, int& interfaceNumber, int& endpointIndex) const
{
    QMutexLocker locker(&m_mapLock);
    // A linear search; the matching key is split back into its two numbers.
    for (auto it = m_endpoints.constBegin(); it != m_endpoints.constEnd(); ++it) {
        if (it->handle != handle)
            continue;
        const QStringList parts = it.key().split(QLatin1Char('\\'));
        interfaceNumber = parts.value(0).toInt();
        endpointIndex = parts.value(1).toInt();
        return 0;
    }
    return 1;
}

int CCvUsb::writeEndpoint(unsigned long handle, const std::uint8_t* data, std::uint32_t length,
                          std::uint32_t& written)
{
    if (isNull())
        return 0;
    // The count is passed in and read back. The completion is reported later through
    // writeCallback, with this device as context.
    std::uint32_t count = written;
    const int result = CV740_WriteEndpoint(deviceHandle(), static_cast<std::uint32_t>(handle), data, length,
                                           &count, &CCvUsb::writeCallback, this);
    written = count;
    return result;
}

int CCvUsb::readEndpoint(unsigned long handle, std::uint8_t* buffer, std::uint32_t length, std::uint32_t& read)
{
    if (isNull())
        return 0;
    // The completion arrives through readCallback on a library thread.
    std::uint32_t count = read;
    const int result = CV740_ReadEndpoint(deviceHandle(), static_cast<std::uint32_t>(handle), buffer, length,
                                          &count, &CCvUsb::readCallback, this);
    read = count;
    return result;
}

int CCvUsb::dropEndpoint(unsigned long handle, bool force)
{
    {
        QMutexLocker locker(&m_mapLock);
        auto it = m_endpoints.begin();
        for (; it != m_endpoints.end(); ++it) {
            if (it->handle == handle)
                break;
        }
        // An unknown handle is not an error: the result is 0 and nothing is closed.
        if (it == m_endpoints.end())
            return 0;
        // Without force, the handle is closed only when its last user drops it, so two opens need
        // two closes. force removes the entry at once, whatever its count.
        if (!force && --it->refCount > 0)
            return 0;
        m_endpoints.erase(it);
    }
    // Outside the map lock: the close waits for a callback in flight.
    return CV740_CloseEndpoint(deviceHandle(), static_cast<std::uint32_t>(handle));
}

int CCvUsb::closeEndpoint(unsigned long handle)
{
    return dropEndpoint(handle, false);
}

int CCvUsb::forceCloseEndpoint(unsigned long handle)
{
    return dropEndpoint(handle, true);
}

int CCvUsb::writeFileToEndpoint(int endpointNumber, const QString& fileName)
{
    int interfaceNumber = 0;
    int endpointIndex = 0;
    // Files go to OUT endpoints only. The number is resolved against the current alternate
    // settings.
    if (translateEndpoint(endpointNumber, false, interfaceNumber, endpointIndex) != 0) {
        trace(TRACE_SOURCE) << "Endpoint " << endpointNumber << " does not exist.";
        return 1;
    }
    const unsigned long handle = openEndpoint(interfaceNumber, endpointIndex, true);
    if (handle == 0) {
        trace(TRACE_SOURCE) << "Open Interface " << interfaceNumber << " Endpoint " << endpointIndex
                            << " failed.";
        return 1;
    }
    // Only a regular file of bounded size is read whole.
    const QFileInfo info(fileName);
    QFile file(fileName);
    // The size is checked twice: here from the file system, and below on the bytes read, because
    // the file can grow in between. Reading one byte more than the limit shows that growth.
    if (!info.isFile() || info.size() > MaxEndpointFile || !file.open(QIODevice::ReadOnly)) {
        trace(TRACE_SOURCE) << "Failed to open file " << fileName << ".";
        closeEndpoint(handle);
        return 1;
    }
    const QByteArray bytes = file.read(MaxEndpointFile + 1);
    file.close();
    if (bytes.size() > MaxEndpointFile) {
        trace(TRACE_SOURCE) << "Failed to open file " << fileName << ".";
        closeEndpoint(handle);
        return 1;
    }
    int status = 0;
    // An empty file writes nothing and still succeeds.
    if (!bytes.isEmpty()) {
        std::uint32_t written = 0;
        const int result = writeEndpoint(handle, reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                         static_cast<std::uint32_t>(bytes.size()), written);
        if (result != 0) {
            trace(TRACE_SOURCE) << "Writing to endpoint " << endpointNumber << " failed (" << result << ").";
            status = 1;
        }
    }
    // The endpoint is released on every path once it has been opened.
    closeEndpoint(handle);
    return status;
}

void CCvUsb::readCallback(std::uint32_t endpoint, std::uint8_t* data, std::uint32_t length, void* context,
                          std::int32_t error)
{
    // Library thread. The data are valid only during this call, so the
    // signal is emitted here (directly connected slots run here too).
    CCvUsb* self = static_cast<CCvUsb*>(context);
    // Events for handles that are no longer mapped, because they were closed or released, are
    // dropped.
    if (!self || !self->hasEndpointHandle(endpoint))
        return;
    // The error is converted through 32 bits, so -1 becomes 0xFFFFFFFF and is not sign-extended
    // into a 64-bit long.
    if (error != 0)
        emit self->IOErrorReceived(endpoint, static_cast<unsigned long>(static_cast<std::uint32_t>(error)));
    else
        emit self->ReadEndpointDoneReceived(endpoint, data, length);
}

void CCvUsb::writeCallback(std::uint32_t endpoint, std::uint32_t bytesWritten, void* context, std::int32_t error)
{
    CCvUsb* self = static_cast<CCvUsb*>(context);
    // Same handle check and error conversion as readCallback.
    if (!self || !self->hasEndpointHandle(endpoint))
        return;
    if (error != 0)
        emit self->IOErrorReceived(endpoint, static_cast<unsigned long>(static_cast<std::uint32_t>(error)));
    else
        emit self->WriteEndpointDoneReceived(endpoint, bytesWritten);
}

// ---------------------------------------------------------------------------
// Show time

int CCvUsb::startWan()
{
    if (isNull())
        return 0;
    // The state at entry is kept so that a receiver of configure that moves the device on can be
    // detected.
    const int startState = state();
    const int board = boardType();
    int rx = 0;
    int tx = 0;
    int oam = 0;
    // Board 5 asks for its AAL5 endpoints only after both of its interfaces have their alternate
    // settings. Other boards ask before that, and ignore the query's result.
    if (board != 5)
        aal5Endpoints(rx, tx, oam);

    trace(TRACE_SOURCE) << "Check if AAL5 engine state is unknown.";
    int engine = 0;
    int result = aal5State(engine);
    if (result != 0)
        return result;

    trace(TRACE_SOURCE) << "Select alternate settings.";
    // Interface 1 always gets its setting. Board 5 also sets interface 2, but only if interface 1
    // succeeded.
    result = selectAlternateSetting(1);
    if (board == 5) {
        if (result == 0)
            result = selectAlternateSetting(2);
        aal5Endpoints(rx, tx, oam);
    }
    if (result != 0)
        return result;

    // Only an uninitialised engine is initialised; a stopped engine is simply started again below.
    if (engine == eAal5NotInitialized) {
        trace(TRACE_SOURCE) << "Initialize the AAL5 engine.";
        result = initAal5(rx, tx);
        if (result != 0)
            return result;
    }
    // OAM runs at every show time, also after a line drop left the engine
    // stopped rather than uninitialised.
    if (engine != eAal5Running && propertyText("oam") == QLatin1String("enabled")) {
        trace(TRACE_SOURCE) << "Start OAM.";
        result = startOam(oam);
        if (result != 0)
            return result;
    }

    trace(TRACE_SOURCE) << "Check if AAL5 engine state is initialized or stopped.";
    result = aal5State(engine);
    if (result != 0)
        return result;
    // A running engine, or any other state, ends the set-up with success and without configuring
    // or connecting adapters.
    if (engine != eAal5Initialized && engine != eAal5Stopped)
        return 0;

    trace(TRACE_SOURCE) << "Start the AAL5 engine.";
    result = startAal5();
    if (result != 0)
        return result;

    trace(TRACE_SOURCE) << "Look for network interfaces on the bus.";
    CCvAdapterList list;
    result = m_bus.adapters(list);
    if (result != 0)
        return result;
    for (const auto& adapter : list) {
        if (adapter->isNull())
            continue;
        CV_EMIT(configure(this, adapter.get()));
        // A receiver may have reset the device; its handling has moved on.
        if (isNull() || state() != startState) {
            trace(TRACE_SOURCE) << "Device state changed while configuring the adapters, set-up stopped.";
            return 0;
        }
    }
    // Connecting is queued, so it runs from the event loop after this handling returns.
    QCoreApplication::postEvent(this, new QEvent(static_cast<QEvent::Type>(EventConnectAdapters)));
    return 0;
}

int CCvUsb::stopWan()
{
    if (isNull())
        return 0;
    CCvAdapterList list;
    int result = m_bus.adapters(list);
    if (result != 0)
        return result;
    for (const auto& adapter : list) {
        if (adapter->isNull())
            continue;
        // link starts at 1, so an adapter whose state query fails is left alone. Only a state read
        // back as 0 leads to disconnectLink.
        int link = 1;
        if (adapter->linkState(link) == 0 && link == 0)
            adapter->disconnectLink();
    }
    int engine = 0;
    result = aal5State(engine);
    if (result != 0)
        return result;
    // AAL5 is stopped only while it is running; otherwise the result is 0.
    if (engine == eAal5Running)
        return stopAal5();
    return 0;
}

void CCvUsb::connectAdapters()
{
    // Connecting needs the line: a device that left show time meanwhile
    // connects nothing and is not reported configured.
    if (isNull() || state() != eShowTime) {
        trace(TRACE_SOURCE) << "Not in show time, adapters not connected.";
        return;
    }
    CCvAdapterList list;
    if (m_bus.adapters(list) != 0)
        return;
    // Every adapter is tried, even after one has failed. configured is emitted only when all of
    // them succeed.
    bool connected = true;
    for (const auto& adapter : list) {
        if (adapter->isNull())
            continue;
        const int result = adapter->connectLink();
        if (result != 0) {
            trace(TRACE_SOURCE) << "Connecting adapter '" << adapter->interfaceName() << "' failed (" << result
                                << ").";
            connected = false;
        }
    }
    if (connected)
        CV_EMIT(configured(this));
}

// ---------------------------------------------------------------------------
// AAL5, ATM, OAM

int CCvUsb::initAal5(int rxEndpoint, int txEndpoint)
{
    if (isNull())
        return 0;
    int rxInterface = 0;
    int rxIndex = 0;
    int txInterface = 0;
    int txIndex = 0;
    // rx is translated as an IN endpoint and tx as an OUT endpoint, both under the current
    // alternate settings.
    int result = translateEndpoint(rxEndpoint, true, rxInterface, rxIndex);
    if (result != 0)
        return result;
    result = translateEndpoint(txEndpoint, false, txInterface, txIndex);
    if (result != 0)
        return result;
    return CV740_Aal5Init(deviceHandle(), rxInterface, txInterface, rxIndex, txIndex);
}

int CCvUsb::startAal5()
{
    if (isNull())
        return 0;
    return CV740_Aal5Start(deviceHandle());
}

int CCvUsb::stopAal5()
{
    if (isNull())
        return 0;
    return CV740_Aal5Stop(deviceHandle());
}

int CCvUsb::aal5State(int& engine) const
{
    // The result is 0 for a closed device; otherwise it is whatever the driver wrote, even on
    // failure.
    engine = 0;
    if (isNull())
        return 0;
    std::int32_t value = 0;
    const int result = CV740_Aal5State(deviceHandle(), &value);
    engine = value;
    return result;
}

unsigned long CCvUsb::openAal5Channel(int interfaceNumber, int endpointIndex, bool flag)
{
    return openThrough(true, interfaceNumber, endpointIndex, flag);
}

unsigned long CCvUsb::aal5ChannelHandle(int interfaceNumber, int endpointIndex) const
{
    return endpointHandle(interfaceNumber, endpointIndex);
}

int CCvUsb::aal5Info(std::uint32_t vpi, std::uint32_t vci, std::uint8_t* buffer, std::uint32_t size,
                     std::uint32_t flags)
{
    if (isNull())
        return 0;
    return CV740_Aal5Info(deviceHandle(), vpi, vci, buffer, size, flags);
}

int CCvUsb::aal5ConnectionCount(std::uint32_t& count)
{
    if (isNull())
        return 0;
    // count is unchanged when the query fails.
    std::uint32_t value = count;
    const int result = CV740_Aal5Connections(deviceHandle(), &value);
    if (result == 0)
        count = value;
    return result;
}

int CCvUsb::aal5Connections(std::uint8_t* buffer, std::uint32_t size)
{
    if (isNull())
        return 0;
    return CV740_Aal5GetConnections(deviceHandle(), buffer, size);
}

int CCvUsb::atmInfo(std::uint8_t* buffer, std::uint32_t size, bool reset)
{
    if (isNull())
        return 0;
    return CV740_AtmInfo(deviceHandle(), buffer, size, reset ? 1 : 0);
}

int CCvUsb::startOam(int endpointNumber)
{
    trace(TRACE_SOURCE) << "Start OAM entered (" << endpointNumber << ")";
    int interfaceNumber = 0;
    int endpointIndex = 0;
    // The OAM endpoint is resolved as an OUT endpoint, and the translation runs before the
    // closed-device check.
    const int result = translateEndpoint(endpointNumber, false, interfaceNumber, endpointIndex);
    if (result != 0) {
        trace(TRACE_SOURCE) << "OutEndpoint translation failed ";
        return result;
    }
    trace(TRACE_SOURCE) << "Outendpoint translated (" << interfaceNumber << "-" << endpointIndex << ")";
    if (isNull())
        return 0;
    trace(TRACE_SOURCE) << "Starting OAM : Interface = " << interfaceNumber << " - Endpoint = " << endpointIndex;
    return CV740_StartOam(deviceHandle(), interfaceNumber, endpointIndex);
}

int CCvUsb::stopOam()
{
    if (isNull())
        return 0;
    return CV740_StopOam(deviceHandle());
}

int CCvUsb::setLinkSpeed(std::uint32_t kbitPerSecond)
{
    // A closed device gives 1 here, not 0.
    if (isNull())
        return 1;
    return CV740_SetLinkSpeed(deviceHandle(), kbitPerSecond);
}

// ---------------------------------------------------------------------------
// Board and bus

int CCvUsb::boardType() const
{
    std::uint8_t descriptor[DeviceDescriptorSize];
    // The board is worked out from the device descriptor on each call and is never cached.
    if (deviceDescriptor(descriptor) != 0)
        return CBoardTable::Unknown;
    return CBoardTable::boardTypeOfDescriptor(descriptor);
}

QString CCvUsb::boardName() const
{
    return CBoardTable::boardName(boardType());
}

bool CCvUsb::busEnabled() const
{
    if (!hasInterface(CGUID::busInterface()))
        return false;
    std::uint32_t count = 0;
    // The bus counts as enabled when the device has the bus interface and a count-only child
    // enumeration succeeds.
    return CVBUS_EnumerateChilds(deviceHandle(), nullptr, &count) == 0;
}

CCvBus* CCvUsb::bus()
{
    return &m_bus;
}

// ---------------------------------------------------------------------------
// Events

bool CCvUsb::event(QEvent* e)
{
    switch (static_cast<int>(e->type())) {
    case EventHandleState:
        handleState();
        return true;
    case EventCloseAndDelete:
        closeDevice();
        // The event loop is blocked for one second between the close and the delete.
        cvtime::sleepMs(1000);
        safeDelete();
        return true;
    case EventConnectAdapters:
        connectAdapters();
        return true;
    default:
        return CDMDevice::event(e);
    }
}

// ---------------------------------------------------------------------------
// Enumeration

int CCvUsb::enumerateDevices(CCvUsbList& devices, const QStringList& productIds, const QStringList& vendorIds,
                             bool flag, const QString& host)
{
    const CGUID& guid = CGUID::modemInterface();
    const QByteArray hostName = host.toLatin1();
    // Local and remote enumeration use the same two-call protocol: a null buffer asks for the
    // count, and a real buffer receives fixed-width path texts.
    const auto enumerate = [&](char* buffer, std::uint32_t* count) {
        if (host.isEmpty())
            return DMINT_Enumerate(guid.data(), buffer, count, flag ? 1 : 0);
        return DMINT_EnumerateRemote(guid.data(), hostName.constData(), buffer, count, flag ? 1 : 0);
    };

    std::uint32_t count = 0;
    int result = enumerate(nullptr, &count);
    if (result != 0)
        return result;
    // Only the low 16 bits of the count are kept, so 70000 becomes 4464. A count of zero gives -1.
    count = static_cast<std::uint16_t>(count);
    if (count == 0)
        return -1;

    // The fill gets the capacity: a modem that appears after the count
    // cannot overflow the buffer; the list is then counted and taken again.
    std::vector<char> paths;
    std::uint32_t written = 0;
    for (int attempt = 1;; ++attempt) {
        paths.assign(static_cast<std::size_t>(count) * RAVON_TEXT_SIZE, 0);
        written = count;
        result = enumerate(paths.data(), &written);
        // Only a buffer that is too small leads to another round, with at most ListAttempts rounds
        // in all. The last round's result is kept, whatever it is.
        if ((result != RAVON_ERR_INSUFFICIENT_BUFFER && result != RAVON_ERR_MORE_DATA) || attempt == ListAttempts)
            break;
        const int recount = enumerate(nullptr, &count);
        if (recount != 0)
            return recount;
        count = static_cast<std::uint16_t>(count);
        if (count == 0)
            return -1;
    }
    if (result != 0)
        return result;
    // The written count never exceeds the capacity the fill was given.
    if (written > count)
        written = count;

    int lookup = 0;
    for (std::uint32_t i = 0; i < written; ++i) {
        const char* entry = paths.data() + static_cast<std::size_t>(i) * RAVON_TEXT_SIZE;
        const void* end = std::memchr(entry, 0, RAVON_TEXT_SIZE);
        // A path that fills its whole slot without a zero is taken at full width.
        const int n = end ? static_cast<int>(static_cast<const char*>(end) - entry) : RAVON_TEXT_SIZE;
        const QByteArray path(entry, n);

        char id[RAVON_TEXT_SIZE];
        std::memset(id, 0, sizeof id);
        std::uint32_t size = RAVON_TEXT_SIZE;
        if (host.isEmpty())
            lookup = DMINT_InterfaceToInstanceId(path.constData(), id, &size);
        else
            lookup = DMINT_InterfaceToInstanceIdRemote(path.constData(), hostName.constData(), id, &size);
        // A path that has no instance id is skipped.
        if (lookup != 0)
            continue;
        const void* idEnd = std::memchr(id, 0, sizeof id);
        const int idLength = idEnd ? static_cast<int>(static_cast<const char*>(idEnd) - id) : int(sizeof id);
        const QString instanceId = QString::fromLatin1(id, idLength);

        // A temporary device is opened only to read its descriptor, and it is closed when it goes
        // out of scope.
        CCvUsb temporary(instanceId, QString::fromLatin1(path), host);
        std::uint8_t descriptor[DeviceDescriptorSize];
        if (temporary.deviceDescriptor(descriptor) != 0)
            continue;
        // idVendor sits at offset 8 and idProduct at offset 10 of the device descriptor.
        const std::uint16_t vendor = le16(descriptor + 8);
        const std::uint16_t product = le16(descriptor + 10);
        // Product and vendor lists are paired by position, and extra entries in the longer list
        // are ignored. IDs are read as hexadecimal, so "1f4" matches 0x01f4.
        const int pairs = qMin(productIds.size(), vendorIds.size());
        for (int p = 0; p < pairs; ++p) {
            bool productOk = false;
            bool vendorOk = false;
            const uint wantProduct = productIds.at(p).toUInt(&productOk, 16);
            const uint wantVendor = vendorIds.at(p).toUInt(&vendorOk, 16);
            if (productOk && vendorOk && wantProduct == product && wantVendor == vendor) {
                // The kept device is a copy, which opens its own handle.
                devices.emplace_back(new CCvUsb(temporary));
                break;
            }
        }
    }
    // The result is the last path's instance-id lookup result.
    return lookup;
}
