#pragma once

#include <QString>

#include <cstdint>

// One 9224-byte child record as the bus enumeration fills it. A read-only
// view on the bytes of one record; the texts are 8-bit and end at their first
// zero byte or at the end of their field.
class CVBUS_CHILD
{
public:
    static constexpr int Size = 9224;
    static constexpr int OffHardwareId = 0;
    static constexpr int HardwareIdSize = 4096;
    static constexpr int OffName = 4096;
    static constexpr int NameSize = 4096;
    static constexpr int OffReserved = 8192;   // 4 bytes, not interpreted
    static constexpr int OffTag = 8196;
    static constexpr int TagSize = 1024;
    static constexpr int OffType = 9220;       // int32, little-endian

    // record must hold Size bytes.
    explicit CVBUS_CHILD(const std::uint8_t* record) : m_record(record) {}

    QString hardwareId() const;
    QString name() const;
    QString tag() const;
    std::int32_t type() const;

    // An 8-bit text of at most size bytes, ending at the first zero byte.
    static QString text(const std::uint8_t* field, int size);

private:
    const std::uint8_t* m_record;
};

static_assert(CVBUS_CHILD::OffHardwareId + CVBUS_CHILD::HardwareIdSize == CVBUS_CHILD::OffName,
              "name follows the hardware id");
static_assert(CVBUS_CHILD::OffName + CVBUS_CHILD::NameSize == CVBUS_CHILD::OffReserved,
              "4 bytes follow the name");
static_assert(CVBUS_CHILD::OffReserved + 4 == CVBUS_CHILD::OffTag, "tag at 8196");
static_assert(CVBUS_CHILD::OffTag + CVBUS_CHILD::TagSize == CVBUS_CHILD::OffType, "type at 9220");
static_assert(CVBUS_CHILD::OffType + 4 == CVBUS_CHILD::Size, "9224 bytes");
