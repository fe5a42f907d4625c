#pragma once

#include "app/diagnostics/cdeviceconfigitem.h"

// Typed item 13: the host's system summary (request 14,1).
class CSystemSummaryItem : public CDeviceConfigItem
{
public:
    CSystemSummaryItem(QTreeWidgetItem* parent, const QString& name, quint8 senderid);
    ~CSystemSummaryItem() override;
};
