#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

// Names a modem's board type from its USB device descriptor (idVendor,
// idProduct, bcdDevice). Board types 0 to 3 are the managed boards; 4 and 5
// are other variants; -1 any other device.
class CBoardTable
{
public:
    static constexpr int Unknown = -1;
    static constexpr int DescriptorSize = 18;

    static int boardType(std::uint16_t vendorId, std::uint16_t productId, std::uint16_t bcdDevice);
    // "pirlu1" ... "gavril3"; "" for any other type.
    static QString boardName(int boardType);
    // From the 18 bytes of a device descriptor.
    static int boardTypeOfDescriptor(const std::uint8_t* deviceDescriptor);
    static bool isManaged(int boardType) { return boardType >= 0 && boardType <= 3; }
    // Bit 0 of bcdDevice marks an ISDN board.
    static bool isIsdn(std::uint16_t bcdDevice) { return (bcdDevice & 1) != 0; }

    // The two accepted modem id pairs, as upper-case four-digit hexadecimal
    // texts, pair i being the i-th product id with the i-th vendor id.
    static QStringList productIds();
    static QStringList vendorIds();
};
