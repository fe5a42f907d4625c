/*
 * Wraps the driver library's C entry points the way the device layer calls them. Static helpers
 * need no device: they build GUIDs, enumerate modem interface paths, read per-node texts and load
 * firmware files. An instance holds one device handle, set by open() and released by close() or
 * the destructor; the non-static methods use that handle, 0 when none is open. control() packs the
 * USB setup packet that phy(), writeParameter() and the EEPROM calls use, and bringUp() and
 * startWan() chain steps, stopping at the first result other than RAVON_OK.
 */
#include "tests/platform/ravonlib/ravondriverclient.h"

#include "platform/ravonlib/ravonsim.h"

#include <QFile>

#include <cstring>
#include <vector>

RavonDriverClient::~RavonDriverClient()
{
    close();
}

QByteArray RavonDriverClient::guid(const char* text)
{
    // guidFromText fills the 16 bytes in place; the array's own buffer is the output.
    QByteArray g(16, '\0');
    ravonsim::guidFromText(text, reinterpret_cast<uint8_t*>(g.data()));
    return g;
}

QStringList RavonDriverClient::modemPaths()
{
    QByteArray g = guid(RAVON_MODEM_INTERFACE_GUID_TEXT);
    const uint8_t* gp = reinterpret_cast<const uint8_t*>(g.constData());
    uint32_t count = 0;
    // Two calls: the first, without a buffer, only asks for the count; a failure or a count of 0
    // gives an empty list.
    if (DMINT_Enumerate(gp, nullptr, &count, 1) != RAVON_OK || count == 0)
        return {};
    // Each path occupies a fixed RAVON_TEXT_SIZE slot; e.g. a count of 2 gives two slots, the
    // second starting at offset RAVON_TEXT_SIZE.
    std::vector<char> buffer(std::size_t(count) * RAVON_TEXT_SIZE);
    if (DMINT_Enumerate(gp, buffer.data(), &count, 1) != RAVON_OK)
        return {};
    // count is read again after the second call, so the loop uses the number the library reports
    // then.
    QStringList out;
    for (uint32_t i = 0; i < count; ++i)
        out << QString::fromLatin1(buffer.data() + i * RAVON_TEXT_SIZE);
    return out;
}

QString RavonDriverClient::instanceOf(const QString& path)
{
    char buf[RAVON_TEXT_SIZE];
    uint32_t size = sizeof buf;
    // Any library failure yields an empty string; the Latin-1 copy of path lives until the call
    // returns.
    if (DMINT_InterfaceToInstanceId(path.toLatin1().constData(), buf, &size) != RAVON_OK)
        return QString();
    return QString::fromLatin1(buf);
}

// getter is any of the library's (id, buffer, size) text functions; result, when given, receives
// its code even on failure, while the returned text is empty then.
QString RavonDriverClient::nodeText(int32_t (*getter)(const char*, char*, uint32_t*), const QString& instanceId,
                                    int32_t* result)
{
    char buf[RAVON_TEXT_SIZE];
    uint32_t size = sizeof buf;
    int32_t rc = getter(instanceId.toLatin1().constData(), buf, &size);
    if (result)
        *result = rc;
    return rc == RAVON_OK ? QString::fromLatin1(buf) : QString();
}

bool RavonDriverClient::open(const QString& path)
{
    // A previous handle is closed first, so reopening does not leak one.
    close();
    m_path = path;
    if (m_path.isEmpty()) {
        QStringList paths = modemPaths();
        if (paths.isEmpty())
            return false;
        // An empty path picks the first enumerated modem; m_path keeps that choice even when
        // opening it fails.
        m_path = paths.first();
    }
    m_handle = CV740_OpenDevice(m_path.toLatin1().constData());
    return m_handle != 0;
}

void RavonDriverClient::close()
{
    if (m_handle)
        CV740_CloseDevice(m_handle);
    // Zeroing lets close() run again, as the destructor does, without closing a stale handle.
    m_handle = 0;
}

int32_t RavonDriverClient::control(uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint16_t length,
                                   uint8_t* data, uint32_t* transferred)
{
    // Fields go low byte first, e.g. value 0x01EF becomes 0xEF, 0x01 and length 2 becomes 0x02,
    // 0x00.
    uint8_t setup[8] = {type,
                        request,
                        uint8_t(value),
                        uint8_t(value >> 8),
                        uint8_t(index),
                        uint8_t(index >> 8),
                        uint8_t(length),
                        uint8_t(length >> 8)};
    uint32_t moved = 0;
    int32_t rc = CV740_UsbControl(m_handle, setup, data, &moved);
    if (transferred)
        *transferred = moved;
    return rc;
}

int32_t RavonDriverClient::phy(int command, QByteArray* reply, int length)
{
    QByteArray buffer(length, '\0');
    uint32_t moved = 0;
    // Request 0x12 on index 1 with the command as value; under the USB standard 0xC0 marks a
    // device-to-host vendor request. With length 0 no buffer is passed.
    int32_t rc = control(0xC0, 0x12, uint16_t(command), 1, uint16_t(length),
                         length ? reinterpret_cast<uint8_t*>(buffer.data()) : nullptr, &moved);
    // The reply keeps only the bytes actually moved.
    if (reply)
        *reply = buffer.left(int(moved));
    return rc;
}

int32_t RavonDriverClient::writeParameter(int number, const QByteArray& data)
{
    // control() takes a writable pointer, so the parameter bytes are sent from a copy; an empty
    // array is passed as null.
    QByteArray copy = data;
    return control(0x40, 1, uint16_t(number), 0, uint16_t(copy.size()),
                   copy.isEmpty() ? nullptr : reinterpret_cast<uint8_t*>(copy.data()));
}

int32_t RavonDriverClient::readEeprom(int address, uint16_t* value)
{
    uint8_t b[2] = {0, 0};
    int32_t rc = control(0xC0, 0x26, uint16_t(address), 0, 2, b);
    // value is written only on success, assembled low byte first: bytes 0x34, 0x12 give 0x1234.
    if (rc == RAVON_OK)
        *value = uint16_t(b[0] | (b[1] << 8));
    return rc;
}

int32_t RavonDriverClient::writeEeprom(int address, uint16_t value)
{
    uint8_t b[2] = {uint8_t(value), uint8_t(value >> 8)};
    return control(0x40, 0x25, uint16_t(address), 0, 2, b);
}

int32_t RavonDriverClient::state(int32_t* out)
{
    return CV740_GetState(m_handle, out);
}

int32_t RavonDriverClient::setState(int32_t s)
{
    return CV740_SetState(m_handle, s);
}

uint32_t RavonDriverClient::openEndpoint(int interfaceNumber, int index, int flag)
{
    // The endpoint path is the device path plus \USB\<interface>\<index>, e.g. interface 2, index
    // 0 appends \USB\2\0; a returned 0 means no endpoint was opened.
    QByteArray p = (m_path + QStringLiteral("\\USB\\%1\\%2").arg(interfaceNumber).arg(index)).toLatin1();
    return CV740_OpenEndpoint(m_handle, p.constData(), interfaceNumber, index, flag);
}

int32_t RavonDriverClient::downloadPhase(const QByteArray& image)
{
    uint32_t out = openEndpoint(2, 0, 0);
    // An endpoint that will not open is reported as 1, not as a library result.
    if (!out)
        return 1;
    uint32_t written = 0;
    int32_t rc = CV740_WriteEndpoint(m_handle, out, reinterpret_cast<const uint8_t*>(image.constData()),
                                     uint32_t(image.size()), &written, nullptr, nullptr);
    // The write endpoint is closed before the reply endpoint is opened; the count written is not
    // checked.
    CV740_CloseEndpoint(m_handle, out);
    if (rc != RAVON_OK)
        return rc;
    uint32_t in = openEndpoint(2, 1, 0);
    if (!in)
        return 1;
    uint8_t reply[512];
    uint32_t got = 0;
    rc = CV740_ReadEndpoint(m_handle, in, reply, sizeof reply, &got, nullptr, nullptr);
    CV740_CloseEndpoint(m_handle, in);
    // Only the read result counts; the reply bytes are dropped.
    return rc;
}

void RavonDriverClient::drainTrace()
{
    uint32_t trace = openEndpoint(2, 1);
    if (!trace)
        return;
    uint8_t buf[512];
    uint32_t got = 0;
    // Reads until a read no longer returns RAVON_OK.
    while (CV740_ReadEndpoint(m_handle, trace, buf, sizeof buf, &got, nullptr, nullptr) == RAVON_OK) {
    }
    CV740_CloseEndpoint(m_handle, trace);
}

int32_t RavonDriverClient::downloadFirmware(const QByteArray& phase1, const QByteArray& phase2)
{
    // The trace endpoint is emptied before phase one, and phase two runs only after phase one
    // succeeded.
    drainTrace();
    int32_t rc = downloadPhase(phase1);
    if (rc != RAVON_OK)
        return rc;
    return downloadPhase(phase2);
}

int32_t RavonDriverClient::bringUp(const QByteArray& phase1, const QByteArray& phase2)
{
    // Each step runs only if every earlier one returned RAVON_OK, so the returned code is the
    // first failing step's result.
    int32_t rc = setState(RAVON_STATE_INITIALIZING);
    if (rc == RAVON_OK)
        rc = downloadFirmware(phase1, phase2);
    if (rc == RAVON_OK)
        rc = writeParameter(17, QByteArray(1, char(11)));
    if (rc == RAVON_OK)
        rc = setState(RAVON_STATE_CONFIGURED);
    if (rc == RAVON_OK)
        rc = phy(4, nullptr, 0);
    if (rc == RAVON_OK)
        rc = setState(RAVON_STATE_LINE_SYNCING);
    return rc;
}

int32_t RavonDriverClient::startWan(bool withOam)
{
    int32_t rc = CV740_SetAlternateSetting(m_handle, 1, 1);
    if (rc == RAVON_OK)
        rc = CV740_Aal5Init(m_handle, 1, 1, 0, 1); // 0x87 in, 0x07 out
    if (rc == RAVON_OK && withOam)
        rc = CV740_StartOam(m_handle, 1, 2); // 0x06 out
    if (rc == RAVON_OK)
        rc = CV740_Aal5Start(m_handle);
    if (rc != RAVON_OK)
        return rc;
    uint32_t count = 0;
    // Child records use the same count-then-buffer pattern; with no children the successful result
    // is returned as it is.
    rc = CVBUS_EnumerateChilds(m_handle, nullptr, &count);
    if (rc != RAVON_OK || count == 0)
        return rc;
    std::vector<uint8_t> records(std::size_t(count) * RAVON_CHILD_RECORD_SIZE);
    rc = CVBUS_EnumerateChilds(m_handle, records.data(), &count);
    for (uint32_t i = 0; rc == RAVON_OK && i < count; ++i) {
        // Each record is RAVON_CHILD_RECORD_SIZE bytes with its tag at RAVON_CHILD_TAG_OFFSET;
        // adapters are connected in order until one connect fails.
        const char* tag = reinterpret_cast<const char*>(records.data() + i * RAVON_CHILD_RECORD_SIZE
                                                        + RAVON_CHILD_TAG_OFFSET);
        rc = CVETH_Connect(tag);
    }
    return rc;
}

uint8_t RavonDriverClient::lineStatus()
{
    QByteArray r;
    // 0xFF stands for any failure, including a reply that is not exactly one byte.
    if (phy(7, &r, 1) != RAVON_OK || r.size() != 1)
        return 0xFF;
    return uint8_t(r[0]);
}

QByteArray RavonDriverClient::atmInfo(bool reset)
{
    QByteArray block(RAVON_ATM_INFO_SIZE, '\0');
    if (CV740_AtmInfo(m_handle, reinterpret_cast<uint8_t*>(block.data()), RAVON_ATM_INFO_SIZE, reset ? 1 : 0)
        != RAVON_OK)
        return QByteArray();
    return block;
}

uint32_t RavonDriverClient::word(const QByteArray& block, int index)
{
    uint32_t v = 0;
    // Word index sits at bytes 4*index to 4*index+3, copied in host byte order; a block too short
    // gives 0, e.g. a 52-byte block yields word 12 but 0 for word 13.
    if (block.size() >= 4 * (index + 1))
        std::memcpy(&v, block.constData() + 4 * index, 4);
    return v;
}

QByteArray RavonDriverClient::readFile(const QString& name)
{
    QFile f(name);
    // A file that cannot be opened and an empty file both give an empty array.
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

QByteArray RavonDriverClient::samplePhase(int phase)
{
    // Phase 1 reads pirlu1_phase1.bin from RAVON_FIRMWARE_DIR.
    return readFile(QStringLiteral(RAVON_FIRMWARE_DIR "/pirlu1_phase%1.bin").arg(phase));
}
