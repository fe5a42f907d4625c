/*
 * Asks for the ATM cell counters and shows the three 32-bit words of the reply as received,
 * transmitted and dropped cells, then ends the dump entry.
 */
#include "app/diagnostics/catmcountersitem.h"

#include "sources/qt/lib/net/diagprotocol.h"

CAtmCountersItem::CAtmCountersItem(QTreeWidgetItem* parent, const QString& name, quint8 senderid)
    : CPropertyItem(parent, name, diag::REQTYPE_ATM, diag::REQID_ATM_CELLS, senderid, nullptr)
{
    setExpandable(true);
}

CAtmCountersItem::~CAtmCountersItem() = default;

bool CAtmCountersItem::handleReply(const REQUEST_PACKET* packet)
{
    // Returns false when beginSingleReply rejects the packet, and adds no rows in that case.
    if (!beginSingleReply(packet))
        return false;
    addRow(this, "Received cells", QString::number(packet->word(0)));
    addRow(this, "Transmitted cells", QString::number(packet->word(1)));
    addRow(this, "Dropped cells", QString::number(packet->word(2)));
    finishDump();
    return true;
}
