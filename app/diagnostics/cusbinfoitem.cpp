/*
 * Shows one USB information reply as two child rows of this expandable item: the data mode, looked
 * up by number in a name table, and the USB speed, chosen from two known codes.
 */
#include "app/diagnostics/cusbinfoitem.h"

#include "sources/qt/lib/net/diagprotocol.h"

CUsbInfoItem::CUsbInfoItem(QTreeWidgetItem* parent, const QString& name, quint8 senderid)
    : CPropertyItem(parent, name, diag::REQTYPE_USB, diag::REQID_USB_INFO, senderid, nullptr)
{
    setExpandable(true);
}

CUsbInfoItem::~CUsbInfoItem() = default;

bool CUsbInfoItem::handleReply(const REQUEST_PACKET* packet)
{
    if (!beginSingleReply(packet))
        return false;

    static const char* const dataModes[] = {
        "None", "Bulk mode", "Isochronous-1 mode", "Isochronous-2 mode", "Isochronous-3 mode",
        "Isochronous-4 mode", "Isochronous-5 mode", "Isochronous-6 mode", "Isochronous-7 mode",
        "Isochronous-8 mode",
    };
    const quint32 dataMode = packet->word(0);
    // Word 0 indexes the ten names, so 0 to 9 give a name (for example, 2 gives "Isochronous-1
    // mode"), and 10 or more gives an empty value instead of reading past the table.
    addRow(this, "USB data mode",
           dataMode < sizeof(dataModes) / sizeof(dataModes[0]) ? itemText(dataModes[dataMode]) : QString());

    QString speed;
    // Only the full-speed and high-speed codes give a text; any other code leaves the USB mode row
    // empty.
    switch (packet->word(1)) {
    case diag::USB_SPEED_FULL: speed = itemText("Full-Speed USB mode"); break;
    case diag::USB_SPEED_HIGH: speed = itemText("Hi-Speed mode"); break;
    }
    addRow(this, "USB mode", speed);
    finishDump();
    return true;
}
