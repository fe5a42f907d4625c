#pragma once

#include "sources/qt/lib/net/diagprotocol.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QStringList>

// The codec of the diagnostics protocol, used by both ends.
//
// Wire fields are read and written through the explicit byte-order accessors
// below on byte arrays; no struct is ever laid over wire bytes. Every reader
// takes the number of bytes it may look at and never reads past it.
namespace diag {

// ---------------------------------------------------------------- byte order

inline quint16 getU16BE(const uchar* p) { return quint16((quint16(p[0]) << 8) | p[1]); }
inline quint32 getU32BE(const uchar* p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}
inline quint16 getU16LE(const uchar* p) { return quint16((quint16(p[1]) << 8) | p[0]); }
inline quint32 getU32LE(const uchar* p)
{
    return (quint32(p[3]) << 24) | (quint32(p[2]) << 16) | (quint32(p[1]) << 8) | quint32(p[0]);
}
inline void putU16BE(uchar* p, quint16 v) { p[0] = uchar(v >> 8); p[1] = uchar(v); }
inline void putU32BE(uchar* p, quint32 v)
{
    p[0] = uchar(v >> 24); p[1] = uchar(v >> 16); p[2] = uchar(v >> 8); p[3] = uchar(v);
}
inline void putU16LE(uchar* p, quint16 v) { p[0] = uchar(v); p[1] = uchar(v >> 8); }
inline void putU32LE(uchar* p, quint32 v)
{
    p[0] = uchar(v); p[1] = uchar(v >> 8); p[2] = uchar(v >> 16); p[3] = uchar(v >> 24);
}

// ---------------------------------------------------------------- header

struct Header
{
    quint8 control = 0;
    quint8 reqtype = 0;
    quint8 reqid = 0;
    quint8 senderid = 0;
    quint32 length = 0;     // body length, host order
};

// Writes / reads exactly HEADER_SIZE bytes.
void encodeHeader(const Header& header, uchar* out);
Header decodeHeader(const uchar* in);

// What a control byte asks for. A bad marker is tested first, then the kind;
// bit 0 is not looked at.
enum class ControlClass { BadMarker, GetRequest, SetRequest, Reply, Notification, UnusedKind };
ControlClass classifyControl(quint8 control);

// Looks at the bytes waiting on a stream (without taking any) and says whether
// a whole packet is there. The header is filled for every status but
// NeedHeader. TooLong: the announced body is longer than maxBody. Lengths are
// added in 64 bits, so no announced length can wrap.
enum class FrameStatus { NeedHeader, NeedBody, Complete, TooLong };
FrameStatus checkFrame(const char* data, qint64 available, quint32 maxBody, Header* header = nullptr);

// ---------------------------------------------------------------- text fields
//
// Latin-1 text in a field of fixed width: a shorter text is followed by a NUL,
// a text of exactly the width fills the field, a longer one is cut.

// Writes the text into the field; the bytes after the NUL are left alone.
void putText(uchar* field, int width, const QString& text);
// Reads up to the first NUL or the end of the field.
QString getText(const uchar* field, int width);

// ---------------------------------------------------------------- name=value lists
//
// Latin-1 strings, each followed by one NUL, back to back; no count, no padding.

// Body size of the whole list: string lengths plus one per string.
quint64 listBodySize(const QStringList& list);
// The list body, keeping whole strings only while they fit into maxBytes.
QByteArray encodeList(const QStringList& list, quint32 maxBytes = MAX_LIST_BODY);
// Every string of the body; a last string without its NUL ends at the body's end.
QStringList decodeList(const uchar* body, quint32 length);

// ---------------------------------------------------------------- whole packets

// Header then body; the header's length field is the body's size.
QByteArray encodePacket(quint8 control, quint8 reqtype, quint8 reqid, quint8 senderid,
                        const QByteArray& body = QByteArray());

// A get request (0x50), or a set request (0x52) when set is true.
QByteArray buildRequest(quint8 reqtype, quint8 reqid, quint8 senderid,
                        const QByteArray& body = QByteArray(), bool set = false);
// Reply to a get request: 0x54 with the request's group, item and sender id.
QByteArray buildReply(const Header& request, const QByteArray& body);
// Acknowledge of a set request: 0x55, the request's group, item, sender id, length 0.
QByteArray buildSetAck(const Header& request);
// Error response: 0x56 (set request or rejected packet) or 0x54, then group 6,
// the code, the sender id, length 0.
QByteArray buildError(quint8 code, bool set, quint8 senderid);
// Notification without body (8 bytes): 0x58, 7, the code, 0, length 0.
QByteArray buildEvent(quint8 code);
// Notification with one big-endian u32 (12 bytes).
QByteArray buildEvent(quint8 code, quint32 value);

} // namespace diag

// One packet in memory: the four header bytes, the body length in host order
// and a data area that holds the body. The data area is never smaller than the
// largest fixed reply (diag::DATA_AREA_SIZE) and is zero past the body, so code
// that reads a fixed layout from a shorter body finds zeros instead of running
// off its buffer. The typed readers go further: a field that is not wholly
// inside the body reads as 0 (or as an empty text).
class REQUEST_PACKET
{
public:
    quint8 control = 0;
    quint8 reqtype = 0;
    quint8 reqid = 0;
    quint8 senderid = 0;

    REQUEST_PACKET();
    REQUEST_PACKET(quint8 control, quint8 reqtype, quint8 reqid, quint8 senderid);

    diag::Header header() const;

    quint32 length() const { return m_length; }
    // Sets the body length; new bytes are 0. False (and nothing changed) above
    // diag::MAX_REPLY_BODY.
    bool setLength(quint32 length);
    bool setBody(const QByteArray& body);
    QByteArray body() const;

    // The data area: at least max(length(), DATA_AREA_SIZE) bytes.
    uchar* data();
    const uchar* data() const;
    quint32 dataSize() const;

    // True when [offset, offset + width) lies inside the body.
    bool contains(quint32 offset, quint32 width) const;

    // Big-endian fields of the body; 0 when the field is not inside the body.
    quint32 u32(quint32 offset) const;
    quint16 u16(quint32 offset) const;
    // Word n: the u32 at byte offset 4n.
    quint32 word(quint32 index) const;
    // Little-endian 16-bit field (the EEPROM words of reply 9.3).
    quint16 u16le(quint32 offset) const;
    // EEPROM word at an address: the little-endian u16 at byte offset 2 x address.
    quint16 eepromWord(quint32 address) const;
    // Text field, cut at the end of the body as well as at the field's end.
    QString text(quint32 offset, quint32 width) const;
    // The body as a name=value list.
    QStringList strings() const;

    // Writers for replies built in place; false when the field is not inside
    // the body (nothing written).
    bool setU32(quint32 offset, quint32 value);
    bool setU16(quint32 offset, quint16 value);
    bool setU16LE(quint32 offset, quint16 value);
    bool setText(quint32 offset, quint32 width, const QString& text);

    // The wire form: 8-byte header (length big-endian) and the body.
    QByteArray encode() const;

private:
    QByteArray m_data;
    quint32 m_length = 0;
};

using PREQUEST_PACKET = REQUEST_PACKET*;

Q_DECLARE_METATYPE(PREQUEST_PACKET)
