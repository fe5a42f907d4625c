/*
 * Holds a 16-byte interface identifier together with the text it was built from, and converts
 * between the braced five-group text form and the byte layout the driver library takes. parse
 * splits the text at its braces and its first four dashes, and turns each group into a number with
 * hexValue. It stores the first three groups as host-order integers and the last two byte by byte,
 * and toString reads that same layout back. The two static accessors build their identifiers once,
 * on first call, from the library's texts.
 */
#include "service/device/cguid.h"

#include "platform/ravonlib/ravonlib.h"

#include <cstring>

namespace {

// Hexadecimal value of a piece, the last character being the lowest digit.
// A character that is not a hexadecimal digit counts as a zero digit.
std::uint64_t hexValue(const QString& piece)
{
    // Digits shift in from the right, so "1a" gives 0x1A and "1g" gives 0x10; digits beyond the
    // sixteenth shift out of the 64-bit value.
    std::uint64_t value = 0;
    for (const QChar c : piece) {
        const ushort u = c.unicode();
        unsigned digit = 0;
        if (u >= '0' && u <= '9')
            digit = u - '0';
        else if (u >= 'a' && u <= 'f')
            digit = u - 'a' + 10;
        else if (u >= 'A' && u <= 'F')
            digit = u - 'A' + 10;
        value = (value << 4) | digit;
    }
    return value;
}

} // namespace

CGUID::CGUID()
{
    std::memset(m_bytes, 0, sizeof m_bytes);
}

CGUID::CGUID(const QString& text)
    : m_text(text)
{
    parse(text, m_bytes);
}

CGUID::~CGUID() = default;

void CGUID::assign(const CGUID& other)
{
    // Only the bytes change: m_text keeps this object's own text, so text() and toString() can
    // disagree afterwards.
    std::memcpy(m_bytes, other.m_bytes, sizeof m_bytes);
}

bool CGUID::isZero() const
{
    for (std::uint8_t b : m_bytes) {
        if (b != 0)
            return false;
    }
    return true;
}

QString CGUID::toString() const
{
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    // The first three groups are read in host byte order, the same way parse stores them, so a
    // parsed text prints back with the same digits in upper case.
    std::memcpy(&data1, m_bytes, 4);
    std::memcpy(&data2, m_bytes + 4, 2);
    std::memcpy(&data3, m_bytes + 6, 2);
    const uint8_t* d4 = m_bytes + 8;
    return QString::asprintf("{%8.8X-%4.4X-%4.4X-%2.2X%2.2X-%2.2X%2.2X%2.2X%2.2X%2.2X%2.2X}",
                             unsigned(data1), unsigned(data2), unsigned(data3), d4[0], d4[1], d4[2],
                             d4[3], d4[4], d4[5], d4[6], d4[7]);
}

int CGUID::parse(const QString& text, std::uint8_t* bytes)
{
    // Zeroing first means every -1 return leaves all 16 bytes zero.
    std::memset(bytes, 0, 16);
    const int open = text.indexOf(QLatin1Char('{'));
    if (open < 0)
        return -1;
    const int close = text.indexOf(QLatin1Char('}'), open + 1);
    if (close < 0)
        return -1;
    const QString inner = text.mid(open + 1, close - open - 1);

    int dash[4];
    int from = 0;
    // Only the first four dashes split the text; a further dash stays in the fifth group, where
    // hexValue reads it as a zero digit.
    for (int i = 0; i < 4; ++i) {
        dash[i] = inner.indexOf(QLatin1Char('-'), from);
        if (dash[i] < 0)
            return -1;
        from = dash[i] + 1;
    }
    const QString g1 = inner.left(dash[0]);
    const QString g2 = inner.mid(dash[0] + 1, dash[1] - dash[0] - 1);
    const QString g3 = inner.mid(dash[1] + 1, dash[2] - dash[1] - 1);
    const QString g4 = inner.mid(dash[2] + 1, dash[3] - dash[2] - 1);
    const QString g5 = inner.mid(dash[3] + 1);
    // The fourth group gives exactly two bytes and the last exactly six.
    if (g1.size() > 8 || g2.size() > 4 || g3.size() > 4 || g4.size() != 4 || g5.size() != 12)
        return -1;

    // Groups 1 to 3 may be shorter than full width, or even empty (giving 0):
    // "{1-2-3-0405-060708090A0B}" gives 1, 2 and 3, then bytes 04 05 06 07 08 09 0A 0B.
    const std::uint32_t data1 = static_cast<std::uint32_t>(hexValue(g1));
    const std::uint16_t data2 = static_cast<std::uint16_t>(hexValue(g2));
    const std::uint16_t data3 = static_cast<std::uint16_t>(hexValue(g3));
    std::memcpy(bytes, &data1, 4);
    std::memcpy(bytes + 4, &data2, 2);
    std::memcpy(bytes + 6, &data3, 2);
    bytes[8] = static_cast<std::uint8_t>(hexValue(g4.mid(0, 2)));
    bytes[9] = static_cast<std::uint8_t>(hexValue(g4.mid(2, 2)));
    for (int i = 0; i < 6; ++i)
        bytes[10 + i] = static_cast<std::uint8_t>(hexValue(g5.mid(2 * i, 2)));
    return 0;
}

const CGUID& CGUID::modemInterface()
{
    // Built once, on the first call; every later call returns the same object.
    static const CGUID guid(QStringLiteral(RAVON_MODEM_INTERFACE_GUID_TEXT));
    return guid;
}

const CGUID& CGUID::busInterface()
{
    static const CGUID guid(QStringLiteral(RAVON_BUS_INTERFACE_GUID_TEXT));
    return guid;
}
