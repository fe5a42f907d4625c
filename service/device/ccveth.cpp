/*
 * Implements the Ethernet adapter: each ATM configuration, link-state, connect and disconnect call
 * goes unchanged to the matching driver helper of the base adapter, and the helper's return code
 * is passed back as is, with no checks of its own.
 */
#include "service/device/ccveth.h"

CCvEth::CCvEth(const QString& tag, const QString& name, const QString& hardwareId)
    : CCvAdapter(tag, name, hardwareId)
{
}

CCvEth::~CCvEth() = default;

int CCvEth::setAtmConfig(const QString& destination, int vpi, int vci, int encapsulation, int fcs)
{
    return driverSetAtmConfig(destination, vpi, vci, encapsulation, fcs);
}

int CCvEth::atmConfig(QString& destination, int& vpi, int& vci, int& encapsulation, int& fcs)
{
    return driverAtmConfig(destination, vpi, vci, encapsulation, fcs);
}

int CCvEth::linkState(int& state)
{
    return driverLinkState(state);
}

int CCvEth::connectLink()
{
    return driverConnectLink();
}

int CCvEth::disconnectLink()
{
    return driverDisconnectLink();
}

int CCvEth::adapterType() const
{
    return Ethernet;
}
