/*
 * Maps a USB vendor, product and revision to a board type number, and board numbers to names.
 * boardTypeOfDescriptor reads the ids from a raw little-endian descriptor and passes them to
 * boardType.
 */
#include "service/device/cboardtable.h"

#include "platform/ravonlib/ravonlib.h"

int CBoardTable::boardType(std::uint16_t vendorId, std::uint16_t productId, std::uint16_t bcdDevice)
{
    if (vendorId == RAVON_VENDOR_ID_1 && productId == RAVON_PRODUCT_ID_1) {
        // Only these revisions of the first pair are known: 0x0400 gives 3, while 0x0300 gives
        // Unknown.
        switch (bcdDevice) {
        case 0x0000: return 0;
        case 0x0001: return 1;
        case 0x0200: return 2;
        case 0x0400: return 3;
        case 0x0500: return 4;
        default: return Unknown;
        }
    }
    // The second pair is accepted only with this one revision.
    if (vendorId == RAVON_VENDOR_ID_2 && productId == RAVON_PRODUCT_ID_2 && bcdDevice == 0x200B)
        return 5;
    return Unknown;
}

QString CBoardTable::boardName(int boardType)
{
    switch (boardType) {
    case 0: return QStringLiteral("pirlu1");
    case 1: return QStringLiteral("pirlu1-isdn");
    case 2: return QStringLiteral("pirlu2");
    case 3: return QStringLiteral("pirlu3");
    case 4: return QStringLiteral("pirlu4");
    case 5: return QStringLiteral("gavril3");
    default: return QString();
    }
}

int CBoardTable::boardTypeOfDescriptor(const std::uint8_t* d)
{
    // A null descriptor gives Unknown without any read.
    if (!d)
        return Unknown;
    const auto le16 = [d](int offset) {
        // Low byte first: the bytes 34 12 give 0x1234.
        return static_cast<std::uint16_t>(d[offset] | (d[offset + 1] << 8));
    };
    // idVendor at 8, idProduct at 10, bcdDevice at 12.
    return boardType(le16(8), le16(10), le16(12));
}

QStringList CBoardTable::productIds()
{
    return QStringList() << QStringLiteral(RAVON_PRODUCT_ID_1_TEXT) << QStringLiteral(RAVON_PRODUCT_ID_2_TEXT);
}

QStringList CBoardTable::vendorIds()
{
    return QStringList() << QStringLiteral(RAVON_VENDOR_ID_1_TEXT) << QStringLiteral(RAVON_VENDOR_ID_2_TEXT);
}
