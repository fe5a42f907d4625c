/*
 * Creates adapter objects by driver type and supplies the base behaviour, in which every ATM and
 * link operation fails with 1. The protected driver helpers pass the tag as Latin-1 to the driver
 * library for the started subclasses. Each helper returns 1 without calling the driver when the
 * tag is empty, and otherwise returns the driver's own result.
 */
#include "service/device/ccvadapter.h"

#include "platform/ravonlib/ravonlib.h"
#include "service/device/ccveth.h"
#include "service/device/ccvpppoa.h"
#include "service/device/ccvpppoe.h"

#include <cstring>

CCvAdapter::CCvAdapter(const QString& tag, const QString& name, const QString& hardwareId)
    : CPropertyObject(nullptr, nullptr)
    , m_tag(tag)
    , m_name(name)
    , m_hardwareId(hardwareId)
{
}

CCvAdapter::~CCvAdapter() = default;

CCvAdapter* CCvAdapter::create(int type, const QString& tag, const QString& name,
                               const QString& hardwareId)
{
    switch (type) {
    case NotStarted: return new CCvAdapter(tag, name, hardwareId);
    case Ethernet: return new CCvEth(tag, name, hardwareId);
    case PPPoA: return new CCvPPPoA(tag, name, hardwareId);
    case PPPoE: return new CCvPPPoE(tag, name, hardwareId);
    // Any type outside 0 to 3 gives null, which the caller must check before use.
    default: return nullptr;
    }
}

bool CCvAdapter::isNull() const
{
    return m_tag.isEmpty();
}

// The base adapter's driver is not running: no ATM or link operation.
int CCvAdapter::setAtmConfig(const QString&, int, int, int, int) { return 1; }
int CCvAdapter::atmConfig(QString&, int&, int&, int&, int&) { return 1; }
int CCvAdapter::linkState(int&) { return 1; }
int CCvAdapter::connectLink() { return 1; }
int CCvAdapter::disconnectLink() { return 1; }
int CCvAdapter::adapterType() const { return NotStarted; }
QString CCvAdapter::tag() const { return m_tag; }
QString CCvAdapter::interfaceName() const { return m_name; }
QString CCvAdapter::hardwareId() const { return m_hardwareId; }
// Both return 0 without touching the buffer.
int CCvAdapter::pppoeCounters(std::uint8_t*, std::uint32_t) { return 0; }
int CCvAdapter::pppoeInfo(std::uint8_t*, std::uint32_t) { return 0; }

int CCvAdapter::driverSetAtmConfig(const QString& destination, int vpi, int vci, int encapsulation, int fcs)
{
    if (m_tag.isEmpty())
        return 1;
    return CVETH_Config(m_tag.toLatin1().constData(), destination.toLatin1().constData(), vpi, vci,
                        encapsulation, fcs);
}

int CCvAdapter::driverAtmConfig(QString& destination, int& vpi, int& vci, int& encapsulation, int& fcs)
{
    if (m_tag.isEmpty())
        return 1;
    char buffer[AtmDestinationSize];
    std::memset(buffer, 0, sizeof buffer);
    // VPI and VCI go in with the caller's values, the encapsulation and FCS as 0.
    std::int32_t v = vpi;
    std::int32_t c = vci;
    std::int32_t e = 0;
    std::int32_t f = 0;
    const std::int32_t result = CVETH_getConfig(m_tag.toLatin1().constData(), buffer, &v, &c, &e, &f);
    // On failure nothing is written back to the outputs.
    if (result != 0)
        return result;
    // The driver's text may fill all 32 bytes without a terminator; in that case all 32 bytes are
    // taken.
    const void* end = std::memchr(buffer, 0, sizeof buffer);
    const int n = end ? static_cast<int>(static_cast<const char*>(end) - buffer) : int(sizeof buffer);
    destination = QString::fromLatin1(buffer, n);
    vpi = v;
    vci = c;
    encapsulation = e;
    fcs = f;
    return 0;
}

int CCvAdapter::driverLinkState(int& state)
{
    if (m_tag.isEmpty())
        return 1;
    // state goes in with the caller's value and comes back with whatever the driver left in it,
    // even when the result is nonzero.
    std::int32_t s = state;
    const std::int32_t result = CVETH_getLinkState(m_tag.toLatin1().constData(), &s);
    state = s;
    return result;
}

int CCvAdapter::driverConnectLink()
{
    if (m_tag.isEmpty())
        return 1;
    return CVETH_Connect(m_tag.toLatin1().constData());
}

int CCvAdapter::driverDisconnectLink()
{
    if (m_tag.isEmpty())
        return 1;
    return CVETH_Disconnect(m_tag.toLatin1().constData());
}
