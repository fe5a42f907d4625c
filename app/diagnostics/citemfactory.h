#pragma once

#include <QString>
#include <QtGlobal>

class CAdvancedTab;
class CPropertyItem;
class QTreeWidgetItem;

// The configured item types (attribute "type"); the type is also the typed
// item's sender id.
enum ItemType {
    ITEM_TYPE_HARDWARE = 1,
    ITEM_TYPE_USB_INFO = 2,
    ITEM_TYPE_ATM_COUNTERS = 3,
    ITEM_TYPE_EEROM = 4,
    ITEM_TYPE_DEVICE_CONFIG = 5,
    ITEM_TYPE_SYSTEM_CONFIG = 6,
    ITEM_TYPE_ENVIRONMENT_CONFIG = 7,
    ITEM_TYPE_AAL5_LIST = 8,
    ITEM_TYPE_ADSL_INFO = 9,
    ITEM_TYPE_INTERFACE_LIST = 10,
    ITEM_TYPE_OAM_COUNTERS = 11,
    ITEM_TYPE_OS_VERSION = 12,
    ITEM_TYPE_SYSTEM_SUMMARY = 13,
    ITEM_TYPE_USB_ERRORS = 14,
};

// Makes the rows that the Advanced page's configuration describes.
class CItemFactory
{
public:
    virtual ~CItemFactory();

    // A generic row with exactly that request (it decodes nothing); not deletable.
    CPropertyItem* createItem(QTreeWidgetItem* parent, const QString& name, quint8 reqtype,
                              quint8 reqid, quint8 senderid, CAdvancedTab* page);
    // The typed item of type 1 to 14 (sender id = type), expandable, not
    // deletable; null for any other type (nothing is made).
    CPropertyItem* createTypedItem(QTreeWidgetItem* parent, const QString& name, int type,
                                   CAdvancedTab* page);
};
