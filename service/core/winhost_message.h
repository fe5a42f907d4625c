#pragma once

#include <QByteArray>

#include <array>
#include <cstdint>

// One message of the host-peer protocol (port 2000): every request and every
// reply is exactly 32 bytes on the wire. In memory it is held unpacked, one
// member per field; packWinhostMessage/unpackWinhostMessage convert between
// that form and the wire bytes:
//
//   byte 0    bits 7-6 flags, bits 5-4 zero, bits 3-0 type bits 7-4
//   byte 1    bits 7-4 type bits 3-0, bits 3-0 subtype
//   byte 2    zero
//   byte 3    bit 7 flag, bits 6-0 group (configuration-variable group)
//   4-5       addres, big-endian (configuration-variable address)
//   6-7       index, big-endian (variable index or a byte count)
//   8-31      payload: 12 words, each big-endian
//
// Bits a field does not have are dropped when packing (flags keeps 2 bits,
// subtype 4, flag 1, group 7); the zero bits are ignored when unpacking.
struct WINHOST_MESSAGE
{
    static constexpr int Size = 32;
    static constexpr int PayloadWords = 12;
    static constexpr int PayloadOffset = 8;

    std::uint8_t flags = 0;
    std::uint8_t type = 0;
    std::uint8_t subtype = 0;
    std::uint8_t flag = 0;
    std::uint8_t group = 0;
    std::uint16_t addres = 0;
    std::uint16_t index = 0;
    std::array<std::uint16_t, PayloadWords> payload{};

    bool operator==(const WINHOST_MESSAGE& other) const;
    bool operator!=(const WINHOST_MESSAGE& other) const { return !(*this == other); }
};

static_assert(WINHOST_MESSAGE::PayloadOffset + 2 * WINHOST_MESSAGE::PayloadWords == WINHOST_MESSAGE::Size,
              "header and payload fill the 32-byte message");

// Message types (the type field). Type 4 with group 0 is a reset, with any
// other group a write.
enum WinhostMessageType : std::uint8_t {
    WINHOST_READ = 0x00,
    WINHOST_READ_REPLY = 0x01,
    WINHOST_READ_BLOCK = 0x02,
    WINHOST_READ_BLOCK_REPLY = 0x03,
    WINHOST_WRITE = 0x04,
    WINHOST_RESET = 0x04,
    WINHOST_WRITE_REPLY = 0x05,
    WINHOST_WRITE_BLOCK = 0x0A,
    WINHOST_WRITE_BLOCK_REPLY = 0x0B,
    WINHOST_SET_FLAG_OFF = 0xEC,
    WINHOST_SET_FLAG_ON = 0xEE,
    WINHOST_GET_STATUS = 0xF0,
    WINHOST_GET_LINE_INFO = 0xF2,
    WINHOST_MEMORY_DUMP = 0xF4,
    WINHOST_PUT_OPTIONS = 0xF6,
    WINHOST_GET_OPTIONS = 0xF8
};

// Written before each raw transfer (line record, memory dump, options) in
// the host's byte order, little-endian: bytes 04 03 02 01. The lengths of raw
// transfers are 32-bit little-endian values as well.
constexpr std::uint32_t WINHOST_MARKER = 0x01020304u;

// Writes the 32 wire bytes of message to wire.
void packWinhostMessage(const WINHOST_MESSAGE& message, std::uint8_t* wire);
QByteArray packWinhostMessage(const WINHOST_MESSAGE& message);
// Reads 32 wire bytes into message.
void unpackWinhostMessage(const std::uint8_t* wire, WINHOST_MESSAGE& message);
// False (message unchanged) unless wire holds exactly 32 bytes.
bool unpackWinhostMessage(const QByteArray& wire, WINHOST_MESSAGE& message);
