/*
 * Names a device setup class by asking the device library for the description of its class GUID,
 * locally or on the host when one is set. The GUID must be assigned before description() runs,
 * since that call reads it.
 */
#include "service/device/cdmdeviceclass.h"

#include "platform/ravonlib/ravonlib.h"
#include "sources/qt/lib/kernel/trace.h"

#include <cstring>

static const char* const TRACE_SOURCE = "DM Device class";

CDMDeviceClass::CDMDeviceClass(const CGUID& classGuid)
    : CPropertyObject(nullptr, nullptr)
{
    m_guid.assign(classGuid);
    setObjectName(description());
}

CDMDeviceClass::~CDMDeviceClass() = default;

QString CDMDeviceClass::description() const
{
    char buffer[RAVON_TEXT_SIZE];
    buffer[0] = 0;
    std::uint32_t size = RAVON_TEXT_SIZE;
    std::int32_t result;
    if (m_host.isEmpty())
        result = DMDC_GetDescription(m_guid.data(), buffer, &size);
    else
        result = DMDC_GetDescriptionRemote(m_guid.data(), m_host.toLatin1().constData(), buffer, &size);
    QString text;
    if (result == 0) {
        // The text is cut at its first zero byte, so an unterminated reply stops at
        // RAVON_TEXT_SIZE characters.
        const void* end = std::memchr(buffer, 0, sizeof buffer);
        const int n = end ? static_cast<int>(static_cast<const char*>(end) - buffer) : int(sizeof buffer);
        text = QString::fromLatin1(buffer, n);
    }
    trace(TRACE_SOURCE) << "DMDC_Description = " << text;
    return text;
}
