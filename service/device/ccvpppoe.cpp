/*
 * Forwards the PPP over Ethernet adapter's ATM and link operations unchanged to the driver calls.
 * Its PPPoE counters and information are read from the library by passing the adapter's tag as
 * Latin-1 text.
 */
#include "service/device/ccvpppoe.h"

#include "platform/ravonlib/ravonlib.h"

CCvPPPoE::CCvPPPoE(const QString& tag, const QString& name, const QString& hardwareId)
    : CCvAdapter(tag, name, hardwareId)
{
}

CCvPPPoE::~CCvPPPoE() = default;

int CCvPPPoE::setAtmConfig(const QString& destination, int vpi, int vci, int encapsulation, int fcs)
{
    return driverSetAtmConfig(destination, vpi, vci, encapsulation, fcs);
}

int CCvPPPoE::atmConfig(QString& destination, int& vpi, int& vci, int& encapsulation, int& fcs)
{
    return driverAtmConfig(destination, vpi, vci, encapsulation, fcs);
}

int CCvPPPoE::linkState(int& state)
{
    return driverLinkState(state);
}

int CCvPPPoE::connectLink()
{
    return driverConnectLink();
}

int CCvPPPoE::disconnectLink()
{
    return driverDisconnectLink();
}

int CCvPPPoE::adapterType() const
{
    return PPPoE;
}

int CCvPPPoE::pppoeCounters(std::uint8_t* buffer, std::uint32_t size)
{
    // Without a tag there is nothing to name in the query: 1 is returned and the library is not
    // called.
    if (tag().isEmpty())
        return 1;
    return CVPPPOE_getCounters(tag().toLatin1().constData(), buffer, size);
}

int CCvPPPoE::pppoeInfo(std::uint8_t* buffer, std::uint32_t size)
{
    // Same rule as the counters: an empty tag gives 1 without a library call.
    if (tag().isEmpty())
        return 1;
    return CVPPPOE_getInfo(tag().toLatin1().constData(), buffer, size);
}
