/*
 * Builds and validates firmware images. check walks the 16-byte header field by field and stops at
 * the first fault with a reason text; only after that does it compare the payload's CRC-32 with
 * the stored one. make writes the same header, a deterministic payload and its checksum, so check
 * accepts the image for the same phase and a matching board.
 */
#include "platform/ravonlib/ravonfirmware.h"

namespace {

std::uint32_t readLe32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16)
        | (std::uint32_t(p[3]) << 24);
}

void writeLe32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}

bool fail(std::string* error, const char* text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

std::uint32_t RavonFirmware::crc32(const std::uint8_t* data, std::size_t length)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        // Reflected CRC-32, one bit per step: 0u - (crc & 1) is all ones when the low bit is set,
        // so the polynomial is XORed in only then, without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

bool RavonFirmware::check(const std::uint8_t* data, std::size_t length, int phase, int boardType,
                          std::string* error)
{
    // Guards every header read below; the length and CRC fields lie at bytes 8..15.
    if (!data || length < HeaderSize)
        return fail(error, "image shorter than its header");
    if (data[0] != 'R' || data[1] != 'V' || data[2] != 'F' || data[3] != 'W')
        return fail(error, "bad magic");
    if (data[4] != 1)
        return fail(error, "unknown format version");
    if (data[5] != phase)
        return fail(error, "wrong phase");
    if (data[6] != AnyBoard && data[6] != boardType)
        return fail(error, "image for another board");
    std::uint32_t payload = readLe32(data + 8);
    if (payload == 0 || payload > MaxPayload)
        return fail(error, "bad payload length");
    // The size must be exact, so trailing bytes fail, and the CRC below then reads only inside the
    // buffer.
    if (length != HeaderSize + payload)
        return fail(error, "length does not match the header");
    if (crc32(data + HeaderSize, payload) != readLe32(data + 12))
        return fail(error, "checksum mismatch");
    return true;
}

std::vector<std::uint8_t> RavonFirmware::make(int phase, int boardType, std::uint32_t payloadSize)
{
    // Clamps to 1..MaxPayload so the built image always passes check's payload length test.
    if (payloadSize == 0)
        payloadSize = 1;
    if (payloadSize > MaxPayload)
        payloadSize = MaxPayload;
    std::vector<std::uint8_t> image(HeaderSize + payloadSize, 0);
    image[0] = 'R';
    image[1] = 'V';
    image[2] = 'F';
    image[3] = 'W';
    image[4] = 1;
    image[5] = std::uint8_t(phase);
    image[6] = std::uint8_t(boardType);
    // The same phase and board always give the same bytes; phase 1 with board 2 multiplies by 10.
    std::uint32_t seed = 0x9E3779B9u * std::uint32_t(phase * 7 + boardType + 1);
    for (std::uint32_t i = 0; i < payloadSize; ++i) {
        seed = seed * 1103515245u + 12345u;
        image[HeaderSize + i] = std::uint8_t(seed >> 16);
    }
    writeLe32(image.data() + 8, payloadSize);
    writeLe32(image.data() + 12, crc32(image.data() + HeaderSize, payloadSize));
    return image;
}
