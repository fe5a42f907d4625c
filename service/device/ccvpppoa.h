/*
 * Declares the PPP over ATM adapter as a CCvAdapter that overrides the ATM configuration, link
 * state, connect, disconnect and adapter type operations and adds no state of its own.
 */
#pragma once

#include "service/device/ccvadapter.h"

// A started PPP over ATM (type 2) adapter on the modem's bus.
class CCvPPPoA : public CCvAdapter
{
    Q_OBJECT
public:
    CCvPPPoA(const QString& tag, const QString& name, const QString& hardwareId);
    ~CCvPPPoA() override;

    int setAtmConfig(const QString& destination, int vpi, int vci, int encapsulation, int fcs) override;
    int atmConfig(QString& destination, int& vpi, int& vci, int& encapsulation, int& fcs) override;
    int linkState(int& state) override;
    int connectLink() override;
    int disconnectLink() override;
    int adapterType() const override;
};
