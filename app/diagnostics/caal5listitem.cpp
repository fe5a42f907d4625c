/*
 * Handles the AAL5 connection list in two stages. The list reply (REQID_AAL5_CONNECTIONS) is cut
 * into fixed-size records, and each record is sent back as a connection-info request through the
 * Advanced tab. Each connection-info reply then becomes one "VPI/VCI" group row. The pending count
 * set from the list reply is lowered once per connection reply, and the dump entry is finished
 * when it reaches zero.
 */
#include "app/diagnostics/caal5listitem.h"

#include "app/diagnostics/cadvancedtab.h"
#include "sources/qt/lib/net/diagprotocol.h"

CAal5ListItem::CAal5ListItem(QTreeWidgetItem* parent, const QString& name, quint8 senderid, CAdvancedTab* page)
    : CPropertyItem(parent, name, diag::REQTYPE_AAL5, diag::REQID_AAL5_CONNECTIONS, senderid, page)
{
    setExpandable(true);
}

CAal5ListItem::~CAal5ListItem() = default;

// Besides whatever the base item accepts, also claims connection-info replies that carry this
// row's sender id, so the follow-up answers reach this item.
bool CAal5ListItem::matchesReply(const REQUEST_PACKET* packet) const
{
    if (CPropertyItem::matchesReply(packet))
        return true;
    return packet && packet->senderid == senderId() && packet->reqtype == diag::REQTYPE_AAL5
           && packet->reqid == diag::REQID_AAL5_CONNECTION_INFO;
}

// Returns false for packets it does not claim and for error replies. Returns true for every list
// or connection reply it consumes, even one dropped because the group limit is reached.
bool CAal5ListItem::handleReply(const REQUEST_PACKET* packet)
{
    if (!matchesReply(packet))
        return false;

    // An error reply replaces all child rows with one error row and ends the dump entry, so a dump
    // never waits for connection replies after an error.
    if (packet->reqtype == diag::REQTYPE_ERROR) {
        clearChildren();
        addErrorChild(packet);
        finishDump();
        return false;
    }

    // A new list reply drops the groups of the previous round before the follow-up requests go
    // out.
    if (packet->reqid == diag::REQID_AAL5_CONNECTIONS) {
        clearChildren();
        // Each connection is a VPI word and a VCI word; a trailing partial record is ignored.
        const quint32 count = packet->length() / diag::RECORD_SIZE_AAL5_CONNECTION;
        // The count is set before any request is sent, so replies to this round can be counted
        // down against it.
        setPendingReplies(int(count));
        // The body is copied once so each record can be cut out of it by offset.
        const QByteArray body = packet->body();
        for (quint32 i = 0; i < count; ++i) {
            // The request echoes this row's sender id, so the tab routes the answer back here
            // through m_items.
            REQUEST_PACKET request(diag::CONTROL_GET_REQUEST, diag::REQTYPE_AAL5,
                                   diag::REQID_AAL5_CONNECTION_INFO, senderId());
            request.setBody(body.mid(int(i * diag::RECORD_SIZE_AAL5_CONNECTION),
                                     int(diag::RECORD_SIZE_AAL5_CONNECTION)));
            // Going through the tab's sendPacket, rather than to the host directly, adds one to
            // the tab's own pending count while a dump is collected, so the file waits for these
            // replies too.
            if (tab())
                tab()->sendPacket(&request);
        }
    } else {
        // Clamped at zero, so a stray connection reply with no open round cannot push the count
        // negative.
        if (pendingReplies() > 0)
            setPendingReplies(pendingReplies() - 1);
        // Once MaxReplyGroups children exist, further replies are only counted and add no rows.
        // This bounds the tree for very long lists while still letting the dump entry finish.
        if (childCount() >= MaxReplyGroups) {
            if (pendingReplies() <= 0)
                finishDump();
            return true;
        }
        // Words 0 and 1 are the VPI and VCI. With word(0)=0 and word(1)=35, the group is named
        // "0/35".
        CPropertyItem* group = addRow(this, "VPI/VCI",
                                      QStringLiteral("%1/%2").arg(QString::number(packet->word(0)),
                                                                  QString::number(packet->word(1))));
        addRow(group, "Rx frames", QString::number(packet->word(2)));
        addRow(group, "Tx frames", QString::number(packet->word(3)));
        addRow(group, "CRC errors", QString::number(packet->word(5)));
        addRow(group, "Length errors", QString::number(packet->word(4)));
    }

    // Reached both after a list reply and after a connection reply. A list with zero records sets
    // the count to 0 and finishes the dump entry at once.
    if (pendingReplies() <= 0)
        finishDump();
    return true;
}
