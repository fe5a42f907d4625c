#pragma once

#include "app/diagnostics/cpropertyitem.h"

// Typed item 3: the three cumulative ATM cell counters (request 2,1).
class CAtmCountersItem : public CPropertyItem
{
public:
    CAtmCountersItem(QTreeWidgetItem* parent, const QString& name, quint8 senderid);
    ~CAtmCountersItem() override;

    bool handleReply(const REQUEST_PACKET* packet) override;
};
