/*
 * Keeps one fixed 16-byte interrupt record and gives byte and word access, where an index outside
 * the record reads 0 and writes nothing.
 */
#include "service/device/cv740_irq.h"

#include <cstring>

CV740_IRQ::CV740_IRQ()
{
    m_bytes.fill(0);
}

CV740_IRQ CV740_IRQ::fromData(const std::uint8_t* data, std::uint32_t length)
{
    CV740_IRQ record;
    if (data && length > 0)
        std::memcpy(record.m_bytes.data(), data, length < std::uint32_t(Size) ? length : std::uint32_t(Size));
    return record;
}

std::uint32_t CV740_IRQ::word(int i) const
{
    if (i < 0 || i >= Words)
        return 0;
    const std::uint8_t* p = m_bytes.data() + 4 * i;
    // Assembled byte by byte, so the result is the same on any host: bytes 01 02 03 04 give
    // 0x04030201.
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16)
           | (std::uint32_t(p[3]) << 24);
}

void CV740_IRQ::setByte(int i, std::uint8_t value)
{
    if (i >= 0 && i < Size)
        m_bytes[static_cast<std::size_t>(i)] = value;
}

void CV740_IRQ::setWord(int i, std::uint32_t value)
{
    // An index outside 0 to 3 writes nothing.
    if (i < 0 || i >= Words)
        return;
    for (int b = 0; b < 4; ++b)
        m_bytes[static_cast<std::size_t>(4 * i + b)] = static_cast<std::uint8_t>(value >> (8 * b));
}
