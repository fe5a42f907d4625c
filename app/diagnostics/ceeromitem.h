#pragma once

#include "app/diagnostics/cpropertyitem.h"

// Typed item 4: the modem's EEPROM image (request 9,3) in rows of 16 bytes,
// each named by its offset in 16-bit words. Shows "Updating" until the first
// reply arrives.
class CEEROMItem : public CPropertyItem
{
public:
    CEEROMItem(QTreeWidgetItem* parent, const QString& name, quint8 senderid);
    ~CEEROMItem() override;

    bool handleReply(const REQUEST_PACKET* packet) override;
};
