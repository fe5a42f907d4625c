/*
 * Shows the OAM cell counters as a fixed list of named words from the single ATM information
 * reply. Each reply first passes through beginSingleReply(); only then are the rows added and the
 * dump entry written.
 */
#include "app/diagnostics/coamcountersitem.h"

#include "sources/qt/lib/net/diagprotocol.h"

COamCountersItem::COamCountersItem(QTreeWidgetItem* parent, const QString& name, quint8 senderid)
    : CPropertyItem(parent, name, diag::REQTYPE_ATM, diag::REQID_ATM_INFO, senderid, nullptr)
{
    setExpandable(true);
}

COamCountersItem::~COamCountersItem() = default;

bool COamCountersItem::handleReply(const REQUEST_PACKET* packet)
{
    // After an error reply, the base frame has already added the "Error" row and finished the dump
    // entry, so nothing is decoded.
    if (!beginSingleReply(packet))
        return false;
    // Words 0 to 3 (the cell counters) are not shown.
    static const struct { const char* name; quint32 word; } rows[] = {
        { "Rx loopback cells", 4 },
        { "Tx loopback cells", 5 },
        { "Rx continuity check cells", 9 },
        { "Tx continuity check cells", 10 },
        { "Rx alarm indication state cells", 6 },
        { "Rx remote defect indication cells", 7 },
        { "Tx remote defect indication cells", 8 },
        { "Tx CRC Errors", 12 },
        { "Tx Errors", 11 },
    };
    for (const auto& row : rows)
        addRow(this, row.name, QString::number(packet->word(row.word)));
    // Writes the new rows into the dump when one is being collected; otherwise this does nothing.
    finishDump();
    return true;
}
