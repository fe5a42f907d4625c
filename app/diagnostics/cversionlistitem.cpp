/*
 * Rows of the Version page: both constructors pass zero request fields and no extra pointer, and
 * keep the given lookup key.
 */
#include "app/diagnostics/cversionlistitem.h"

CVersionListItem::CVersionListItem(QTreeWidget* list, const QString& text, const QString& key)
    : CPropertyItem(list, text, 0, 0, 0, nullptr), m_key(key)
{
}

CVersionListItem::CVersionListItem(QTreeWidgetItem* parent, const QString& text, const QString& key)
    : CPropertyItem(parent, text, 0, 0, 0, nullptr), m_key(key)
{
}

CVersionListItem::~CVersionListItem() = default;
