#pragma once

#include "sources/qt/lib/kernel/cpropertyobject.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class CCvAdapter;

// A list that owns its adapters (they die with it or when it is cleared).
typedef std::vector<std::unique_ptr<CCvAdapter>> CCvAdapterList;

// A network adapter on the modem driver's bus, as a snapshot of the driver's
// data: every operation goes to the driver by the adapter's tag. This base
// class is an adapter whose driver is not installed or not started (type 0):
// it supports no ATM or link operation.
class CCvAdapter : public CPropertyObject
{
    Q_OBJECT
public:
    enum AdapterType { NotStarted = 0, Ethernet = 1, PPPoA = 2, PPPoE = 3 };
    static constexpr int AtmDestinationSize = 32;

    CCvAdapter(const QString& tag, const QString& name, const QString& hardwareId);
    ~CCvAdapter() override;

    // A new adapter object of that type (0 to 3) with these texts; null for
    // another type. The caller owns it.
    static CCvAdapter* create(int type, const QString& tag, const QString& name,
                              const QString& hardwareId);

    // The tag is empty.
    virtual bool isNull() const;
    // ATM settings: destination (an ATM interface name), VPI, VCI,
    // encapsulation (0 none, 1 LLC/SNAP, 2 VC-MUX), FCS (0 off, 1 on, 2 auto).
    virtual int setAtmConfig(const QString& destination, int vpi, int vci, int encapsulation, int fcs);
    // VPI and VCI go in with the caller's values; on failure the outputs stay.
    virtual int atmConfig(QString& destination, int& vpi, int& vci, int& encapsulation, int& fcs);
    // 0 connected, anything else not connected (callers preset 1).
    virtual int linkState(int& state);
    virtual int connectLink();
    virtual int disconnectLink();
    virtual int adapterType() const;
    virtual QString tag() const;
    virtual QString interfaceName() const;
    virtual QString hardwareId() const;
    // PPPoE counter block (44 bytes) and information block (2304 bytes).
    virtual int pppoeCounters(std::uint8_t* buffer, std::uint32_t size);
    virtual int pppoeInfo(std::uint8_t* buffer, std::uint32_t size);

protected:
    // The ATM and link operations of a started adapter (Ethernet, PPPoA, PPPoE).
    int driverSetAtmConfig(const QString& destination, int vpi, int vci, int encapsulation, int fcs);
    int driverAtmConfig(QString& destination, int& vpi, int& vci, int& encapsulation, int& fcs);
    int driverLinkState(int& state);
    int driverConnectLink();
    int driverDisconnectLink();

private:
    QString m_tag;
    QString m_name;
    QString m_hardwareId;
};
