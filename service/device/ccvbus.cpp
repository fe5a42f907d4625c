/*
 * Wraps the driver's child-device calls for the bus that belongs to a parent modem device. Every
 * call uses the parent's driver handle and is first guarded by isNull, which needs a parent device
 * that has the bus interface. adapters lists the children in two calls: one to count them and one
 * to fill a buffer of that capacity, with a recount and retry when a child appears in between.
 * Each fixed-size record is then parsed and turned into an adapter. findAdapter and adapterAt
 * build fresh adapters, the first from the full listing and the second from a single child's data.
 */
#include "service/device/ccvbus.h"

#include "platform/ravonlib/ravonlib.h"
#include "service/device/cguid.h"
#include "service/device/cvbus_child.h"

#include <cstring>

namespace {

// Times the two-call listing is tried again when a child appears between
// the count and the fill.
const int ListAttempts = 3;

} // namespace

CCvBus::CCvBus(CDMDevice* parentDevice, const char* name)
    : CDMDevice(parentDevice, name)
{
}

CCvBus::~CCvBus() = default;

CDMDevice* CCvBus::device() const
{
    // qobject_cast gives null when there is no parent or the parent is not a CDMDevice; handle()
    // then yields 0 and isNull() reports true.
    return qobject_cast<CDMDevice*>(parent());
}

std::uint32_t CCvBus::handle() const
{
    CDMDevice* d = device();
    // Callers check isNull() first, so the 0 returned without a parent never reaches the driver.
    return d ? d->deviceHandle() : 0;
}

bool CCvBus::isNull() const
{
    CDMDevice* d = device();
    // Both conditions lead to the same result: every bus method returns early without calling the
    // driver.
    return !d || !d->hasInterface(CGUID::busInterface());
}

int CCvBus::addChild(const QString& hardwareId, const QString& name, std::uint32_t& childId)
{
    if (isNull())
        return 1;
    // The id is seeded from the caller's value and written back only when the driver returns 0, so
    // a failed add leaves the caller's childId as it was.
    std::uint32_t id = childId;
    // The names go to the driver as Latin-1 bytes; the temporary QByteArrays live until the end of
    // this full expression, so the pointers stay valid for the call.
    const std::int32_t result = CVBUS_AddChildDevice(handle(), hardwareId.toLatin1().constData(),
                                                     name.toLatin1().constData(), &id);
    if (result == 0)
        childId = id;
    return result;
}

int CCvBus::removeChild(std::uint32_t childId)
{
    if (isNull())
        return 1;
    return CVBUS_RemoveChildDevice(handle(), childId);
}

int CCvBus::ejectChild(std::uint32_t childId)
{
    if (isNull())
        return 1;
    return CVBUS_EjectChildDevice(handle(), childId);
}

int CCvBus::adapters(CCvAdapterList& list)
{
    // Cleared before any early return, so the caller always gets either an empty list or this
    // call's children, never entries left from before.
    list.clear();
    if (isNull())
        return 0;
    const std::uint32_t device = handle();
    std::uint32_t count = 0;
    // A null buffer asks the driver only for the number of children.
    std::int32_t result = CVBUS_EnumerateChilds(device, nullptr, &count);
    if (result != 0)
        return result;
    if (count == 0)
        return 0;

    // The fill call gets the capacity, so a child that appears after the
    // count cannot overflow the buffer; the listing is then counted and
    // taken again.
    std::vector<std::uint8_t> buffer;
    std::uint32_t written = 0;
    // Trace: the count is 2, so the buffer holds 2 records; a third child appears and the fill
    // reports a short buffer; the recount gives 3 and the next pass sizes the buffer for 3. After
    // the third attempt, whatever the fill returned is kept.
    for (int attempt = 1;; ++attempt) {
        // assign re-zeroes the whole buffer on every pass, so records the driver does not write
        // read as zeros.
        buffer.assign(static_cast<std::size_t>(count) * CVBUS_CHILD::Size, 0);
        // The capacity goes in as a number of records, matching the buffer of count times
        // CVBUS_CHILD::Size bytes.
        written = count;
        result = CVBUS_EnumerateChilds(device, buffer.data(), &written);
        if ((result != RAVON_ERR_INSUFFICIENT_BUFFER && result != RAVON_ERR_MORE_DATA) || attempt == ListAttempts)
            break;
        // If the recount fails, its error is returned with the list still empty; a recount of 0
        // means every child went away.
        const std::int32_t recount = CVBUS_EnumerateChilds(device, nullptr, &count);
        if (recount != 0)
            return recount;
        if (count == 0)
            return 0;
    }
    // This also covers a short-buffer result left after the last attempt.
    if (result != 0)
        return result;
    // The reported count is clamped to the capacity, so the parsing loop never reads past the
    // buffer.
    if (written > count)
        written = count;

    for (std::uint32_t i = 0; i < written; ++i) {
        // Record i starts at byte i times CVBUS_CHILD::Size in the flat buffer.
        const CVBUS_CHILD child(buffer.data() + static_cast<std::size_t>(i) * CVBUS_CHILD::Size);
        CCvAdapter* adapter = CCvAdapter::create(child.type(), child.tag(), child.name(), child.hardwareId());
        // create gives null for types it does not build; such children are skipped, so the list
        // can be shorter than written.
        if (adapter)
            list.emplace_back(adapter);
    }
    return result;
}

int CCvBus::childData(int index, QString& hardwareId, QString& name, QString& tag, int& type)
{
    // A bus without a modem or bus interface has no children to read.
    if (isNull())
        return 1;
    // A negative index would turn into a huge unsigned position, so it is rejected before the
    // driver is called.
    if (index < 0)
        return RAVON_ERR_NOT_FOUND;
    // Zeroed buffers of the record's field sizes receive the texts; the driver writes into them
    // directly.
    std::vector<char> hwid(CVBUS_CHILD::HardwareIdSize, 0);
    std::vector<char> childName(CVBUS_CHILD::NameSize, 0);
    std::vector<char> childTag(CVBUS_CHILD::TagSize, 0);
    // The type is seeded from the caller's value and handed back only on success.
    std::int32_t t = type;
    const std::int32_t result = CVBUS_GetChildData(handle(), static_cast<std::uint32_t>(index), hwid.data(),
                                                   childName.data(), childTag.data(), &t);
    if (result != 0)
        return result;
    // Each field is converted within its own buffer size, so a text without a terminator still
    // stays in bounds.
    const auto text = [](const std::vector<char>& field) {
        return CVBUS_CHILD::text(reinterpret_cast<const std::uint8_t*>(field.data()),
                                 static_cast<int>(field.size()));
    };
    hardwareId = text(hwid);
    name = text(childName);
    tag = text(childTag);
    type = t;
    return 0;
}

CCvAdapter* CCvBus::findAdapter(const QString& name)
{
    CCvAdapterList list;
    // A null bus also ends here as null, because adapters returns 0 with an empty list and the
    // loop finds nothing.
    if (adapters(list) != 0)
        return nullptr;
    for (const auto& adapter : list) {
        // The comparison is exact and case-sensitive. The match is copied field by field into a
        // new adapter, so the returned object does not depend on the local list.
        if (adapter->interfaceName() == name)
            return CCvAdapter::create(adapter->adapterType(), adapter->tag(), adapter->interfaceName(),
                                      adapter->hardwareId());
    }
    return nullptr;
}

CCvAdapter* CCvBus::adapterAt(int index)
{
    QString hardwareId;
    QString name;
    QString tag;
    int type = 0;
    // A null bus, a negative index or a driver error all give null here.
    if (childData(index, hardwareId, name, tag, type) != 0)
        return nullptr;
    return CCvAdapter::create(type, tag, name, hardwareId);
}
