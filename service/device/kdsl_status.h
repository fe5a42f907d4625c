#pragma once

#include <QByteArray>
#include <QMetaType>

#include <array>
#include <cstdint>

// The 540-byte line status record a modem keeps about its DSL line. Held as
// bytes; every multi-byte value is little-endian and read or written through
// the accessors below (never a packed struct). A fresh record is all zero.
class KDSL_STATUS
{
public:
    static constexpr int Size = 540;

    // Field offsets from the start of the record.
    static constexpr int OffLineMonitorActive = 0x27;  // u8
    static constexpr int OffIterationCount = 0x28;     // u16
    static constexpr int OffFailureCount = 0x2A;       // u16
    static constexpr int OffModemState = 0x2C;         // u16
    static constexpr int OffSnrDown = 0x2E;            // s16, half dB
    static constexpr int OffNearEndFailures = 0x30;    // u16
    static constexpr int OffFarEndFailures = 0x32;     // u16
    static constexpr int OffMode = 0x34;               // u16
    static constexpr int OffLatencyPathsUp = 0x36;     // u16
    static constexpr int OffLatencyPathsDown = 0x38;   // u16
    static constexpr int OffRateUpInterleaved = 0x40;  // u32, bit/s
    static constexpr int OffRateUpFast = 0x44;
    static constexpr int OffRateDownInterleaved = 0x48;
    static constexpr int OffRateDownFast = 0x4C;
    static constexpr int OffHecDown = 0x50;            // 2 x u32 (bearer 0, 1)
    static constexpr int OffHecUp = 0x58;
    static constexpr int OffCrcDown = 0x60;
    static constexpr int OffCrcUp = 0x68;
    static constexpr int OffFecDown = 0x70;
    static constexpr int OffFecUp = 0x78;
    static constexpr int OffVendorCpeId = 0x80;        // 4 x u16
    static constexpr int OffVendorCpeVersion = 0x88;   // 8 x u16
    static constexpr int OffVendorCpeSerialNum = 0x98; // 16 x u16
    static constexpr int OffVendorCpeG9941Id = 0xB8;   // 4 x u16
    static constexpr int OffVendorCoId = 0xC0;
    static constexpr int OffVendorCoVersion = 0xC8;
    static constexpr int OffVendorCoSerialNum = 0xD8;
    static constexpr int OffVendorCoG9941Id = 0xF8;
    static constexpr int OffErroredSeconds = 0x104;    // 3 blocks of 10 x u16
    static constexpr int OffSnrUp = 0x140;             // u16
    static constexpr int OffAttenuationDown = 0x142;   // u16, tenths of dB
    static constexpr int OffAttenuationUp = 0x144;
    static constexpr int OffPowerDown = 0x146;
    static constexpr int OffPowerUp = 0x148;
    static constexpr int OffFailureExitCode = 0x14A;   // u16
    static constexpr int OffFailureFlag = 0x14C;       // u8
    static constexpr int OffLabel = 0x158;             // 32 bytes of text
    static constexpr int OffAfe = 0x178;               // 16 bytes
    static constexpr int OffBuildDate = 0x188;         // day, month, minute, hour
    static constexpr int OffTail = 0x18C;              // 144 unused bytes

    static constexpr int LabelSize = 32;
    static constexpr int AfeSize = 16;
    static constexpr int ErroredSecondsCounters = 10;
    static constexpr int ErroredSecondsBlockSize = ErroredSecondsCounters * 2;

    // The three blocks of errored-seconds counters.
    enum ErroredSecondsBlock { RunningTotals = 0, Period15Minutes = 1, Period24Hours = 2 };
    // The ten counters of a block, in record order.
    enum ErroredSecondsCounter {
        FECS_L = 0, ES_L, SES_L, LOSS_L, UAS_L,
        FECS_LFE, ES_LFE, SES_LFE, LOSS_LFE, UAS_LFE
    };

    KDSL_STATUS();
    // The first Size bytes of data (fewer are zero-padded).
    static KDSL_STATUS fromBytes(const std::uint8_t* data, int length);
    static KDSL_STATUS fromByteArray(const QByteArray& bytes);

    const std::uint8_t* data() const { return m_bytes.data(); }
    std::uint8_t* data() { return m_bytes.data(); }
    QByteArray toByteArray() const;
    void clear();
    bool operator==(const KDSL_STATUS& other) const { return m_bytes == other.m_bytes; }
    bool operator!=(const KDSL_STATUS& other) const { return m_bytes != other.m_bytes; }

    // Little-endian access by offset. A value that would not lie wholly
    // inside the record reads 0 and is not written.
    std::uint8_t u8(int offset) const;
    std::uint16_t u16(int offset) const;
    std::int16_t s16(int offset) const;
    std::uint32_t u32(int offset) const;
    void setU8(int offset, std::uint8_t value);
    void setU16(int offset, std::uint16_t value);
    void setU32(int offset, std::uint32_t value);

    std::uint8_t lineMonitorActive() const { return u8(OffLineMonitorActive); }
    std::uint16_t iterationCount() const { return u16(OffIterationCount); }
    std::uint16_t failureCount() const { return u16(OffFailureCount); }
    std::uint16_t modemState() const { return u16(OffModemState); }
    std::int16_t snrDown() const { return s16(OffSnrDown); }
    std::uint16_t nearEndFailures() const { return u16(OffNearEndFailures); }
    std::uint16_t farEndFailures() const { return u16(OffFarEndFailures); }
    std::uint16_t mode() const { return u16(OffMode); }
    std::uint16_t latencyPathsUp() const { return u16(OffLatencyPathsUp); }
    std::uint16_t latencyPathsDown() const { return u16(OffLatencyPathsDown); }

    std::uint32_t rateUpInterleaved() const { return u32(OffRateUpInterleaved); }
    std::uint32_t rateUpFast() const { return u32(OffRateUpFast); }
    std::uint32_t rateDownInterleaved() const { return u32(OffRateDownInterleaved); }
    std::uint32_t rateDownFast() const { return u32(OffRateDownFast); }

    // Error counters of bearer 0 or 1 (0 for another bearer).
    std::uint32_t hecDown(int bearer) const { return bearerWord(OffHecDown, bearer); }
    std::uint32_t hecUp(int bearer) const { return bearerWord(OffHecUp, bearer); }
    std::uint32_t crcDown(int bearer) const { return bearerWord(OffCrcDown, bearer); }
    std::uint32_t crcUp(int bearer) const { return bearerWord(OffCrcUp, bearer); }
    std::uint32_t fecDown(int bearer) const { return bearerWord(OffFecDown, bearer); }
    std::uint32_t fecUp(int bearer) const { return bearerWord(OffFecUp, bearer); }

    // Vendor words by index (0 outside the field).
    std::uint16_t vendorCpeId(int i) const { return arrayWord(OffVendorCpeId, 4, i); }
    std::uint16_t vendorCpeVersion(int i) const { return arrayWord(OffVendorCpeVersion, 8, i); }
    std::uint16_t vendorCpeSerialNum(int i) const { return arrayWord(OffVendorCpeSerialNum, 16, i); }
    std::uint16_t vendorCpeG9941Id(int i) const { return arrayWord(OffVendorCpeG9941Id, 4, i); }
    std::uint16_t vendorCoId(int i) const { return arrayWord(OffVendorCoId, 4, i); }
    std::uint16_t vendorCoVersion(int i) const { return arrayWord(OffVendorCoVersion, 8, i); }
    std::uint16_t vendorCoSerialNum(int i) const { return arrayWord(OffVendorCoSerialNum, 16, i); }
    std::uint16_t vendorCoG9941Id(int i) const { return arrayWord(OffVendorCoG9941Id, 4, i); }

    std::uint16_t erroredSeconds(int block, int counter) const;

    std::uint16_t snrUp() const { return u16(OffSnrUp); }
    std::uint16_t attenuationDown() const { return u16(OffAttenuationDown); }
    std::uint16_t attenuationUp() const { return u16(OffAttenuationUp); }
    std::uint16_t powerDown() const { return u16(OffPowerDown); }
    std::uint16_t powerUp() const { return u16(OffPowerUp); }
    std::uint16_t failureExitCode() const { return u16(OffFailureExitCode); }
    std::uint8_t failureFlag() const { return u8(OffFailureFlag); }

    // The label up to its first zero byte, at most 32 bytes (8-bit text).
    QByteArray label() const;
    std::uint8_t afe(int i) const { return (i >= 0 && i < AfeSize) ? u8(OffAfe + i) : 0; }
    std::uint8_t buildDay() const { return u8(OffBuildDate); }
    std::uint8_t buildMonth() const { return u8(OffBuildDate + 1); }
    std::uint8_t buildMinute() const { return u8(OffBuildDate + 2); }
    std::uint8_t buildHour() const { return u8(OffBuildDate + 3); }

    // What the managed modem writes from its line manager's replies:
    // rate word 0..3 (kbit/s; stored x 1000: 0 downstream interleaved,
    // 1 downstream fast, 2 upstream interleaved, 3 upstream fast),
    void setRateWord(int word, std::uint32_t kbitPerSecond);
    // statistics word 0..11 (0, 1 FEC down; 2, 3 CRC down; 4, 5 HEC down;
    // 6, 7 FEC up; 8, 9 CRC up; 10, 11 HEC up; bearer 0 then 1),
    void setStatisticsWord(int word, std::uint32_t value);
    // line-data byte (2 SNR down, 4 attenuation up, 5 mode, 8 SNR up,
    // 9 power down, 10 attenuation down), widened to 16 bits. Other
    // indexes are ignored.
    void setLineDataByte(int index, std::uint8_t value);
    // Record offset of a statistics word, a rate word or a line-data byte;
    // -1 when the index has no field.
    static int statisticsOffset(int word);
    static int rateOffset(int word);
    static int lineDataOffset(int index);

private:
    std::uint32_t bearerWord(int offset, int bearer) const;
    std::uint16_t arrayWord(int offset, int count, int i) const;

    std::array<std::uint8_t, Size> m_bytes;
};

static_assert(KDSL_STATUS::OffLineMonitorActive == 39, "39 unused bytes lead the record");
static_assert(KDSL_STATUS::OffLatencyPathsDown + 2 + 6 == KDSL_STATUS::OffRateUpInterleaved,
              "6 unused bytes before the rates");
static_assert(KDSL_STATUS::OffFecUp + 8 == KDSL_STATUS::OffVendorCpeId, "counters end at 0x80");
static_assert(KDSL_STATUS::OffVendorCoG9941Id + 8 + 4 == KDSL_STATUS::OffErroredSeconds,
              "4 unused bytes before the errored seconds");
static_assert(KDSL_STATUS::OffErroredSeconds + 3 * KDSL_STATUS::ErroredSecondsBlockSize
                  == KDSL_STATUS::OffSnrUp, "three blocks of ten counters");
static_assert(KDSL_STATUS::OffFailureFlag + 1 + 11 == KDSL_STATUS::OffLabel,
              "11 unused bytes before the label");
static_assert(KDSL_STATUS::OffLabel + KDSL_STATUS::LabelSize == KDSL_STATUS::OffAfe, "label size");
static_assert(KDSL_STATUS::OffAfe + KDSL_STATUS::AfeSize == KDSL_STATUS::OffBuildDate, "AFE size");
static_assert(KDSL_STATUS::OffTail + 144 == KDSL_STATUS::Size, "540 bytes");

Q_DECLARE_METATYPE(KDSL_STATUS)
