#pragma once

#include "app/diagnostics/cpropertyitem.h"

// Typed item 11: the OAM cell counters, words 4 to 12 of the ATM information
// block (request 2,4).
class COamCountersItem : public CPropertyItem
{
public:
    COamCountersItem(QTreeWidgetItem* parent, const QString& name, quint8 senderid);
    ~COamCountersItem() override;

    bool handleReply(const REQUEST_PACKET* packet) override;
};
