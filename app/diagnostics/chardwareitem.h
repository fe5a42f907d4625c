#pragma once

#include "app/diagnostics/cpropertyitem.h"

// Typed item 1: the modem's hardware identity (request 9,2): chipset, MAC
// address, serial and QUDOR texts.
class CHardwareItem : public CPropertyItem
{
public:
    CHardwareItem(QTreeWidgetItem* parent, const QString& name, quint8 senderid, CAdvancedTab* page);
    ~CHardwareItem() override;

    bool handleReply(const REQUEST_PACKET* packet) override;
};
