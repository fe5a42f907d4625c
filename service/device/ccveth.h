/*
 * Declares the Ethernet adapter, built from tag, interface name and hardware id, which overrides
 * the base adapter's ATM configuration, link state, connect and disconnect calls and names its own
 * adapter type.
 */
#pragma once

#include "service/device/ccvadapter.h"

// A started Ethernet over ATM (type 1) adapter on the modem's bus.
class CCvEth : public CCvAdapter
{
    Q_OBJECT
public:
    CCvEth(const QString& tag, const QString& name, const QString& hardwareId);
    ~CCvEth() override;

    int setAtmConfig(const QString& destination, int vpi, int vci, int encapsulation, int fcs) override;
    int atmConfig(QString& destination, int& vpi, int& vci, int& encapsulation, int& fcs) override;
    int linkState(int& state) override;
    int connectLink() override;
    int disconnectLink() override;
    int adapterType() const override;
};
