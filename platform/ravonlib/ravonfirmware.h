#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The firmware image format the simulated modem accepts on its firmware
// endpoint (see README.md):
//   0   4  magic "RVFW"
//   4   1  format version, 1
//   5   1  phase, 1 or 2
//   6   1  board type 0..5, or 0xFF for any board
//   7   1  reserved, 0
//   8   4  payload length, little-endian, 1..1 MiB
//   12  4  CRC-32 (IEEE, as zlib) of the payload, little-endian
//   16  .. payload; the image ends exactly after it
class RavonFirmware
{
public:
    static constexpr std::size_t HeaderSize = 16;
    static constexpr std::uint32_t MaxPayload = 1u << 20;
    static constexpr std::uint8_t AnyBoard = 0xFF;

    // Checks an image written for the given phase on the given board; on
    // failure the reason goes to error (when given).
    static bool check(const std::uint8_t* data, std::size_t length, int phase, int boardType,
                      std::string* error = nullptr);
    // Builds an image with a deterministic payload of the given size.
    static std::vector<std::uint8_t> make(int phase, int boardType, std::uint32_t payloadSize);
    static std::uint32_t crc32(const std::uint8_t* data, std::size_t length);
};
