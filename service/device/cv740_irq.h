#pragma once

#include <QMetaType>

#include <array>
#include <cstdint>

// The 16-byte interrupt record a modem signals: four 32-bit words, read and
// written little-endian. Carried by value in CCvUsb::IRQReceived.
class CV740_IRQ
{
public:
    static constexpr int Size = 16;
    static constexpr int Words = 4;

    // Byte meanings the system core interprets.
    static constexpr int OffFlags = 0;        // 0xFF: board 5 code swap; bit 1: board 4 code swap
    static constexpr int OffSwapPage = 2;     // page of a board-5 code swap request
    static constexpr int OffMessage = 3;      // 0x71: board-5 modem ready
    static constexpr int OffSwapMark = 4;     // bit 0: second mark of a board-4 code swap
    static constexpr int OffSwapWord = 8;     // top bit: third mark; low 31 bits: page

    CV740_IRQ();
    // Up to 16 bytes of a transfer; a shorter one is zero-padded, a longer
    // one cut.
    static CV740_IRQ fromData(const std::uint8_t* data, std::uint32_t length);

    const std::uint8_t* data() const { return m_bytes.data(); }
    std::uint8_t byte(int i) const { return (i >= 0 && i < Size) ? m_bytes[static_cast<std::size_t>(i)] : 0; }
    // Word 0..3, little-endian (0 outside).
    std::uint32_t word(int i) const;
    void setByte(int i, std::uint8_t value);
    void setWord(int i, std::uint32_t value);

    bool operator==(const CV740_IRQ& other) const { return m_bytes == other.m_bytes; }
    bool operator!=(const CV740_IRQ& other) const { return m_bytes != other.m_bytes; }

private:
    std::array<std::uint8_t, Size> m_bytes;
};

static_assert(CV740_IRQ::OffSwapWord + 4 <= CV740_IRQ::Size, "swap word inside the record");
static_assert(CV740_IRQ::Words * 4 == CV740_IRQ::Size, "four 32-bit words");

Q_DECLARE_METATYPE(CV740_IRQ)
