/*
 * Typed item for the host service's system configuration: a CDeviceConfigItem bound to
 * REQTYPE_CONFIG and REQID_CONFIG_SYSTEM, with no behaviour of its own.
 */
#include "app/diagnostics/csystemconfigitem.h"

#include "sources/qt/lib/net/diagprotocol.h"

CSystemConfigItem::CSystemConfigItem(QTreeWidgetItem* parent, const QString& name, quint8 senderid)
    : CDeviceConfigItem(parent, name, diag::REQTYPE_CONFIG, diag::REQID_CONFIG_SYSTEM, senderid)
{
}

CSystemConfigItem::~CSystemConfigItem() = default;
