/*
 * Converts WINHOST_MESSAGE between its unpacked members and the 32-byte big-endian wire form: the
 * byte-pointer versions do the work and the QByteArray versions wrap them with a size. Packing
 * masks each field to its bit width, so packing and then unpacking gives an equal message only
 * when every field fits its width.
 */
#include "service/core/winhost_message.h"

namespace {

void putU16BE(std::uint8_t* p, std::uint16_t value)
{
    // High byte first: 0x1234 becomes the bytes 12 34.
    p[0] = std::uint8_t(value >> 8);
    p[1] = std::uint8_t(value);
}

std::uint16_t getU16BE(const std::uint8_t* p)
{
    return std::uint16_t((unsigned(p[0]) << 8) | p[1]);
}

} // namespace

bool WINHOST_MESSAGE::operator==(const WINHOST_MESSAGE& other) const
{
    return flags == other.flags && type == other.type && subtype == other.subtype && flag == other.flag
           && group == other.group && addres == other.addres && index == other.index
           && payload == other.payload;
}

void packWinhostMessage(const WINHOST_MESSAGE& message, std::uint8_t* wire)
{
    // With flags 1 and type 0xF2, byte 0 is 0x40 | 0x0F = 0x4F and byte 1 is 0x20 | subtype.
    wire[0] = std::uint8_t(((message.flags & 0x03u) << 6) | (message.type >> 4));
    wire[1] = std::uint8_t(((message.type & 0x0Fu) << 4) | (message.subtype & 0x0Fu));
    wire[2] = 0;
    wire[3] = std::uint8_t(((message.flag & 0x01u) << 7) | (message.group & 0x7Fu));
    putU16BE(wire + 4, message.addres);
    putU16BE(wire + 6, message.index);
    for (int i = 0; i < WINHOST_MESSAGE::PayloadWords; ++i)
        putU16BE(wire + WINHOST_MESSAGE::PayloadOffset + 2 * i, message.payload[std::size_t(i)]);
}

QByteArray packWinhostMessage(const WINHOST_MESSAGE& message)
{
    // Zero-filled first; packing then writes every one of the 32 bytes.
    QByteArray wire(WINHOST_MESSAGE::Size, '\0');
    packWinhostMessage(message, reinterpret_cast<std::uint8_t*>(wire.data()));
    return wire;
}

void unpackWinhostMessage(const std::uint8_t* wire, WINHOST_MESSAGE& message)
{
    // Bits 5-4 of byte 0 and all of byte 2 are not read.
    message.flags = std::uint8_t(wire[0] >> 6);
    message.type = std::uint8_t(((wire[0] & 0x0Fu) << 4) | (wire[1] >> 4));
    message.subtype = std::uint8_t(wire[1] & 0x0Fu);
    message.flag = std::uint8_t(wire[3] >> 7);
    message.group = std::uint8_t(wire[3] & 0x7Fu);
    message.addres = getU16BE(wire + 4);
    message.index = getU16BE(wire + 6);
    for (int i = 0; i < WINHOST_MESSAGE::PayloadWords; ++i)
        message.payload[std::size_t(i)] = getU16BE(wire + WINHOST_MESSAGE::PayloadOffset + 2 * i);
}

bool unpackWinhostMessage(const QByteArray& wire, WINHOST_MESSAGE& message)
{
    if (wire.size() != WINHOST_MESSAGE::Size)
        return false;
    unpackWinhostMessage(reinterpret_cast<const std::uint8_t*>(wire.constData()), message);
    return true;
}
