#pragma once

#include "app/diagnostics/cpropertyitem.h"

// Typed item 8: the AAL5 connections. The reply (3,1) lists the connections;
// the item asks (3,2) for each one through the Advanced page and shows every
// answer as a "VPI/VCI" group. A dump entry is finished when no connection
// reply is expected any more.
class CAal5ListItem : public CPropertyItem
{
public:
    CAal5ListItem(QTreeWidgetItem* parent, const QString& name, quint8 senderid, CAdvancedTab* page);
    ~CAal5ListItem() override;

    bool matchesReply(const REQUEST_PACKET* packet) const override;
    bool handleReply(const REQUEST_PACKET* packet) override;

    // Connection replies (3,2) still expected.
    virtual int pendingReplies() const { return m_pendingReplies; }
    virtual void setPendingReplies(int count) { m_pendingReplies = count; }

private:
    int m_pendingReplies = 0;
};
