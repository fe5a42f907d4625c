#pragma once

#include "app/diagnostics/cpropertyitem.h"

// Typed item 5: the modem's name=value list (request 10,1); also the base of
// the other name=value list items, which only choose their request.
class CDeviceConfigItem : public CPropertyItem
{
public:
    CDeviceConfigItem(QTreeWidgetItem* parent, const QString& name, quint8 senderid);
    CDeviceConfigItem(QTreeWidgetItem* parent, const QString& name, quint8 reqtype, quint8 reqid,
                      quint8 senderid);
    ~CDeviceConfigItem() override;

    bool handleReply(const REQUEST_PACKET* packet) override;
};
