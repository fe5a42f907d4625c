/*
 * Shows the DSL line record reply as a Downstream group and an Upstream group of rows, taking each
 * figure from a fixed body offset listed in a table. The main window, reached through the Advanced
 * tab, gives the board type and the text of the synchronization mode. Boards of type 4 also get
 * latency bits, the label, the analog front end bytes and the build date. Every other board gets
 * only the mode row, built from the raw mode field. Each path ends the dump entry once.
 */
#include "app/diagnostics/cadslinfoitem.h"

#include "app/diagnostics/cadvancedtab.h"
#include "app/diagnostics/cdiagpagehost.h"
#include "sources/qt/lib/net/diagprotocol.h"

#include <QCoreApplication>

namespace {

// Scaled values print like printf's "%g": up to six significant digits, no trailing zeros.
QString scaled(double value)
{
    // For example, 12.3 prints as "12.3" and 1234567 as "1.23457e+06".
    return QString::number(value, 'g', 6);
}

// One displayed figure: its row name, its byte offset in the reply body, and how the raw bytes are
// read and scaled.
struct Field
{
    const char* name;
    quint32 offset;
    enum Kind { U32, S16Half, U16Tenth } kind;
};

// Body offsets of the line record extract.
const Field downstream[] = {
    { "Fast rate", 36, Field::U32 },
    { "Interleaved rate", 32, Field::U32 },
    { "SNR", 6, Field::S16Half },
    { "Attenuation", 282, Field::U16Tenth },
    { "Power", 286, Field::U16Tenth },
    { "FEC bearer 0", 72, Field::U32 },
    { "FEC bearer 1", 76, Field::U32 },
    { "HEC bearer 0", 40, Field::U32 },
    { "HEC bearer 1", 44, Field::U32 },
    { "CRC bearer 0", 56, Field::U32 },
    { "CRC bearer 1", 60, Field::U32 },
};

// Same row names as the downstream table, but at different offsets. Upstream SNR is read as an
// unsigned tenth, not as a signed half like downstream.
const Field upstream[] = {
    { "Fast rate", 28, Field::U32 },
    { "Interleaved rate", 24, Field::U32 },
    { "SNR", 280, Field::U16Tenth },
    { "Attenuation", 284, Field::U16Tenth },
    { "Power", 288, Field::U16Tenth },
    { "FEC bearer 0", 80, Field::U32 },
    { "FEC bearer 1", 84, Field::U32 },
    { "HEC bearer 0", 48, Field::U32 },
    { "HEC bearer 1", 52, Field::U32 },
    { "CRC bearer 0", 64, Field::U32 },
    { "CRC bearer 1", 68, Field::U32 },
};

// S16Half reads the 16-bit value as signed before halving, so a raw 0xFFFE gives -1. U16Tenth
// stays unsigned, so a raw 123 gives 12.3.
QString fieldText(const REQUEST_PACKET* packet, const Field& field)
{
    switch (field.kind) {
    case Field::U32:
        return QString::number(packet->u32(field.offset));
    case Field::S16Half:
        return scaled(qint16(packet->u16(field.offset)) * 0.5);
    case Field::U16Tenth:
        return scaled(packet->u16(field.offset) * 0.1);
    }
    return QString();
}

// Byte offsets into the reply body, used only on boards with labels, except the mode field, which
// every board reads.
constexpr quint32 ModeOffset = 12;
constexpr quint32 UpstreamLatencyOffset = 14;
constexpr quint32 DownstreamLatencyOffset = 16;
constexpr quint32 LabelOffset = 304;
constexpr quint32 LabelWidth = 32;
constexpr quint32 AfeOffset = 336;
constexpr quint32 AfeWidth = 16;
constexpr quint32 BuildDateOffset = 352;
// Board type 4 selects the full layout. Without a tab or a host, the type falls back to
// BoardTypeUnknown, which takes the short layout.
constexpr int BoardTypeWithLabels = 4;
constexpr int BoardTypeUnknown = 255;

} // namespace

CAdslInfoItem::CAdslInfoItem(QTreeWidgetItem* parent, const QString& name, quint8 senderid, CAdvancedTab* page)
    : CPropertyItem(parent, name, diag::REQTYPE_ADSL, diag::REQID_ADSL_LINE_INFO, senderid, page)
{
    setExpandable(true);
}

CAdslInfoItem::~CAdslInfoItem() = default;

bool CAdslInfoItem::handleReply(const REQUEST_PACKET* packet)
{
    if (!beginSingleReply(packet))
        return false;

    CDiagPageHost* host = tab() ? tab()->dialog() : nullptr;
    const int boardType = host ? host->boardType() : BoardTypeUnknown;

    CPropertyItem* down = addRow(this, "Downstream");
    for (const Field& field : downstream)
        addRow(down, field.name, fieldText(packet, field));
    CPropertyItem* up = addRow(this, "Upstream");
    for (const Field& field : upstream)
        addRow(up, field.name, fieldText(packet, field));

    // Read once and used in both layouts: raw on the short path, reduced to its highest set bit on
    // the full path.
    const quint16 modeField = packet->u16(ModeOffset);
    // Returns an empty name when there is no host. The description that adslModeText also fills is
    // discarded here.
    auto modeName = [host](int mode) {
        QString name, description;
        if (host)
            host->adslModeText(mode, name, description);
        return name;
    };

    // The short path hands the whole 16-bit field to adslModeText, not a bit number.
    if (boardType != BoardTypeWithLabels) {
        // On these boards the row name is translated also while dumping.
        addRawRow(this, QCoreApplication::translate("QApplication", "Synchronization mode"), modeName(modeField));
        finishDump();
        return true;
    }

    // Adds four 0/1 rows from the latency field: bits 0 and 1 are the two paths, bits 8 and 9 the
    // two bearers. For example, 0x0201 gives path 0 = 1, path 1 = 0, bearer 0 = 0, bearer 1 = 1.
    auto addLatency = [this](CPropertyItem* group, quint16 bits) {
        auto bit = [bits](int n) { return QString::number((bits >> n) & 1); };
        addRow(group, "Latency path 0", bit(0));
        addRow(group, "Latency path 1", bit(1));
        addRow(group, "Latency bearer 0", bit(8));
        addRow(group, "Latency bearer 1", bit(9));
    };
    addLatency(down, packet->u16(DownstreamLatencyOffset));
    addLatency(up, packet->u16(UpstreamLatencyOffset));

    // The mode is the number of the highest bit set, 0 when none is.
    int mode = 0;
    // For example, a mode field of 0x000A (bits 1 and 3) gives mode 3.
    for (int bit = 0; bit < 16; ++bit) {
        if (modeField & (1u << bit))
            mode = bit;
    }
    addRow(this, "Synchronization mode", modeName(mode));

    // Reads the fixed-width text field at LabelOffset.
    addRow(this, "KDSL Label", packet->text(LabelOffset, LabelWidth));

    // Each byte becomes lower-case hex padded to two characters, plus a space; 0x0A becomes " a ".
    // The loop stops at 16 bytes or at the end of the body, whichever comes first.
    QString afe;
    for (quint32 i = 0; i < AfeWidth && packet->contains(AfeOffset + i, 1); ++i)
        afe += QStringLiteral("%1 ").arg(uint(packet->data()[AfeOffset + i]), 2, 16, QLatin1Char(' '));
    addRow(this, "Analog front end label", afe);

    // The four bytes, from low to high, are day, month, minute and hour. The format places byte 3
    // (%4) before byte 2 (%3) to print hour:minute.
    const quint32 date = packet->u32(BuildDateOffset);
    addRow(this, "Buid date",
           QStringLiteral("day/mon %1/%2 hr:min %4:%3\n")
               .arg(QString::number(date & 0xFF), QString::number((date >> 8) & 0xFF),
                    QString::number((date >> 16) & 0xFF), QString::number((date >> 24) & 0xFF)));
    finishDump();
    return true;
}
