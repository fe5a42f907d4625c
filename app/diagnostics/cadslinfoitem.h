#pragma once

#include "app/diagnostics/cpropertyitem.h"

// Typed item 9: the DSL line figures of the line record extract (request
// 4,2), downstream and upstream, with the mode named through the main window
// (board type and mode texts) and, on board type 4, the latency bits, labels
// and build date.
class CAdslInfoItem : public CPropertyItem
{
public:
    CAdslInfoItem(QTreeWidgetItem* parent, const QString& name, quint8 senderid, CAdvancedTab* page);
    ~CAdslInfoItem() override;

    bool handleReply(const REQUEST_PACKET* packet) override;
};
