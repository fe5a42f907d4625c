/*
 * Each ATM configuration and link operation of the PPP over ATM adapter passes its arguments
 * unchanged to the matching driver call and returns that call's result. adapterType reports the
 * PPPoA kind, with no state held here.
 */
#include "service/device/ccvpppoa.h"

CCvPPPoA::CCvPPPoA(const QString& tag, const QString& name, const QString& hardwareId)
    : CCvAdapter(tag, name, hardwareId)
{
}

CCvPPPoA::~CCvPPPoA() = default;

int CCvPPPoA::setAtmConfig(const QString& destination, int vpi, int vci, int encapsulation, int fcs)
{
    return driverSetAtmConfig(destination, vpi, vci, encapsulation, fcs);
}

int CCvPPPoA::atmConfig(QString& destination, int& vpi, int& vci, int& encapsulation, int& fcs)
{
    return driverAtmConfig(destination, vpi, vci, encapsulation, fcs);
}

int CCvPPPoA::linkState(int& state)
{
    return driverLinkState(state);
}

int CCvPPPoA::connectLink()
{
    return driverConnectLink();
}

int CCvPPPoA::disconnectLink()
{
    return driverDisconnectLink();
}

int CCvPPPoA::adapterType() const
{
    return PPPoA;
}
