#pragma once

#include <QString>

#include <cstdint>

// A record of the modem's trace endpoint: bytes 0 to 3 not interpreted,
// byte 4 the low 8 bits of the text length, bit 7 of byte 5 adds 256, then
// the 8-bit text from byte 6 on.
class CModemTraceRecord
{
public:
    static constexpr int HeaderSize = 6;
    static constexpr int OffLength = 4;
    static constexpr int OffLengthHigh = 5;
    static constexpr int OffText = 6;

    // The text length the record announces (0 for fewer than 6 bytes).
    static int announcedLength(const std::uint8_t* data, std::uint32_t length);
    // The text, limited to the bytes received; "" for fewer than 6 bytes.
    static QString text(const std::uint8_t* data, std::uint32_t length);
    // Whether the transfer holds a record header at all.
    static bool isRecord(std::uint32_t length) { return length >= HeaderSize; }
};
