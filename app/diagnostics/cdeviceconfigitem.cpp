/*
 * Shows a reply made of name=value strings as one row per pair. The three-argument constructor
 * fixes the device-configuration request. The five-argument one lets other list items reuse the
 * same parsing with their own request.
 */
#include "app/diagnostics/cdeviceconfigitem.h"

#include "sources/qt/lib/net/diagprotocol.h"

CDeviceConfigItem::CDeviceConfigItem(QTreeWidgetItem* parent, const QString& name, quint8 senderid)
    : CDeviceConfigItem(parent, name, diag::REQTYPE_CONFIG, diag::REQID_CONFIG_DEVICE, senderid)
{
}

// Rows start expandable so the user can open them and trigger the request.
CDeviceConfigItem::CDeviceConfigItem(QTreeWidgetItem* parent, const QString& name, quint8 reqtype,
                                     quint8 reqid, quint8 senderid)
    : CPropertyItem(parent, name, reqtype, reqid, senderid, nullptr)
{
    setExpandable(true);
}

CDeviceConfigItem::~CDeviceConfigItem() = default;

bool CDeviceConfigItem::handleReply(const REQUEST_PACKET* packet)
{
    if (!beginSingleReply(packet))
        return false;
    // One row per string of the form name=value; anything else adds no row.
    const QStringList strings = packet->strings();
    for (const QString& entry : strings) {
        // Empty parts are dropped before counting. "a==b" gives the row a/b, while "a=b=c" and
        // "=x" give no row.
        const QStringList parts = entry.split(QLatin1Char('='), Qt::SkipEmptyParts);
        if (parts.size() == 2)
            addRawRow(this, parts.at(0), parts.at(1));
    }
    finishDump();
    return true;
}
