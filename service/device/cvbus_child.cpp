/*
 * Decodes the texts and the type of one bus child record where it lies, without copying the
 * record.
 */
#include "service/device/cvbus_child.h"

#include <cstring>

QString CVBUS_CHILD::text(const std::uint8_t* field, int size)
{
    const char* p = reinterpret_cast<const char*>(field);
    // The search stops after size bytes, so a field with no zero byte yields all of its bytes and
    // no read goes past the field.
    const void* end = std::memchr(p, 0, static_cast<std::size_t>(size));
    const int n = end ? static_cast<int>(static_cast<const char*>(end) - p) : size;
    return QString::fromLatin1(p, n);
}

QString CVBUS_CHILD::hardwareId() const
{
    return text(m_record + OffHardwareId, HardwareIdSize);
}

QString CVBUS_CHILD::name() const
{
    return text(m_record + OffName, NameSize);
}

QString CVBUS_CHILD::tag() const
{
    return text(m_record + OffTag, TagSize);
}

std::int32_t CVBUS_CHILD::type() const
{
    const std::uint8_t* p = m_record + OffType;
    // Built little-endian byte by byte, then taken as signed: bytes FF FF FF FF give -1.
    return static_cast<std::int32_t>(std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8)
                                     | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24));
}
