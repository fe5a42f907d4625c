/*
 * Shows the two USB error counters of one reply as child rows of this expandable item, both as
 * decimal numbers.
 */
#include "app/diagnostics/cusberrorsitem.h"

#include "sources/qt/lib/net/diagprotocol.h"

CUsbErrorsItem::CUsbErrorsItem(QTreeWidgetItem* parent, const QString& name, quint8 senderid)
    : CPropertyItem(parent, name, diag::REQTYPE_USB, diag::REQID_USB_ERRORS, senderid, nullptr)
{
    setExpandable(true);
}

CUsbErrorsItem::~CUsbErrorsItem() = default;

bool CUsbErrorsItem::handleReply(const REQUEST_PACKET* packet)
{
    // When beginSingleReply refuses the packet, false is returned and no rows are added.
    if (!beginSingleReply(packet))
        return false;
    // Word 0 is shown as the receive count and word 1 as the transmit count.
    addRow(this, "Usb Rx Errors", QString::number(packet->word(0)));
    addRow(this, "Usb Tx Errors", QString::number(packet->word(1)));
    finishDump();
    return true;
}
