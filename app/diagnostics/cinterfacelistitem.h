#pragma once

#include "app/diagnostics/cpropertyitem.h"

// Typed item 10: the network interfaces on the modem's bus (request 12,1).
// For every PPPoE interface it asks the PPPoE counters (5,1) and information
// (5,3) through the Advanced page and adds them below the interface rows
// whose name the replies carry.
class CInterfaceListItem : public CPropertyItem
{
public:
    CInterfaceListItem(QTreeWidgetItem* parent, const QString& name, quint8 senderid, CAdvancedTab* page);
    ~CInterfaceListItem() override;

    bool matchesReply(const REQUEST_PACKET* packet) const override;
    bool handleReply(const REQUEST_PACKET* packet) override;

private:
    void showInterfaces(const REQUEST_PACKET* packet);
    void showPppoeCounters(const REQUEST_PACKET* packet);
    void showPppoeInfo(const REQUEST_PACKET* packet);
    QList<CPropertyItem*> interfaceRows(const QString& name) const;
};
