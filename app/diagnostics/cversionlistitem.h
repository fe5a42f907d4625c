#pragma once

#include "app/diagnostics/cpropertyitem.h"

#include <QString>

// A row of the Version page: column 0 the text, column 1 the version, and a
// key (the root row "root", a group row its system type, a file row the file
// name without directory). It stands for no request.
class CVersionListItem : public CPropertyItem
{
public:
    CVersionListItem(QTreeWidget* list, const QString& text, const QString& key);
    CVersionListItem(QTreeWidgetItem* parent, const QString& text, const QString& key);
    ~CVersionListItem() override;

    virtual QString itemKey() const { return m_key; }

private:
    QString m_key;
};
