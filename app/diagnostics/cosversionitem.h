#pragma once

#include "app/diagnostics/cpropertyitem.h"

// Typed item 12: the host service's OS name (request 13,1).
class COSVersionItem : public CPropertyItem
{
public:
    COSVersionItem(QTreeWidgetItem* parent, const QString& name, quint8 senderid);
    ~COSVersionItem() override;

    bool handleReply(const REQUEST_PACKET* packet) override;
};
