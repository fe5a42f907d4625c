#pragma once

#include "app/diagnostics/cdeviceconfigitem.h"

// Typed item 7: the host console's environment (request 10,3).
class CEnvironmentConfigItem : public CDeviceConfigItem
{
public:
    CEnvironmentConfigItem(QTreeWidgetItem* parent, const QString& name, quint8 senderid);
    ~CEnvironmentConfigItem() override;
};
