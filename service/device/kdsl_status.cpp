/*
 * Holds one line status record as 540 raw bytes and gives bounds-checked little-endian access to
 * its fields. The typed getters, and the bearer, vendor and errored-seconds helpers, each compute
 * an offset and read through u8, u16 or u32. The three writers first map an index from the line
 * manager's replies to an offset with rateOffset, statisticsOffset or lineDataOffset, then write
 * through setU16 or setU32. An unmapped index, or an offset that would run past the record,
 * becomes a read of 0 or a skipped write.
 */
#include "service/device/kdsl_status.h"

#include <cstring>

KDSL_STATUS::KDSL_STATUS()
{
    m_bytes.fill(0);
}

KDSL_STATUS KDSL_STATUS::fromBytes(const std::uint8_t* data, int length)
{
    KDSL_STATUS record;
    if (data && length > 0)
        std::memcpy(record.m_bytes.data(), data, static_cast<std::size_t>(length < Size ? length : Size));
    return record;
}

KDSL_STATUS KDSL_STATUS::fromByteArray(const QByteArray& bytes)
{
    return fromBytes(reinterpret_cast<const std::uint8_t*>(bytes.constData()), bytes.size());
}

QByteArray KDSL_STATUS::toByteArray() const
{
    return QByteArray(reinterpret_cast<const char*>(m_bytes.data()), Size);
}

void KDSL_STATUS::clear()
{
    m_bytes.fill(0);
}

std::uint8_t KDSL_STATUS::u8(int offset) const
{
    if (offset < 0 || offset >= Size)
        return 0;
    return m_bytes[static_cast<std::size_t>(offset)];
}

std::uint16_t KDSL_STATUS::u16(int offset) const
{
    // The whole value must fit, so offset 539 reads 0 rather than a single byte.
    if (offset < 0 || offset + 2 > Size)
        return 0;
    const std::uint8_t* p = m_bytes.data() + offset;
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::int16_t KDSL_STATUS::s16(int offset) const
{
    // Same bits read as two's complement: 0xFFFF gives -1.
    return static_cast<std::int16_t>(u16(offset));
}

std::uint32_t KDSL_STATUS::u32(int offset) const
{
    if (offset < 0 || offset + 4 > Size)
        return 0;
    const std::uint8_t* p = m_bytes.data() + offset;
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16)
           | (std::uint32_t(p[3]) << 24);
}

void KDSL_STATUS::setU8(int offset, std::uint8_t value)
{
    if (offset < 0 || offset >= Size)
        return;
    m_bytes[static_cast<std::size_t>(offset)] = value;
}

void KDSL_STATUS::setU16(int offset, std::uint16_t value)
{
    if (offset < 0 || offset + 2 > Size)
        return;
    std::uint8_t* p = m_bytes.data() + offset;
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
}

void KDSL_STATUS::setU32(int offset, std::uint32_t value)
{
    if (offset < 0 || offset + 4 > Size)
        return;
    std::uint8_t* p = m_bytes.data() + offset;
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t KDSL_STATUS::bearerWord(int offset, int bearer) const
{
    if (bearer < 0 || bearer > 1)
        return 0;
    // Bearer 1 lies 4 bytes after bearer 0, so crcUp(1) reads offset 0x6C.
    return u32(offset + 4 * bearer);
}

std::uint16_t KDSL_STATUS::arrayWord(int offset, int count, int i) const
{
    // count is the field's length in words; an index past it reads 0 even where the offset would
    // still lie inside the record.
    if (i < 0 || i >= count)
        return 0;
    return u16(offset + 2 * i);
}

std::uint16_t KDSL_STATUS::erroredSeconds(int block, int counter) const
{
    if (block < 0 || block > 2 || counter < 0 || counter >= ErroredSecondsCounters)
        return 0;
    // Each block is 20 bytes: block 1, counter 2 reads 0x104 + 20 + 4 = 0x11C.
    return u16(OffErroredSeconds + block * ErroredSecondsBlockSize + 2 * counter);
}

QByteArray KDSL_STATUS::label() const
{
    const char* p = reinterpret_cast<const char*>(m_bytes.data() + OffLabel);
    // At most 32 bytes are scanned, so a label with no zero byte is returned whole.
    const void* end = std::memchr(p, 0, LabelSize);
    const int n = end ? static_cast<int>(static_cast<const char*>(end) - p) : LabelSize;
    return QByteArray(p, n);
}

int KDSL_STATUS::rateOffset(int word)
{
    switch (word) {
    // Reply order puts downstream first, the reverse of record order.
    case 0: return OffRateDownInterleaved;
    case 1: return OffRateDownFast;
    case 2: return OffRateUpInterleaved;
    case 3: return OffRateUpFast;
    default: return -1;
    }
}

int KDSL_STATUS::statisticsOffset(int word)
{
    switch (word) {
    // Reply order is FEC, CRC, HEC, the reverse of record order; each pair is bearer 0 then bearer
    // 1.
    case 0: return OffFecDown;
    case 1: return OffFecDown + 4;
    case 2: return OffCrcDown;
    case 3: return OffCrcDown + 4;
    case 4: return OffHecDown;
    case 5: return OffHecDown + 4;
    case 6: return OffFecUp;
    case 7: return OffFecUp + 4;
    case 8: return OffCrcUp;
    case 9: return OffCrcUp + 4;
    case 10: return OffHecUp;
    case 11: return OffHecUp + 4;
    default: return -1;
    }
}

int KDSL_STATUS::lineDataOffset(int index)
{
    switch (index) {
    case 2: return OffSnrDown;
    case 4: return OffAttenuationUp;
    case 5: return OffMode;
    case 8: return OffSnrUp;
    case 9: return OffPowerDown;
    case 10: return OffAttenuationDown;
    default: return -1;
    }
}

void KDSL_STATUS::setRateWord(int word, std::uint32_t kbitPerSecond)
{
    const int offset = rateOffset(word);
    // 8000 kbit/s is stored as 8000000. The product wraps modulo 2^32, so only rates up to 4294967
    // kbit/s are stored exactly.
    if (offset >= 0)
        setU32(offset, kbitPerSecond * 1000u);
}

void KDSL_STATUS::setStatisticsWord(int word, std::uint32_t value)
{
    const int offset = statisticsOffset(word);
    if (offset >= 0)
        setU32(offset, value);
}

void KDSL_STATUS::setLineDataByte(int index, std::uint8_t value)
{
    const int offset = lineDataOffset(index);
    // The byte is zero-extended, which clears the field's high byte: 0xC8 is stored as C8 00.
    if (offset >= 0)
        setU16(offset, value);
}
