/*
 * Decodes the hardware identity reply into four text rows under this item. A packet that
 * beginSingleReply() rejects gets false and adds nothing.
 */
#include "app/diagnostics/chardwareitem.h"

#include "sources/qt/lib/net/diagprotocol.h"

CHardwareItem::CHardwareItem(QTreeWidgetItem* parent, const QString& name, quint8 senderid, CAdvancedTab* page)
    : CPropertyItem(parent, name, diag::REQTYPE_HARDWARE, diag::REQID_HARDWARE_IDENTITY, senderid, page)
{
    setExpandable(true);
}

CHardwareItem::~CHardwareItem() = default;

bool CHardwareItem::handleReply(const REQUEST_PACKET* packet)
{
    // Only after the packet is accepted are rows added, each read from a fixed offset and width of
    // the body.
    if (!beginSingleReply(packet))
        return false;
    // The board type word at 64 is not shown.
    addRow(this, "Chipset", packet->text(diag::HARDWARE_BOARD_NAME_OFFSET, diag::HARDWARE_BOARD_NAME_WIDTH));
    addRow(this, "MAC Address", packet->text(diag::HARDWARE_MAC_OFFSET, diag::HARDWARE_MAC_WIDTH));
    addRow(this, "Serial", packet->text(diag::HARDWARE_SERIAL_OFFSET, diag::HARDWARE_SERIAL_WIDTH));
    addRow(this, "QUDOR", packet->text(diag::HARDWARE_QUDOR_OFFSET, diag::HARDWARE_QUDOR_WIDTH));
    finishDump();
    return true;
}
