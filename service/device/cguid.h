#pragma once

#include <QString>

#include <cstdint>

// A GUID as the driver library takes it: 16 bytes, a 32-bit number and two
// 16-bit numbers in host byte order, then 8 bytes. It keeps the text it was
// built from.
class CGUID
{
public:
    CGUID();
    // Keeps the text and parses it; a text that does not parse leaves 16 zero bytes.
    explicit CGUID(const QString& text);
    virtual ~CGUID();

    CGUID(const CGUID& other) = default;
    CGUID& operator=(const CGUID& other) = default;

    // The 16 bytes, as the library takes them.
    const std::uint8_t* data() const { return m_bytes; }
    // Copies the 16 bytes of other; the text stays.
    void assign(const CGUID& other);
    // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case.
    QString toString() const;
    // The text given at construction.
    QString text() const { return m_text; }
    bool isZero() const;

    // Parses "{group1-group2-group3-group4-group5}" into bytes (16 bytes).
    // Returns 0, or -1 with the bytes zero.
    static int parse(const QString& text, std::uint8_t* bytes);

    // The device interface class of the modem driver and of its bus driver.
    static const CGUID& modemInterface();
    static const CGUID& busInterface();

private:
    QString m_text;
    std::uint8_t m_bytes[16];
};
