#pragma once

#include "service/device/ccvadapter.h"

// A started PPP over Ethernet adapter (type 3) on the modem's bus; besides
// the ATM and link operations it has PPPoE counters and information.
class CCvPPPoE : public CCvAdapter
{
    Q_OBJECT
public:
    CCvPPPoE(const QString& tag, const QString& name, const QString& hardwareId);
    ~CCvPPPoE() override;

    int setAtmConfig(const QString& destination, int vpi, int vci, int encapsulation, int fcs) override;
    int atmConfig(QString& destination, int& vpi, int& vci, int& encapsulation, int& fcs) override;
    int linkState(int& state) override;
    int connectLink() override;
    int disconnectLink() override;
    int adapterType() const override;
    int pppoeCounters(std::uint8_t* buffer, std::uint32_t size) override;
    int pppoeInfo(std::uint8_t* buffer, std::uint32_t size) override;
};
