/*
 * Reads the text length and the 8-bit text out of one trace record, never past the bytes received.
 */
#include "service/device/cmodemtracerecord.h"

int CModemTraceRecord::announcedLength(const std::uint8_t* data, std::uint32_t length)
{
    if (!data || length < std::uint32_t(HeaderSize))
        return 0;
    // For example, byte 4 = 0x10 with bit 7 of byte 5 set gives 16 + 256 = 272; the other bits of
    // byte 5 are ignored.
    int n = data[OffLength];
    if (data[OffLengthHigh] & 0x80)
        n += 256;
    return n;
}

QString CModemTraceRecord::text(const std::uint8_t* data, std::uint32_t length)
{
    if (!data || length < std::uint32_t(HeaderSize))
        return QString();
    std::uint32_t n = static_cast<std::uint32_t>(announcedLength(data, length));
    const std::uint32_t received = length - HeaderSize;
    // A 100-byte transfer holds 94 text bytes, so an announced 272 is cut to 94.
    if (n > received)
        n = received;
    return QString::fromLatin1(reinterpret_cast<const char*>(data + OffText), static_cast<int>(n));
}
