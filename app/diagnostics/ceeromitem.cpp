#include "app/diagnostics/ceeromitem.h"

#include "sources/qt/lib/net/diagprotocol.h"

#include <QCoreApplication>

CEEROMItem::CEEROMItem(QTreeWidgetItem* parent, const QString& name, quint8 senderid)
    : CPropertyItem(parent, name, diag::REQTYPE_HARDWARE, diag::REQID_HARDWARE_EEPROM, senderid, nullptr)
{
    setExpandable(true);
    // Removed by the first reply's clearing.
    addRawRow(this, QCoreApplication::translate("QApplication", "Updating"),
              QCoreApplication::translate("QApplication", "Retrieving data, please wait ..."));
}

CEEROMItem::~CEEROMItem() = default;

bool CEEROMItem::handleReply(const REQUEST_PACKET* packet)
{
    if (!beginSingleReply(packet))
        return false;
    // Rows of 16 bytes named by their offset in 16-bit words; the last row may be shorter.
    const quint32 length = packet->length();
    const uchar* body = packet->data();
    for (quint32 offset = 0; offset < length; offset += 16) {
        const int count = int(qMin<quint32>(16, length - offset));
        addRawRow(this, QStringLiteral("0x%1").arg(offset / 2, 2, 16, QLatin1Char('0')),
                  hexText(body + offset, count));
    }
    finishDump();
    return true;
}
