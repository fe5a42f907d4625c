// Codec of the diagnostics protocol, checked against byte images. Values use
// distinct bytes (0x11223344, ...) so any byte-order slip shows.

#include "sources/qt/lib/net/diagpacket.h"

#include <QtTest>

using namespace diag;

namespace {

// Turns a spaced hex string such as "50 02 03" into raw bytes. Spaces are removed first so fromHex
// sees one continuous run of digits, which lets byte images be grouped by field or by word.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Views a byte array's storage as unsigned bytes for the decode and get functions. The pointer is
// valid only while the array lives and is not modified.
const uchar* bytes(const QByteArray& a)
{
    return reinterpret_cast<const uchar*>(a.constData());
}

} // namespace

// A Qt Test class. Each name_data slot builds a table of rows, and the matching slot runs once per
// row, fetching columns by name with QFETCH. Column names and types must therefore agree between
// the two slots.
class TestDiagPacket : public QObject
{
    Q_OBJECT

private slots:
    void header_data();
    void header();
    void byteOrder();
    void builders_data();
    void builders();
    void classify_data();
    void classify();
    void frame_data();
    void frame();
    void textFieldWrite_data();
    void textFieldWrite();
    void textFieldRead_data();
    void textFieldRead();
    void lists_data();
    void lists();
    void listCap();
    void packetDataArea();
    void packetReadersStayInsideBody();
    void packetWritersAndEncode();
    void itemTable_data();
    void itemTable();
};

// Each row pairs an 8-byte header image with its decoded fields. The length is the last four
// bytes, read big-endian, so "11 22 33 44" must decode as 0x11223344 and not as any byte-swapped
// value.
void TestDiagPacket::header_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<int>("control");
    QTest::addColumn<int>("reqtype");
    QTest::addColumn<int>("reqid");
    QTest::addColumn<int>("senderid");
    QTest::addColumn<quint32>("length");

    QTest::newRow("get 2.3") << hex("50 02 03 07 00 00 00 00") << 0x50 << 2 << 3 << 7 << 0u;
    QTest::newRow("distinct length") << hex("54 09 02 80 11 22 33 44") << 0x54 << 9 << 2 << 128 << 0x11223344u;
    QTest::newRow("largest length") << hex("58 07 05 00 ff ff ff fe") << 0x58 << 7 << 5 << 0 << 0xFFFFFFFEu;
}

void TestDiagPacket::header()
{
    QFETCH(QByteArray, image);
    QFETCH(int, control);
    QFETCH(int, reqtype);
    QFETCH(int, reqid);
    QFETCH(int, senderid);
    QFETCH(quint32, length);

    // The decoded header is encoded again, so every row checks both directions of the codec
    // against the same image.
    const Header h = decodeHeader(bytes(image));
    QCOMPARE(int(h.control), control);
    QCOMPARE(int(h.reqtype), reqtype);
    QCOMPARE(int(h.reqid), reqid);
    QCOMPARE(int(h.senderid), senderid);
    QCOMPARE(h.length, length);

    // The output buffer is prefilled with 0x5a. Any byte that encodeHeader fails to write stays
    // visible, instead of accidentally matching a zero in the image.
    QByteArray out(HEADER_SIZE, '\x5a');
    encodeHeader(h, reinterpret_cast<uchar*>(out.data()));
    // Compared as spaced hex, so a failure message shows exactly which byte differs.
    QCOMPARE(out.toHex(' '), image.toHex(' '));
}

void TestDiagPacket::byteOrder()
{
    // One 4-byte image is read four ways. Big-endian takes the first byte as most significant and
    // little-endian the last. The 16-bit readers use only the first two bytes.
    const QByteArray image = hex("11 22 33 44");
    QCOMPARE(getU32BE(bytes(image)), 0x11223344u);
    QCOMPARE(getU32LE(bytes(image)), 0x44332211u);
    QCOMPARE(getU16BE(bytes(image)), quint16(0x1122));
    QCOMPARE(getU16LE(bytes(image)), quint16(0x2211));

    uchar out[4] = {0, 0, 0, 0};
    putU32BE(out, 0xA1B2C3D4u);
    QCOMPARE(QByteArray(reinterpret_cast<char*>(out), 4).toHex(), QByteArray("a1b2c3d4"));
    putU32LE(out, 0xA1B2C3D4u);
    QCOMPARE(QByteArray(reinterpret_cast<char*>(out), 4).toHex(), QByteArray("d4c3b2a1"));
    // The same 16-bit value is written both ways into the two halves of out, so the expected
    // "01020201" shows big-endian order followed by little-endian order.
    putU16BE(out, 0x0102);
    putU16LE(out + 2, 0x0102);
    QCOMPARE(QByteArray(reinterpret_cast<char*>(out), 4).toHex(), QByteArray("01020201"));
}

// Each row pairs a builder's output with the exact wire image: header plus body.
void TestDiagPacket::builders_data()
{
    QTest::addColumn<QByteArray>("built");
    QTest::addColumn<QByteArray>("image");

    // This is the header that the reply, set-ack and error builders answer. The rows expect its
    // senderid 0x9c to be copied into byte 3 of their output.
    Header request;
    request.control = CONTROL_GET_REQUEST;
    request.reqtype = REQTYPE_ATM;
    request.reqid = REQID_ATM_TRAFFIC;
    request.senderid = 0x9c;

    QByteArray traffic;
    // Five big-endian words give a 20-byte body, which appears as 0x14 in the length field of the
    // reply row.
    for (quint32 w : {0x01020304u, 0x05060708u, 0x090a0b0cu, 0x0d0e0f10u, 0x11121314u}) {
        uchar b[4];
        putU32BE(b, w);
        traffic.append(reinterpret_cast<char*>(b), 4);
    }

    // The get request image has senderid 0 and length 0 because no body is passed.
    QTest::newRow("get request") << buildRequest(REQTYPE_ATM, REQID_ATM_TRAFFIC, 0)
                                 << hex("50 02 03 00 00 00 00 00");
    // With a body and the final true flag, the control byte becomes 0x52 instead of 0x50, and the
    // length field holds 4, the size of the body.
    QTest::newRow("set request 1.2 value 3")
        << buildRequest(REQTYPE_USB, REQID_USB_DATA_MODE, 0x21, hex("00 00 00 03"), true)
        << hex("52 01 02 21 00 00 00 04 00 00 00 03");
    QTest::newRow("reply 2.3 is 28 bytes") << buildReply(request, traffic)
        << hex("54 02 03 9c 00 00 00 14 01020304 05060708 090a0b0c 0d0e0f10 11121314");
    QTest::newRow("set ack") << buildSetAck(request) << hex("55 02 03 9c 00 00 00 00");
    // Per these rows, buildError puts reqtype 6 and the error code into reqid, and uses the given
    // value as senderid. It picks control 0x54 when the flag is false and 0x56 when it is true.
    QTest::newRow("error to a get") << buildError(ERROR_UNDEFINED_MSG, false, 0x42)
                                    << hex("54 06 03 42 00 00 00 00");
    QTest::newRow("error to a set or rejected") << buildError(ERROR_UNSUPPORTED_MSG, true, 0x42)
                                                << hex("56 06 05 42 00 00 00 00");
    QTest::newRow("incomplete header") << buildError(ERROR_INCORRECT_DATA_LENGTH, true, 0)
                                       << hex("56 06 06 00 00 00 00 00");
    QTest::newRow("event 1 is 8 bytes") << buildEvent(REQID_EVENT_DEVICE_PRESENT)
                                        << hex("58 07 01 00 00 00 00 00");
    QTest::newRow("event 4 is 8 bytes") << buildEvent(REQID_EVENT_LINE_DOWN)
                                        << hex("58 07 04 00 00 00 00 00");
    // Only the event given a value carries a 4-byte big-endian body. Events built without one have
    // length 0.
    QTest::newRow("event 5 is 12 bytes") << buildEvent(REQID_EVENT_USB_ERROR, 0x00000102u)
                                         << hex("58 07 05 00 00 00 00 04 00 00 01 02");
}

void TestDiagPacket::builders()
{
    QFETCH(QByteArray, built);
    QFETCH(QByteArray, image);
    QCOMPARE(built.toHex(' '), image.toHex(' '));
}

// Rows show that bit 0 is ignored for get and set, and that 0x54, 0x55 and 0x56 all count as
// replies. The rows whose high nibble is not 5 (0x40, 0x30, 0xD0) are BadMarker.
void TestDiagPacket::classify_data()
{
    QTest::addColumn<int>("control");
    QTest::addColumn<int>("expected");

    QTest::newRow("0x50 get") << 0x50 << int(ControlClass::GetRequest);
    QTest::newRow("0x51 get, bit 0 ignored") << 0x51 << int(ControlClass::GetRequest);
    QTest::newRow("0x52 set") << 0x52 << int(ControlClass::SetRequest);
    QTest::newRow("0x53 set, bit 0 ignored") << 0x53 << int(ControlClass::SetRequest);
    QTest::newRow("0x54 reply") << 0x54 << int(ControlClass::Reply);
    QTest::newRow("0x55 set ack") << 0x55 << int(ControlClass::Reply);
    QTest::newRow("0x56 error") << 0x56 << int(ControlClass::Reply);
    QTest::newRow("0x58 notification") << 0x58 << int(ControlClass::Notification);
    QTest::newRow("0x5C kind 3") << 0x5C << int(ControlClass::UnusedKind);
    QTest::newRow("0x40 no marker") << 0x40 << int(ControlClass::BadMarker);
    QTest::newRow("0x30 no marker") << 0x30 << int(ControlClass::BadMarker);
    QTest::newRow("0xD0 no marker") << 0xD0 << int(ControlClass::BadMarker);
}

void TestDiagPacket::classify()
{
    QFETCH(int, control);
    QFETCH(int, expected);
    QCOMPARE(int(classifyControl(quint8(control))), expected);
}

// Each row feeds checkFrame a stream prefix and a body cap. It expects a status and the length the
// header reports. Streams may hold bytes beyond one packet.
void TestDiagPacket::frame_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<quint32>("maxBody");
    QTest::addColumn<int>("status");
    QTest::addColumn<quint32>("length");

    QTest::newRow("nothing") << QByteArray() << MAX_REQUEST_BODY << int(FrameStatus::NeedHeader) << 0u;
    QTest::newRow("7 bytes") << hex("50 02 03 00 00 00 00") << MAX_REQUEST_BODY
                             << int(FrameStatus::NeedHeader) << 0u;
    QTest::newRow("empty body complete") << hex("50 02 03 00 00 00 00 00") << MAX_REQUEST_BODY
                                         << int(FrameStatus::Complete) << 0u;
    // The header announces 8 body bytes but only 7 follow. So checkFrame reports NeedBody, with
    // the length already decoded.
    QTest::newRow("body short by one") << hex("50 03 02 05 00 00 00 08 00 00 00 08 00 00 00")
                                       << MAX_REQUEST_BODY << int(FrameStatus::NeedBody) << 8u;
    // Trailing bytes of a following packet do not change the result. Completeness depends only on
    // having at least 8 + length bytes.
    QTest::newRow("body complete, next packet waiting")
        << hex("50 03 02 05 00 00 00 08 00 00 00 08 00 00 00 23 50 02")
        << MAX_REQUEST_BODY << int(FrameStatus::Complete) << 8u;
    // Length 0x80 = 128 is accepted while 129 in the next row is TooLong, which places the request
    // cap at 128. A header alone with an accepted length gives NeedBody.
    QTest::newRow("largest legal request body") << hex("50 0d 02 80 00 00 00 80") << MAX_REQUEST_BODY
                                                << int(FrameStatus::NeedBody) << 128u;
    QTest::newRow("one byte too long") << hex("50 0d 02 80 00 00 00 81") << MAX_REQUEST_BODY
                                       << int(FrameStatus::TooLong) << 129u;
    QTest::newRow("length near 2^32 is too long") << hex("50 01 01 00 ff ff ff ff") << MAX_REQUEST_BODY
                                                  << int(FrameStatus::TooLong) << 0xFFFFFFFFu;
    // 8 + 0xFFFFFFF8 wraps to 0 in 32 bits; the packet must not look complete.
    QTest::newRow("no wrap without a cap") << hex("50 01 01 00 ff ff ff f8") << 0xFFFFFFFFu
                                           << int(FrameStatus::NeedBody) << 0xFFFFFFF8u;
}

// The length is compared only when the stream held a full header. NeedHeader rows leave h
// unchecked.
void TestDiagPacket::frame()
{
    QFETCH(QByteArray, stream);
    QFETCH(quint32, maxBody);
    QFETCH(int, status);
    QFETCH(quint32, length);

    Header h;
    QCOMPARE(int(checkFrame(stream.constData(), stream.size(), maxBody, &h)), status);
    if (status != int(FrameStatus::NeedHeader))
        QCOMPARE(h.length, length);
}

// Each expected image is the width-byte field followed by two 0xee guard bytes, so any write past
// the field shows up.
void TestDiagPacket::textFieldWrite_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<QByteArray>("image");   // the field and two guard bytes after it

    // A shorter text gets one terminating NUL, and the bytes after it keep their prior value. A
    // text of the full width or longer gets no NUL.
    QTest::newRow("shorter: NUL, rest untouched") << QStringLiteral("ab") << 4 << hex("61 62 00 ee ee ee");
    QTest::newRow("exact: no NUL") << QStringLiteral("abcd") << 4 << hex("61 62 63 64 ee ee");
    QTest::newRow("longer: cut") << QStringLiteral("abcdef") << 4 << hex("61 62 63 64 ee ee");
    QTest::newRow("empty") << QString() << 4 << hex("00 ee ee ee ee ee");
    // Characters are stored as single Latin-1 bytes, for example é as 0xe9.
    QTest::newRow("Latin-1") << QStringLiteral("\u00e9t\u00e9") << 4 << hex("e9 74 e9 00 ee ee");
}

void TestDiagPacket::textFieldWrite()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(QByteArray, image);

    // The field is filled with 0xee before putText, so untouched bytes can be told apart from
    // written zeros.
    QByteArray field(width + 2, '\xee');
    putText(reinterpret_cast<uchar*>(field.data()), width, text);
    QCOMPARE(field.toHex(' '), image.toHex(' '));
}

void TestDiagPacket::textFieldRead_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("text");

    // getText reads up to the first NUL or width bytes, whichever comes first. Here the bytes
    // after the NUL are ignored even though they lie inside the field.
    QTest::newRow("stops at NUL") << hex("61 62 00 63 64") << 5 << QStringLiteral("ab");
    QTest::newRow("stops at field end") << hex("61 62 63 64 65") << 4 << QStringLiteral("abcd");
    // A leading NUL yields no characters. QString() compares equal to an empty string.
    QTest::newRow("empty") << hex("00 41 41") << 3 << QString();
    QTest::newRow("Latin-1") << hex("e9 00") << 2 << QStringLiteral("\u00e9");
}

void TestDiagPacket::textFieldRead()
{
    QFETCH(QByteArray, image);
    QFETCH(int, width);
    QFETCH(QString, text);
    QCOMPARE(getText(bytes(image), width), text);
}

// A list body is each string followed by one NUL. An empty list is an empty body, and an empty
// string still costs its NUL byte.
void TestDiagPacket::lists_data()
{
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<QByteArray>("image");

    QTest::newRow("empty list, empty body") << QStringList() << QByteArray();
    // 4 bytes for "a=1\0" plus 11 for the second string give 15. The size is passed explicitly
    // because the literal contains NULs.
    QTest::newRow("two strings") << QStringList{"a=1", "name=cv740"} << QByteArray("a=1\0name=cv740\0", 15);
    QTest::newRow("empty string keeps its NUL") << QStringList{"x=", ""} << QByteArray("x=\0\0", 4);
    QTest::newRow("Latin-1") << QStringList{QStringLiteral("k=\u00e9")} << QByteArray("k=\xe9\0", 4);
}

void TestDiagPacket::lists()
{
    QFETCH(QStringList, list);
    QFETCH(QByteArray, image);

    // Three checks per row: listBodySize predicts the encoded size, encodeList produces the image,
    // and decodeList recovers the same list.
    QCOMPARE(listBodySize(list), quint64(image.size()));
    QCOMPARE(encodeList(list).toHex(' '), image.toHex(' '));
    QCOMPARE(decodeList(bytes(image), quint32(image.size())), list);
}

void TestDiagPacket::listCap()
{
    // Whole strings only: "b=22" would need 5 more bytes than the 8 allowed.
    QCOMPARE(encodeList({"a=1", "b=22", "c=3"}, 8), QByteArray("a=1\0", 4));
    // "a=1\0b=2\0" is exactly 8 bytes, so with cap 8 both strings fit.
    QCOMPARE(encodeList({"a=1", "b=2"}, 8), QByteArray("a=1\0b=2\0", 8));

    // A last string without its NUL ends at the body's end; nothing past it is read.
    const QByteArray body("a=1\0b=2", 7);
    QCOMPARE(decodeList(bytes(body), quint32(body.size())), (QStringList{"a=1", "b=2"}));
    // A length of 2 cuts the first string to "a=", because decoding never reads past the size it
    // is given.
    QCOMPARE(decodeList(bytes(body), 2), QStringList{"a="});
}

void TestDiagPacket::packetDataArea()
{
    // A fresh packet has length 0, yet its data area already spans at least DATA_AREA_SIZE bytes.
    // Fixed-layout readers therefore have memory behind every offset.
    REQUEST_PACKET p(CONTROL_REPLY, REQTYPE_DEVICE, REQID_DEVICE_STATE, 3);
    QCOMPARE(p.length(), 0u);
    QVERIFY(p.dataSize() >= DATA_AREA_SIZE);

    // setBody copies the 6 bytes and sets the length to 6.
    QVERIFY(p.setBody(hex("aa bb cc dd ee ff")));
    QCOMPARE(p.length(), 6u);
    QVERIFY(p.dataSize() >= DATA_AREA_SIZE);
    // A receiver reading the fixed 9.2 layout from this short body finds zeros.
    for (quint32 i = 6; i < DATA_AREA_SIZE; ++i)
        QCOMPARE(int(p.data()[i]), 0);

    // Shrinking clears the bytes dropped from the body.
    QVERIFY(p.setLength(2));
    // These are the first and last dropped bytes. Before the shrink they held cc and ff.
    QCOMPARE(int(p.data()[2]), 0);
    QCOMPARE(int(p.data()[5]), 0);
    QCOMPARE(p.body(), hex("aa bb"));

    // List replies larger than the fixed area grow it, up to the protocol's bound.
    QVERIFY(p.setLength(DATA_AREA_SIZE + 100));
    QVERIFY(p.dataSize() >= DATA_AREA_SIZE + 100);
    // The last byte added by growing reads zero, so growth also zero-fills.
    QCOMPARE(int(p.data()[DATA_AREA_SIZE + 99]), 0);
    QVERIFY(p.setLength(MAX_REPLY_BODY));
    // One byte beyond MAX_REPLY_BODY is refused, and the length stays at the value set just
    // before.
    QVERIFY(!p.setLength(MAX_REPLY_BODY + 1));
    QCOMPARE(p.length(), MAX_REPLY_BODY);
}

void TestDiagPacket::packetReadersStayInsideBody()
{
    // Reply 9.2 cut after the serial: the qudor field lies outside the body.
    REQUEST_PACKET p(CONTROL_REPLY, REQTYPE_HARDWARE, REQID_HARDWARE_IDENTITY, 1);
    // The body ends 2 bytes past the qudor offset, so only two characters of that field lie inside
    // it.
    QByteArray body(HARDWARE_QUDOR_OFFSET + 2, '\0');
    uchar* b = reinterpret_cast<uchar*>(body.data());
    putText(b + HARDWARE_BOARD_NAME_OFFSET, HARDWARE_BOARD_NAME_WIDTH, QStringLiteral("Kesto"));
    putU32BE(b + HARDWARE_BOARD_TYPE_OFFSET, 0x00000004u);
    putText(b + HARDWARE_MAC_OFFSET, HARDWARE_MAC_WIDTH, QStringLiteral("00:11:22:33:44:55"));
    putText(b + HARDWARE_SERIAL_OFFSET, HARDWARE_SERIAL_WIDTH, QStringLiteral("SN0123456789"));
    b[HARDWARE_QUDOR_OFFSET] = 'Q';
    b[HARDWARE_QUDOR_OFFSET + 1] = 'D';
    QVERIFY(p.setBody(body));

    QCOMPARE(p.text(HARDWARE_BOARD_NAME_OFFSET, HARDWARE_BOARD_NAME_WIDTH), QStringLiteral("Kesto"));
    QCOMPARE(p.u32(HARDWARE_BOARD_TYPE_OFFSET), 4u);
    QCOMPARE(p.text(HARDWARE_MAC_OFFSET, HARDWARE_MAC_WIDTH), QStringLiteral("00:11:22:33:44:55"));
    // A 12-character serial fills its field: the reader stops at the field's end.
    QCOMPARE(p.text(HARDWARE_SERIAL_OFFSET, HARDWARE_SERIAL_WIDTH), QStringLiteral("SN0123456789"));
    // The qudor field is cut at the end of the body.
    QCOMPARE(p.text(HARDWARE_QUDOR_OFFSET, HARDWARE_QUDOR_WIDTH), QStringLiteral("QD"));
    // An offset beyond the body reads as empty text rather than touching memory past it.
    QCOMPARE(p.text(200, 10), QString());

    // Together these checks put the body length at exactly 100 bytes: 96 + 4 fits, 97 + 4 does
    // not.
    QVERIFY(p.contains(96, 4));
    QVERIFY(!p.contains(97, 4));
    QVERIFY(!p.contains(0xFFFFFFFEu, 4));   // no wrap of offset + width
    // Out-of-range numeric reads return 0. For example, u16(99) needs bytes 99 and 100, and byte
    // 100 is one past the end.
    QCOMPARE(p.u32(97), 0u);
    QCOMPARE(p.u32(0xFFFFFFFEu), 0u);
    // word takes a word index; word(4) reads offset 16 in the next test. An index this large must
    // still read 0, even though its byte offset does not fit in 32 bits.
    QCOMPARE(p.word(0x7FFFFFFFu), 0u);
    QCOMPARE(p.u16(99), 0u);
    // Doubling 0x80000000 gives 2^32, which wraps to offset 0 in 32 bits. Byte 0 is nonzero here,
    // so a zero result shows that the wrapped offset is not used.
    QCOMPARE(p.eepromWord(0x80000000u), quint16(0));

    // EEPROM words are little-endian.
    REQUEST_PACKET eeprom;
    // The item table gives 512 for this reply. Word 255 spans bytes 510 and 511, so word 256 lies
    // entirely past the body.
    QByteArray image(REPLY_SIZE_HARDWARE_EEPROM, '\0');
    image[0] = '\x34';
    image[1] = '\x12';
    image[510] = '\xcd';
    image[511] = '\xab';
    QVERIFY(eeprom.setBody(image));
    QCOMPARE(eeprom.eepromWord(0), quint16(0x1234));
    QCOMPARE(eeprom.eepromWord(255), quint16(0xabcd));
    QCOMPARE(eeprom.eepromWord(256), quint16(0));
}

void TestDiagPacket::packetWritersAndEncode()
{
    // A reply 2.3 built in place, as the server does.
    REQUEST_PACKET reply(CONTROL_REPLY, REQTYPE_ATM, REQID_ATM_TRAFFIC, 0x77);
    // The item table gives 20 bytes for 2.3. Offsets 16 to 19 hold the last word, so setU32(17)
    // and setU16(19) would both end at byte 21.
    QVERIFY(reply.setLength(REPLY_SIZE_ATM_TRAFFIC));
    QVERIFY(reply.setU32(0, 0x01020304u));
    QVERIFY(reply.setU32(16, 0xA0B0C0D0u));
    QVERIFY(!reply.setU32(17, 1));          // would end past the body
    QVERIFY(!reply.setU16(19, 1));
    QVERIFY(reply.setU16(8, 0xBEEF));
    // word(n) reads the nth big-endian 32-bit word at offset 4n, so word(4) returns the value set
    // at offset 16.
    QCOMPARE(reply.word(0), 0x01020304u);
    QCOMPARE(reply.word(4), 0xA0B0C0D0u);
    QCOMPARE(reply.u16(8), quint16(0xBEEF));
    // Bytes never written stay zero, and setU16(8) puts beef in the first half of the third word.
    QCOMPARE(reply.encode().toHex(' '),
             hex("54 02 03 77 00 00 00 14 01020304 00000000 beef0000 00000000 a0b0c0d0").toHex(' '));

    REQUEST_PACKET version(CONTROL_REPLY, REQTYPE_HOST, REQID_HOST_FILE_VERSION, 128);
    QVERIFY(version.setLength(REPLY_SIZE_HOST_FILE_VERSION));
    QVERIFY(version.setText(HOST_FILE_PATH_OFFSET, HOST_FILE_PATH_WIDTH, QStringLiteral("%APP%/cv740srv")));
    QVERIFY(version.setText(HOST_FILE_VERSION_OFFSET, HOST_FILE_VERSION_WIDTH, QStringLiteral("1.0.0.1")));
    // The item table gives 178 bytes for 13.2. 170 + 10 = 180 exceeds that, so the write is
    // refused.
    QVERIFY(!version.setText(170, 10, QStringLiteral("x")));
    QVERIFY(version.setU16LE(176, 0x0201));
    QCOMPARE(version.u16le(176), quint16(0x0201));
    // The little-endian writer stores the low byte first, so offset 176 holds 0x01.
    QCOMPARE(int(version.data()[176]), 1);
    // Reading at offset 0 returns the path written at HOST_FILE_PATH_OFFSET, so that offset is 0.
    QCOMPARE(version.text(0, HOST_FILE_PATH_WIDTH), QStringLiteral("%APP%/cv740srv"));
    QCOMPARE(version.text(HOST_FILE_VERSION_OFFSET, HOST_FILE_VERSION_WIDTH), QStringLiteral("1.0.0.1"));
    const QByteArray wire = version.encode();
    QCOMPARE(wire.size(), HEADER_SIZE + int(REPLY_SIZE_HOST_FILE_VERSION));
    // Length 0xb2 = 178 is the body size, and senderid 128 appears as 0x80.
    QCOMPARE(wire.left(HEADER_SIZE).toHex(' '), hex("54 0d 02 80 00 00 00 b2").toHex(' '));

    REQUEST_PACKET list;
    QVERIFY(list.setBody(encodeList({"a=1", "b=2"})));
    // strings() decodes the body as the same NUL-separated list that encodeList produced.
    QCOMPARE(list.strings(), (QStringList{"a=1", "b=2"}));
}

void TestDiagPacket::itemTable_data()
{
    QTest::addColumn<int>("reqtype");
    QTest::addColumn<int>("reqid");
    QTest::addColumn<qint64>("size");

    // These are expected body sizes per group.item. REPLY_SIZE_LIST marks list replies, and
    // REPLY_SIZE_UNDEFINED marks pairs that isDefinedItem must reject. 11.1 is defined with an
    // empty body, so 0 stays distinct from the undefined marker.
    const struct { int t, i; qint64 size; } rows[] = {
        {1, 1, 8}, {1, 2, 4}, {1, 3, 4}, {1, 4, 8},
        {2, 1, 12}, {2, 2, 8}, {2, 3, 20}, {2, 4, 52},
        {3, 1, REPLY_SIZE_LIST}, {3, 2, 24},
        {4, 1, 20}, {4, 2, 356},
        {5, 1, 104}, {5, 2, 2364}, {5, 3, 188},
        {8, 1, 4}, {8, 2, 4},
        {9, 1, 68}, {9, 2, 112}, {9, 3, 512},
        {10, 1, REPLY_SIZE_LIST}, {10, 2, REPLY_SIZE_LIST}, {10, 3, REPLY_SIZE_LIST},
        {11, 1, 0},
        {12, 1, REPLY_SIZE_LIST},
        {13, 1, 25}, {13, 2, 178},
        {14, 1, REPLY_SIZE_LIST},
        // Undefined: groups 0, 6, 7, 15 and above, unknown items, item 0.
        {0, 1, REPLY_SIZE_UNDEFINED}, {6, 1, REPLY_SIZE_UNDEFINED}, {7, 1, REPLY_SIZE_UNDEFINED},
        {15, 1, REPLY_SIZE_UNDEFINED}, {255, 1, REPLY_SIZE_UNDEFINED},
        {1, 0, REPLY_SIZE_UNDEFINED}, {1, 5, REPLY_SIZE_UNDEFINED}, {5, 7, REPLY_SIZE_UNDEFINED},
        {11, 2, REPLY_SIZE_UNDEFINED}, {14, 2, REPLY_SIZE_UNDEFINED},
    };
    // addRow names each row "group.item", for example "5.2", so a failing row names its item.
    for (const auto& r : rows)
        QTest::addRow("%d.%d", r.t, r.i) << r.t << r.i << r.size;
}

void TestDiagPacket::itemTable()
{
    QFETCH(int, reqtype);
    QFETCH(int, reqid);
    QFETCH(qint64, size);
    QCOMPARE(replySize(quint8(reqtype), quint8(reqid)), size);
    // isDefinedItem must agree with replySize: a pair is defined exactly when its size is not
    // REPLY_SIZE_UNDEFINED.
    QCOMPARE(isDefinedItem(quint8(reqtype), quint8(reqid)), size != REPLY_SIZE_UNDEFINED);
}

// The slots run without creating a QApplication. The moc include supplies the meta-object code
// that Q_OBJECT needs for a class declared in this .cpp file.
QTEST_APPLESS_MAIN(TestDiagPacket)
#include "tst_diagpacket.moc"
