/*
 * Shows the host service's OS name as a single row decoded from one reply.
 */
#include "app/diagnostics/cosversionitem.h"

#include "sources/qt/lib/net/diagprotocol.h"

COSVersionItem::COSVersionItem(QTreeWidgetItem* parent, const QString& name, quint8 senderid)
    : CPropertyItem(parent, name, diag::REQTYPE_HOST, diag::REQID_HOST_OS, senderid, nullptr)
{
    setExpandable(true);
}

COSVersionItem::~COSVersionItem() = default;

bool COSVersionItem::handleReply(const REQUEST_PACKET* packet)
{
    if (!beginSingleReply(packet))
        return false;
    // The name is read as text of HOST_OS_WIDTH starting at the first byte of the reply data.
    addRow(this, "Service OS", packet->text(0, diag::HOST_OS_WIDTH));
    finishDump();
    return true;
}
