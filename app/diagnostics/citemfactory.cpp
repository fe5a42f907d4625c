/*
 * Builds the tree rows that the Advanced page's configuration describes: a generic row that
 * carries one request, or one of fourteen typed items chosen by the type number. Every row it
 * returns is marked not deletable, so clearChildren() on an ancestor keeps it and clears only its
 * reply rows. A typed item also shows an expand marker before it has any children.
 */
#include "app/diagnostics/citemfactory.h"

#include "app/diagnostics/caal5listitem.h"
#include "app/diagnostics/cadslinfoitem.h"
#include "app/diagnostics/catmcountersitem.h"
#include "app/diagnostics/cdeviceconfigitem.h"
#include "app/diagnostics/ceeromitem.h"
#include "app/diagnostics/cenvironmentconfigitem.h"
#include "app/diagnostics/chardwareitem.h"
#include "app/diagnostics/cinterfacelistitem.h"
#include "app/diagnostics/coamcountersitem.h"
#include "app/diagnostics/cosversionitem.h"
#include "app/diagnostics/csystemconfigitem.h"
#include "app/diagnostics/csystemsummaryitem.h"
#include "app/diagnostics/cusberrorsitem.h"
#include "app/diagnostics/cusbinfoitem.h"

CItemFactory::~CItemFactory() = default;

CPropertyItem* CItemFactory::createItem(QTreeWidgetItem* parent, const QString& name, quint8 reqtype,
                                        quint8 reqid, quint8 senderid, CAdvancedTab* page)
{
    // The generic row keeps the request but decodes nothing: the base handleReply() only clears
    // old reply rows and adds an "Error" row.
    auto* item = new CPropertyItem(parent, name, reqtype, reqid, senderid, page);
    item->setDeletable(false);
    return item;
}

CPropertyItem* CItemFactory::createTypedItem(QTreeWidgetItem* parent, const QString& name, int type,
                                             CAdvancedTab* page)
{
    // The type doubles as the sender id, so type 10 sends and matches replies with sender id 10.
    const quint8 senderid = quint8(type);
    CPropertyItem* item = nullptr;
    switch (type) {
    // Only the hardware, AAL5 list, ADSL info and interface list items are handed the page; the
    // others are built without it.
    case ITEM_TYPE_HARDWARE: item = new CHardwareItem(parent, name, senderid, page); break;
    case ITEM_TYPE_USB_INFO: item = new CUsbInfoItem(parent, name, senderid); break;
    case ITEM_TYPE_ATM_COUNTERS: item = new CAtmCountersItem(parent, name, senderid); break;
    case ITEM_TYPE_EEROM: item = new CEEROMItem(parent, name, senderid); break;
    case ITEM_TYPE_DEVICE_CONFIG: item = new CDeviceConfigItem(parent, name, senderid); break;
    case ITEM_TYPE_SYSTEM_CONFIG: item = new CSystemConfigItem(parent, name, senderid); break;
    case ITEM_TYPE_ENVIRONMENT_CONFIG: item = new CEnvironmentConfigItem(parent, name, senderid); break;
    case ITEM_TYPE_AAL5_LIST: item = new CAal5ListItem(parent, name, senderid, page); break;
    case ITEM_TYPE_ADSL_INFO: item = new CAdslInfoItem(parent, name, senderid, page); break;
    case ITEM_TYPE_INTERFACE_LIST: item = new CInterfaceListItem(parent, name, senderid, page); break;
    case ITEM_TYPE_OAM_COUNTERS: item = new COamCountersItem(parent, name, senderid); break;
    case ITEM_TYPE_OS_VERSION: item = new COSVersionItem(parent, name, senderid); break;
    case ITEM_TYPE_SYSTEM_SUMMARY: item = new CSystemSummaryItem(parent, name, senderid); break;
    case ITEM_TYPE_USB_ERRORS: item = new CUsbErrorsItem(parent, name, senderid); break;
    // An unknown type returns before the indicator and deletable flag are set, and nothing is
    // allocated.
    default: return nullptr;
    }
    // Shows the marker before any reply has arrived, so the row can be opened to ask for its data.
    item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    item->setDeletable(false);
    return item;
}
