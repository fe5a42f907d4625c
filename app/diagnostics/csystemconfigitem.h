#pragma once

#include "app/diagnostics/cdeviceconfigitem.h"

// Typed item 6: the host service's own name=value list (request 10,2).
class CSystemConfigItem : public CDeviceConfigItem
{
public:
    CSystemConfigItem(QTreeWidgetItem* parent, const QString& name, quint8 senderid);
    ~CSystemConfigItem() override;
};
