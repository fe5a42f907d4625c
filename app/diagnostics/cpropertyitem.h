#pragma once

#include "sources/qt/lib/net/diagpacket.h"

#include <QDomElement>
#include <QString>
#include <QTreeWidgetItem>
#include <QtGlobal>

class CAdvancedTab;
class QDomDocument;
class QTreeWidget;

// A row of the Advanced and Version pages' trees: column 0 the name, column 1
// the value. A row may stand for one request of the diagnostics protocol
// (request type, request id, sender id; sender id 0 = sends nothing). The row
// matches replies to that request, clears its earlier reply rows, shows
// protocol errors as an "Error" row and, while a dump is collected, writes its
// reply rows into the dump document.
//
// Reply rows are plain CPropertyItems made by a typed item (deletable true);
// rows made from the configuration are marked not deletable and survive every
// clearing, at any depth.
//
// Child rows are never sorted: the tree widgets run with sorting off, so rows
// stay in the order in which they were added.
class CPropertyItem : public QTreeWidgetItem
{
public:
    // Column numbers.
    enum { ColumnName = 0, ColumnValue = 1 };

    // A top-level row of a tree (the Advanced page's root row, the Version
    // page's rows).
    CPropertyItem(QTreeWidget* parent, const QString& name, quint8 reqtype, quint8 reqid,
                  quint8 senderid, CAdvancedTab* page = nullptr);
    // Every other row: appended to the parent's children.
    CPropertyItem(QTreeWidgetItem* parent, const QString& name, quint8 reqtype, quint8 reqid,
                  quint8 senderid, CAdvancedTab* page = nullptr);
    ~CPropertyItem() override;

    quint8 requestType() const { return m_reqtype; }
    quint8 requestId() const { return m_reqid; }
    quint8 senderId() const { return m_senderid; }
    // The Advanced page (null for reply rows and for the typed items that do
    // not talk to the page).
    CAdvancedTab* tab() const { return m_page; }

    // Deletes the deletable (reply) rows below this row; rows made from the
    // configuration stay and have their own reply rows cleared.
    virtual void clearChildren();
    // The packet is this row's reply, or an error reply (group 6) with this
    // row's sender id.
    virtual bool matchesReply(const REQUEST_PACKET* packet) const;
    // Base frame: false when the packet does not match; otherwise the reply
    // rows are cleared; an error reply adds the "Error" row and gives false;
    // a reply that the row should decode gives true.
    virtual bool handleReply(const REQUEST_PACKET* packet);
    // For an error reply (group 6): adds the "Error" row with the message of
    // the code and gives true; otherwise false.
    virtual bool addErrorChild(const REQUEST_PACKET* packet);
    // Writes the rows below row into element (nested "item" elements with
    // "name" and "value"); a deletable row also gets its own attributes.
    virtual bool writeDump(QTreeWidgetItem* row, QDomElement element);
    // When a dump document is set: writes this row's reply rows under the
    // dump element, then forgets the document.
    virtual bool finishDump();

    bool isDeletable() const { return m_deletable; }
    void setDeletable(bool deletable) { m_deletable = deletable; }
    // The dump document (owned by the Advanced page) and the element under
    // which the next decoded reply is written; a null document releases it.
    void setDumpTarget(QDomDocument* document, const QDomElement& element);
    // True between setDumpTarget and finishDump.
    bool isDumping() const { return m_dumpDocument != nullptr; }

    QString name() const { return text(ColumnName); }
    QString value() const { return text(ColumnValue); }
    void setValue(const QString& value) { setText(ColumnValue, value); }

    // The message of an error code (group 6), translated; empty for an
    // unknown code.
    static QString errorText(int code);
    // Bytes as the hex views show them: two upper-case digits per byte, a
    // blank after every second byte, a short row filled with blanks so the
    // text is always 40 characters long for 16 bytes.
    static QString hexText(const uchar* bytes, int count, int rowSize = 16);
    // One character per byte (0x20 to 0x7F as they are, others '.').
    static QString printableText(const uchar* bytes, int count);

    // Most reply groups a row gathers from replies it did not ask for (per
    // connection, per PPPoE block) before the next list reply clears them: a
    // server that keeps sending them cannot grow the tree without bound.
    static constexpr int MaxReplyGroups = 4096;

protected:
    // A text of this item: translated in the context "QApplication", except
    // while the item collects a dump (dump files hold untranslated names).
    QString itemText(const char* text) const;
    // A reply row below parent (this row when parent is null) with the name
    // given through itemText() and the value as it is.
    CPropertyItem* addRow(QTreeWidgetItem* parent, const char* name, const QString& value = QString());
    // A reply row whose name is used as it is.
    CPropertyItem* addRawRow(QTreeWidgetItem* parent, const QString& name, const QString& value = QString());
    // Marks the row expandable: it shows an expand marker before it has
    // children, so that expanding it asks for its data.
    void setExpandable(bool expandable);
    // Frame of the items that decode one reply: base handleReply(); a packet
    // that matched but is not to be decoded (an error) finishes the dump entry.
    bool beginSingleReply(const REQUEST_PACKET* packet);

private:
    void init(const QString& name, quint8 reqtype, quint8 reqid, quint8 senderid, CAdvancedTab* page);

    CAdvancedTab* m_page = nullptr;
    QDomDocument* m_dumpDocument = nullptr;
    quint8 m_reqtype = 0;
    quint8 m_reqid = 0;
    quint8 m_senderid = 0;
    bool m_deletable = true;
    QDomElement m_dumpElement;
};
