#pragma once

#include "app/diagnostics/cpropertyitem.h"

// Typed item 14: the USB receive and transmit error counters (request 1,4).
class CUsbErrorsItem : public CPropertyItem
{
public:
    CUsbErrorsItem(QTreeWidgetItem* parent, const QString& name, quint8 senderid);
    ~CUsbErrorsItem() override;

    bool handleReply(const REQUEST_PACKET* packet) override;
};
