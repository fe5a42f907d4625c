/*
 * Wraps one device-manager node, known by its instance id and an optional remote host, over the
 * device library's calls. Each query picks the local or the "Remote" form of a call by whether the
 * host is empty. All text getters share textOf, which indexes two parallel getter tables by
 * TextKind. isNull rests on the combined status query, and most operations return "null" text or
 * -1 when it is true.
 */
#include "service/device/cdmdevice.h"

#include "platform/ravonlib/ravonlib.h"
#include "service/device/cguid.h"

#include <cstring>

namespace {

const char* const NullText = "null";

// An 8-bit text of at most size bytes, ending at its first zero byte.
QString textOfBuffer(const char* buffer, std::size_t size)
{
    // The scan is bounded by size, so a buffer filled without a closing zero still yields at most
    // size characters; "abc" followed by a zero gives n = 3.
    const void* end = std::memchr(buffer, 0, size);
    const std::size_t n = end ? static_cast<std::size_t>(static_cast<const char*>(end) - buffer) : size;
    return QString::fromLatin1(buffer, static_cast<int>(n));
}

typedef std::int32_t (*LocalGetter)(const char*, char*, std::uint32_t*);
// The remote form takes the host between the instance id and the output buffer.
typedef std::int32_t (*RemoteGetter)(const char*, const char*, char*, std::uint32_t*);

} // namespace

CDMDevice::CDMDevice()
    : CPropertyObject(nullptr, NullText)
{
}

CDMDevice::CDMDevice(QObject* parent, const char* name)
    : CPropertyObject(parent, name)
{
}

// m_deviceHandle is not copied and stays 0 in the copy.
CDMDevice::CDMDevice(const CDMDevice& other)
    : CPropertyObject(other)
    , m_instanceId(other.m_instanceId)
    , m_host(other.m_host)
    , m_type(other.m_type)
{
    setObjectName(other.objectName());
}

CDMDevice::CDMDevice(const QString& instanceId)
    : CPropertyObject(nullptr, nullptr)
    , m_instanceId(instanceId)
{
    // With an empty id isNull is true, both texts come back as "null", and the object is named
    // "null".
    nameAfterDevice();
}

CDMDevice::CDMDevice(const QString& instanceId, const QString& host)
    : CPropertyObject(nullptr, nullptr)
    , m_instanceId(instanceId)
    , m_host(host)
{
    nameAfterDevice();
}

CDMDevice::~CDMDevice() = default;

void CDMDevice::nameAfterDevice()
{
    QString name = friendlyName();
    if (name.isEmpty())
        name = description();
    setObjectName(name);
}

CPropertyObject* CDMDevice::clone() const
{
    return new CDMDevice(*this);
}

bool CDMDevice::isNull() const
{
    // The empty-id test comes first, so no status query is made for an id that was never set.
    return m_instanceId.isEmpty() || status() == -1;
}

QString CDMDevice::textOf(TextKind kind) const
{
    if (isNull())
        return QString::fromLatin1(NullText);
    // kind indexes both tables directly, so each must list its getters in TextKind order.
    static const LocalGetter local[] = {
        DMDEV_GetDeviceDescription, DMDEV_GetFriendlyName, DMDEV_GetClassGUID,
        DMDEV_GetHardwareID, DMDEV_GetDriverKey, DMDEV_GetServiceName
    };
    static const RemoteGetter remote[] = {
        DMDEV_GetDeviceDescriptionRemote, DMDEV_GetFriendlyNameRemote, DMDEV_GetClassGUIDRemote,
        DMDEV_GetHardwareIDRemote, DMDEV_GetDriverKeyRemote, DMDEV_GetServiceNameRemote
    };
    char buffer[RAVON_TEXT_SIZE];
    buffer[0] = 0;
    std::uint32_t size = RAVON_TEXT_SIZE;
    // constData points into this array, so it must outlive the call; the host's temporary array
    // lives to the end of the full expression.
    const QByteArray id = m_instanceId.toLatin1();
    std::int32_t result;
    if (m_host.isEmpty())
        result = local[kind](id.constData(), buffer, &size);
    else
        result = remote[kind](id.constData(), m_host.toLatin1().constData(), buffer, &size);
    // A failing call gives "" rather than "null", so callers can tell a failed query on a present
    // device from a null device.
    if (result != 0)
        return QString();
    return textOfBuffer(buffer, sizeof buffer);
}

QString CDMDevice::description() const { return textOf(TextDescription); }
QString CDMDevice::friendlyName() const { return textOf(TextFriendlyName); }
QString CDMDevice::classGuid() const { return textOf(TextClassGuid); }
QString CDMDevice::hardwareId() const { return textOf(TextHardwareId); }
QString CDMDevice::driverKey() const { return textOf(TextDriverKey); }
QString CDMDevice::serviceName() const { return textOf(TextServiceName); }

QString CDMDevice::problemDescription() const
{
    if (isNull())
        return QString::fromLatin1(NullText);
    char buffer[RAVON_PROBLEM_TEXT_SIZE];
    buffer[0] = 0;
    if (DMDEV_ProblemCodeToString(problem(), buffer) != 0)
        return QString();
    return textOfBuffer(buffer, sizeof buffer);
}

int CDMDevice::setFriendlyName(const QString& name)
{
    if (isNull())
        return -1;
    const QByteArray id = m_instanceId.toLatin1();
    const QByteArray text = name.toLatin1();
    if (m_host.isEmpty())
        return DMDEV_SetFriendlyName(id.constData(), text.constData());
    return DMDEV_SetFriendlyNameRemote(id.constData(), m_host.toLatin1().constData(), text.constData());
}

void CDMDevice::statusAndProblem(int* status, int* problem) const
{
    // The library's result is ignored, so a value the call leaves unwritten reads as -1, which
    // isNull treats as a failed query.
    std::int32_t s = -1;
    std::int32_t p = -1;
    const QByteArray id = m_instanceId.toLatin1();
    if (m_host.isEmpty())
        DMDEV_GetStatus(id.constData(), &s, &p);
    else
        DMDEV_GetStatusRemote(id.constData(), m_host.toLatin1().constData(), &s, &p);
    *status = s;
    *problem = p;
}

// Each of status and problem makes its own full query, so reading both costs two library calls.
int CDMDevice::status() const
{
    int s;
    int p;
    statusAndProblem(&s, &p);
    return s;
}

int CDMDevice::problem() const
{
    int s;
    int p;
    statusAndProblem(&s, &p);
    return p;
}

// There is no isNull check; only the library's result decides the return value.
bool CDMDevice::setEnabled(bool enabled)
{
    const QByteArray id = m_instanceId.toLatin1();
    std::int32_t result;
    if (m_host.isEmpty())
        result = enabled ? DMDEV_Enable(id.constData()) : DMDEV_Disable(id.constData());
    else if (enabled)
        result = DMDEV_EnableRemote(id.constData(), m_host.toLatin1().constData());
    else
        result = DMDEV_DisableRemote(id.constData(), m_host.toLatin1().constData());
    return result == 0;
}

std::int32_t CDMDevice::interfaceLookup(const CGUID& interfaceGuid, char* path) const
{
    std::uint32_t size = RAVON_TEXT_SIZE;
    const QByteArray id = m_instanceId.toLatin1();
    if (m_host.isEmpty())
        return DMDEV_InstanceIdToInterface(id.constData(), interfaceGuid.data(), path, &size);
    return DMDEV_InstanceIdToInterfaceRemote(id.constData(), m_host.toLatin1().constData(), interfaceGuid.data(),
                                             path, &size);
}

bool CDMDevice::hasInterface(const CGUID& interfaceGuid) const
{
    char path[RAVON_TEXT_SIZE];
    return interfaceLookup(interfaceGuid, path) == 0;
}

QString CDMDevice::interfacePath(const CGUID& interfaceGuid) const
{
    char path[RAVON_TEXT_SIZE];
    path[0] = 0;
    if (interfaceLookup(interfaceGuid, path) != 0)
        return QString();
    return textOfBuffer(path, sizeof path);
}

void CDMDevice::setType(int type)
{
    // setType(2) on a null device stores 0, so TYPE reads eUnknown.
    m_type = isNull() ? 0 : type;
}
