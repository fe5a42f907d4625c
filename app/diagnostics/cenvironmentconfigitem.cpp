/*
 * Binds the environment request (config type, environment id) to CDeviceConfigItem; it adds
 * nothing else, so replies are handled as that class handles them.
 */
#include "app/diagnostics/cenvironmentconfigitem.h"

#include "sources/qt/lib/net/diagprotocol.h"

CEnvironmentConfigItem::CEnvironmentConfigItem(QTreeWidgetItem* parent, const QString& name, quint8 senderid)
    : CDeviceConfigItem(parent, name, diag::REQTYPE_CONFIG, diag::REQID_CONFIG_ENVIRONMENT, senderid)
{
}

CEnvironmentConfigItem::~CEnvironmentConfigItem() = default;
