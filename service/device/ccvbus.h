#pragma once

#include "service/device/ccvadapter.h"
#include "service/device/cdmdevice.h"

#include <QString>

#include <cstdint>

// The bus of network children that the modem's driver exposes. It belongs to
// one modem (its parent object) and uses the modem's driver handle for every
// call; it has no instance id of its own.
class CCvBus : public CDMDevice
{
    Q_OBJECT
public:
    CCvBus(CDMDevice* parentDevice, const char* name);
    ~CCvBus() override;

    // No parent device, or the parent has no bus interface.
    bool isNull() const override;
    // Each of these returns 1 without a call when the bus is null.
    virtual int addChild(const QString& hardwareId, const QString& name, std::uint32_t& childId);
    virtual int removeChild(std::uint32_t childId);
    virtual int ejectChild(std::uint32_t childId);
    // Empties the list, then fills it with one adapter per child of type 0 to
    // 3, in the driver's order (other types are skipped). A null bus returns
    // 0 with the list empty.
    virtual int adapters(CCvAdapterList& list);
    // The child at that list position; on failure the texts are left.
    virtual int childData(int index, QString& hardwareId, QString& name, QString& tag, int& type);
    // A new adapter for the first child of that interface name, or null. The
    // caller owns it.
    virtual CCvAdapter* findAdapter(const QString& name);
    // A new adapter for the child at that position, or null (failure or a
    // type other than 0 to 3). The caller owns it.
    virtual CCvAdapter* adapterAt(int index);

    CDMDevice* device() const;

private:
    std::uint32_t handle() const;
};
