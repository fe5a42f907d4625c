/*
 * Typed item for the host's system summary: a CDeviceConfigItem bound to REQTYPE_SYSTEM and
 * REQID_SYSTEM_SUMMARY, with no behaviour of its own.
 */
#include "app/diagnostics/csystemsummaryitem.h"

#include "sources/qt/lib/net/diagprotocol.h"

CSystemSummaryItem::CSystemSummaryItem(QTreeWidgetItem* parent, const QString& name, quint8 senderid)
    : CDeviceConfigItem(parent, name, diag::REQTYPE_SYSTEM, diag::REQID_SYSTEM_SUMMARY, senderid)
{
}

CSystemSummaryItem::~CSystemSummaryItem() = default;
