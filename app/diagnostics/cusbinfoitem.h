#pragma once

#include "app/diagnostics/cpropertyitem.h"

// Typed item 2: USB data mode and USB speed (request 1,1).
class CUsbInfoItem : public CPropertyItem
{
public:
    CUsbInfoItem(QTreeWidgetItem* parent, const QString& name, quint8 senderid);
    ~CUsbInfoItem() override;

    bool handleReply(const REQUEST_PACKET* packet) override;
};
