/*
 * Encodes and decodes the diagnostics wire format: a header of control, request type, request id
 * and sender id bytes with a big-endian 32-bit body length, followed by the body. The free
 * functions in diag check frames in a buffer, build whole packets through encodePacket, and pack
 * fixed-width Latin-1 text and NUL-ended string lists. REQUEST_PACKET pairs header fields with a
 * zero-filled data area of at least DATA_AREA_SIZE bytes and a body length m_length. Its accessors
 * check offsets against m_length, answering 0, empty or false outside it.
 */
#include "sources/qt/lib/net/diagpacket.h"

#include <climits>
#include <cstring>

namespace diag {

void encodeHeader(const Header& header, uchar* out)
{
    out[HEADER_CONTROL] = header.control;
    out[HEADER_REQTYPE] = header.reqtype;
    out[HEADER_REQID] = header.reqid;
    out[HEADER_SENDERID] = header.senderid;
    // The length is written big-endian, after the four single-byte fields.
    putU32BE(out + HEADER_LENGTH, header.length);
}

Header decodeHeader(const uchar* in)
{
    Header header;
    header.control = in[HEADER_CONTROL];
    header.reqtype = in[HEADER_REQTYPE];
    header.reqid = in[HEADER_REQID];
    header.senderid = in[HEADER_SENDERID];
    header.length = getU32BE(in + HEADER_LENGTH);
    return header;
}

ControlClass classifyControl(quint8 control)
{
    // The marker is checked first. The kind is looked at only for marked bytes, and the set flag
    // only for requests.
    if (!hasMarker(control))
        return ControlClass::BadMarker;
    switch (controlKind(control)) {
    case KIND_REQUEST:
        return isSetControl(control) ? ControlClass::SetRequest : ControlClass::GetRequest;
    case KIND_REPLY:
        return ControlClass::Reply;
    case KIND_NOTIFICATION:
        return ControlClass::Notification;
    default:
        return ControlClass::UnusedKind;
    }
}

FrameStatus checkFrame(const char* data, qint64 available, quint32 maxBody, Header* header)
{
    // The header is stored even when the result is TooLong, so the caller can report the length it
    // saw.
    if (!data || available < HEADER_SIZE)
        return FrameStatus::NeedHeader;
    const Header h = decodeHeader(reinterpret_cast<const uchar*>(data));
    if (header)
        *header = h;
    if (h.length > maxBody)
        return FrameStatus::TooLong;
    // The sum is done in 64 bits. For example, with a 10-byte body and HEADER_SIZE+9 bytes
    // available, the answer is NeedBody.
    const qint64 whole = qint64(HEADER_SIZE) + qint64(h.length);
    return available < whole ? FrameStatus::NeedBody : FrameStatus::Complete;
}

void putText(uchar* field, int width, const QString& text)
{
    if (!field || width <= 0)
        return;
    // Characters outside Latin-1 become '?'. Text longer than width is cut to width.
    const QByteArray latin1 = text.toLatin1();
    const int n = qMin(latin1.size(), width);
    if (n > 0)
        std::memcpy(field, latin1.constData(), size_t(n));
    // The terminator is written only when there is room. Text that fills the field exactly has no
    // NUL, and getText then reads the full width.
    if (n < width)
        field[n] = 0;
}

QString getText(const uchar* field, int width)
{
    if (!field || width <= 0)
        return QString();
    const void* nul = std::memchr(field, 0, size_t(width));
    // The text stops at the first NUL, or takes the whole width when there is none.
    const int n = nul ? int(static_cast<const uchar*>(nul) - field) : width;
    return QString::fromLatin1(reinterpret_cast<const char*>(field), n);
}

quint64 listBodySize(const QStringList& list)
{
    quint64 size = 0;
    for (const QString& s : list)
        size += quint64(s.toLatin1().size()) + 1;
    return size;
}

QByteArray encodeList(const QStringList& list, quint32 maxBytes)
{
    QByteArray body;
    for (const QString& s : list) {
        const QByteArray latin1 = s.toLatin1();
        // The first string that would exceed maxBytes ends the list, and later strings are not
        // tried. With maxBytes 5, {"ab","cd"} needs 3 and then 6 bytes, so the body is "ab\0".
        if (quint64(body.size()) + quint64(latin1.size()) + 1 > maxBytes)
            break;
        body.append(latin1);
        body.append('\0');
    }
    return body;
}

QStringList decodeList(const uchar* body, quint32 length)
{
    QStringList list;
    if (!body)
        return list;
    quint32 pos = 0;
    while (pos < length) {
        const void* nul = std::memchr(body + pos, 0, size_t(length - pos));
        // A last string without a NUL runs to length. For example, "a\0b" gives ["a","b"] and
        // "a\0" gives ["a"], and two NULs in a row give an empty entry.
        const quint32 end = nul ? quint32(static_cast<const uchar*>(nul) - body) : length;
        list.append(QString::fromLatin1(reinterpret_cast<const char*>(body + pos), int(end - pos)));
        pos = end + 1;
    }
    return list;
}

QByteArray encodePacket(quint8 control, quint8 reqtype, quint8 reqid, quint8 senderid,
                        const QByteArray& body)
{
    Header header;
    header.control = control;
    header.reqtype = reqtype;
    header.reqid = reqid;
    header.senderid = senderid;
    // The length always comes from the body given, so the header cannot disagree with what follows
    // it.
    header.length = quint32(body.size());
    QByteArray wire(HEADER_SIZE, '\0');
    encodeHeader(header, reinterpret_cast<uchar*>(wire.data()));
    wire.append(body);
    return wire;
}

QByteArray buildRequest(quint8 reqtype, quint8 reqid, quint8 senderid, const QByteArray& body, bool set)
{
    return encodePacket(set ? CONTROL_SET_REQUEST : CONTROL_GET_REQUEST, reqtype, reqid, senderid, body);
}

QByteArray buildReply(const Header& request, const QByteArray& body)
{
    return encodePacket(CONTROL_REPLY, request.reqtype, request.reqid, request.senderid, body);
}

QByteArray buildSetAck(const Header& request)
{
    // The acknowledgement echoes the request's type, id and sender.
    return encodePacket(CONTROL_SET_ACK, request.reqtype, request.reqid, request.senderid);
}

QByteArray buildError(quint8 code, bool set, quint8 senderid)
{
    // The code travels in the request-id byte. A failed set request gets the error-reply control,
    // a get request a plain reply.
    return encodePacket(set ? CONTROL_ERROR_REPLY : CONTROL_REPLY, REQTYPE_ERROR, code, senderid);
}

QByteArray buildEvent(quint8 code)
{
    return encodePacket(CONTROL_NOTIFICATION, REQTYPE_EVENT, code, 0);
}

QByteArray buildEvent(quint8 code, quint32 value)
{
    // The body is EVENT_USB_ERROR_BODY_SIZE zero bytes, with value written big-endian into its
    // first four bytes.
    QByteArray body(int(EVENT_USB_ERROR_BODY_SIZE), '\0');
    putU32BE(reinterpret_cast<uchar*>(body.data()), value);
    return encodePacket(CONTROL_NOTIFICATION, REQTYPE_EVENT, code, 0, body);
}

} // namespace diag

// ---------------------------------------------------------------- REQUEST_PACKET

REQUEST_PACKET::REQUEST_PACKET()
    : m_data(int(diag::DATA_AREA_SIZE), '\0')
{
}

REQUEST_PACKET::REQUEST_PACKET(quint8 control_, quint8 reqtype_, quint8 reqid_, quint8 senderid_)
    : control(control_), reqtype(reqtype_), reqid(reqid_), senderid(senderid_),
      m_data(int(diag::DATA_AREA_SIZE), '\0')
{
}

diag::Header REQUEST_PACKET::header() const
{
    diag::Header h;
    h.control = control;
    h.reqtype = reqtype;
    h.reqid = reqid;
    h.senderid = senderid;
    h.length = m_length;
    return h;
}

bool REQUEST_PACKET::setLength(quint32 length)
{
    if (length > diag::MAX_REPLY_BODY)
        return false;
    // The data area never shrinks below DATA_AREA_SIZE and grows, zero-filled, for longer bodies.
    const int needed = int(qMax(length, diag::DATA_AREA_SIZE));
    if (m_data.size() < needed) {
        const int old = m_data.size();
        m_data.resize(needed);
        std::memset(m_data.data() + old, 0, size_t(needed - old));
    }
    // Shrinking zeroes the cut tail, which keeps every byte past the body zero. Going from 10 to 4
    // zeroes bytes 4 to 9.
    if (length < m_length)
        std::memset(m_data.data() + length, 0, size_t(m_length - length));
    m_length = length;
    return true;
}

bool REQUEST_PACKET::setBody(const QByteArray& body)
{
    // The size is checked before it is narrowed to 32 bits.
    if (quint64(body.size()) > diag::MAX_REPLY_BODY || !setLength(quint32(body.size())))
        return false;
    if (!body.isEmpty())
        std::memcpy(m_data.data(), body.constData(), size_t(body.size()));
    return true;
}

QByteArray REQUEST_PACKET::body() const
{
    return m_data.left(int(m_length));
}

uchar* REQUEST_PACKET::data()
{
    return reinterpret_cast<uchar*>(m_data.data());
}

const uchar* REQUEST_PACKET::data() const
{
    return reinterpret_cast<const uchar*>(m_data.constData());
}

quint32 REQUEST_PACKET::dataSize() const
{
    return quint32(m_data.size());
}

bool REQUEST_PACKET::contains(quint32 offset, quint32 width) const
{
    // The sum is done in 64 bits so it cannot wrap. The bound is m_length, not the data area, so
    // zero bytes past the body still read as out of range.
    return quint64(offset) + quint64(width) <= quint64(m_length);
}

quint32 REQUEST_PACKET::u32(quint32 offset) const
{
    return contains(offset, 4) ? diag::getU32BE(data() + offset) : 0;
}

quint16 REQUEST_PACKET::u16(quint32 offset) const
{
    return contains(offset, 2) ? diag::getU16BE(data() + offset) : 0;
}

quint32 REQUEST_PACKET::word(quint32 index) const
{
    // The limit keeps index*4 within 32 bits; word(2) reads bytes 8 to 11.
    return index <= 0x3FFFFFFFu ? u32(index * 4) : 0;
}

quint16 REQUEST_PACKET::u16le(quint32 offset) const
{
    return contains(offset, 2) ? diag::getU16LE(data() + offset) : 0;
}

quint16 REQUEST_PACKET::eepromWord(quint32 address) const
{
    // eepromWord(3) reads bytes 6 and 7, little-endian.
    return address <= 0x7FFFFFFFu ? u16le(address * 2) : 0;
}

QString REQUEST_PACKET::text(quint32 offset, quint32 width) const
{
    if (offset >= m_length || width == 0)
        return QString();
    // The width is clipped to the end of the body: offset 4 and width 16 on a 10-byte body read 6
    // bytes.
    const quint32 n = quint32(qMin(quint64(width), quint64(m_length - offset)));
    return diag::getText(data() + offset, int(n));
}

QStringList REQUEST_PACKET::strings() const
{
    return diag::decodeList(data(), m_length);
}

bool REQUEST_PACKET::setU32(quint32 offset, quint32 value)
{
    if (!contains(offset, 4))
        return false;
    diag::putU32BE(data() + offset, value);
    return true;
}

bool REQUEST_PACKET::setU16(quint32 offset, quint16 value)
{
    if (!contains(offset, 2))
        return false;
    diag::putU16BE(data() + offset, value);
    return true;
}

bool REQUEST_PACKET::setU16LE(quint32 offset, quint16 value)
{
    if (!contains(offset, 2))
        return false;
    diag::putU16LE(data() + offset, value);
    return true;
}

bool REQUEST_PACKET::setText(quint32 offset, quint32 width, const QString& text)
{
    // The limit lets width pass as an int to putText.
    if (width > quint32(INT_MAX) || !contains(offset, width))
        return false;
    diag::putText(data() + offset, int(width), text);
    return true;
}

QByteArray REQUEST_PACKET::encode() const
{
    // Only the header and m_length body bytes are sent; the zeroed rest of the data area is not.
    QByteArray wire(diag::HEADER_SIZE + int(m_length), '\0');
    diag::encodeHeader(header(), reinterpret_cast<uchar*>(wire.data()));
    if (m_length > 0)
        std::memcpy(wire.data() + diag::HEADER_SIZE, m_data.constData(), m_length);
    return wire;
}
