/*
 * Implements the shared behaviour of the diagnostics tree rows. A reply is matched by sender id
 * and request, earlier reply rows are cleared, and error replies become an "Error" row. Reply rows
 * are written into a pending dump element as nested "item" elements. Static helpers format the
 * error messages, the hex views and the printable-byte views.
 */
#include "app/diagnostics/cpropertyitem.h"

#include "sources/qt/lib/net/diagprotocol.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QTreeWidget>

namespace {
// Reply texts are translated in this fixed context, whichever class adds them.
const char* const kReplyContext = "QApplication";
}

CPropertyItem::CPropertyItem(QTreeWidget* parent, const QString& name, quint8 reqtype, quint8 reqid,
                             quint8 senderid, CAdvancedTab* page)
    : QTreeWidgetItem(parent)
{
    init(name, reqtype, reqid, senderid, page);
}

CPropertyItem::CPropertyItem(QTreeWidgetItem* parent, const QString& name, quint8 reqtype, quint8 reqid,
                             quint8 senderid, CAdvancedTab* page)
    : QTreeWidgetItem(parent)
{
    init(name, reqtype, reqid, senderid, page);
}

CPropertyItem::~CPropertyItem() = default;

void CPropertyItem::init(const QString& name, quint8 reqtype, quint8 reqid, quint8 senderid,
                         CAdvancedTab* page)
{
    m_page = page;
    m_reqtype = reqtype;
    m_reqid = reqid;
    m_senderid = senderid;
    // Column 0 holds the name; the value column stays empty until setValue() or a reply row sets
    // it.
    setText(ColumnName, name);
}

void CPropertyItem::clearChildren()
{
    // Walk backwards so that deleting a child never disturbs the indices still to visit.
    for (int i = childCount() - 1; i >= 0; --i) {
        QTreeWidgetItem* child = this->child(i);
        // Children that are not CPropertyItems are deleted as well; configuration rows are kept
        // and only their own reply rows are cleared.
        auto* row = dynamic_cast<CPropertyItem*>(child);
        if (!row || row->isDeletable())
            delete child;
        else
            row->clearChildren();
    }
}

bool CPropertyItem::matchesReply(const REQUEST_PACKET* packet) const
{
    // A null packet never matches, and neither does any packet with another sender id.
    if (!packet || packet->senderid != m_senderid)
        return false;
    // An error reply matches on sender id alone, because its request id carries the error code
    // rather than this row's request.
    if (packet->reqtype == diag::REQTYPE_ERROR)
        return true;
    return packet->reqtype == m_reqtype && packet->reqid == m_reqid;
}

bool CPropertyItem::handleReply(const REQUEST_PACKET* packet)
{
    if (!matchesReply(packet))
        return false;
    // Clears before checking for an error, so old values disappear even when the reply is an
    // error.
    clearChildren();
    // Returns false after adding the error row, so callers skip decoding.
    if (addErrorChild(packet))
        return false;
    return true;
}

bool CPropertyItem::addErrorChild(const REQUEST_PACKET* packet)
{
    if (!packet || packet->reqtype != diag::REQTYPE_ERROR)
        return false;
    // The error row is translated also while dumping.
    addRawRow(this, QCoreApplication::translate(kReplyContext, "Error"), errorText(packet->reqid));
    return true;
}

QString CPropertyItem::errorText(int code)
{
    switch (code) {
    case diag::ERROR_UNSUCCESSFUL:
        return QCoreApplication::translate(kReplyContext, "Request unsuccessful");
    case diag::ERROR_DEVICE_DISCONNECTED:
        return QCoreApplication::translate(kReplyContext, "Device not connected");
    case diag::ERROR_UNDEFINED_MSG:
        return QCoreApplication::translate(kReplyContext, "Undefined request");
    case diag::ERROR_UNSUPPORTED_ACTION:
        return QCoreApplication::translate(kReplyContext, "Unsupported action");
    case diag::ERROR_UNSUPPORTED_MSG:
        return QCoreApplication::translate(kReplyContext, "Unsupported message");
    case diag::ERROR_INCORRECT_DATA_LENGTH:
        return QCoreApplication::translate(kReplyContext, "Incorrect data length");
    }
    // An unknown code gives an empty string, and addRawRow() then leaves the value column empty.
    return QString();
}

bool CPropertyItem::writeDump(QTreeWidgetItem* row, QDomElement element)
{
    // With no dump pending, nothing is written, yet the result is still true.
    if (!m_dumpDocument || !row)
        return true;
    auto* property = dynamic_cast<CPropertyItem*>(row);
    // Configuration rows get no name or value attributes of their own; only reply rows carry them.
    if (property && property->isDeletable()) {
        element.setAttribute(QStringLiteral("value"), row->text(ColumnValue));
        element.setAttribute(QStringLiteral("name"), row->text(ColumnName));
    }
    for (int i = 0; i < row->childCount(); ++i) {
        QTreeWidgetItem* child = row->child(i);
        QDomElement item = m_dumpDocument->createElement(QStringLiteral("item"));
        // A child with children becomes a nested element filled recursively; a childless child
        // always gets its name and value.
        if (child->childCount() > 0) {
            writeDump(child, item);
        } else {
            item.setAttribute(QStringLiteral("value"), child->text(ColumnValue));
            item.setAttribute(QStringLiteral("name"), child->text(ColumnName));
        }
        element.appendChild(item);
    }
    return true;
}

bool CPropertyItem::finishDump()
{
    if (m_dumpDocument) {
        // Writes first and then forgets the target, so later replies are not written into the same
        // element again.
        writeDump(this, m_dumpElement);
        m_dumpDocument = nullptr;
        m_dumpElement = QDomElement();
    }
    return true;
}

void CPropertyItem::setDumpTarget(QDomDocument* document, const QDomElement& element)
{
    m_dumpDocument = document;
    // A null document also drops the element, so isDumping() and the pending element are cleared
    // together.
    m_dumpElement = document ? element : QDomElement();
}

QString CPropertyItem::hexText(const uchar* bytes, int count, int rowSize)
{
    QString out;
    out.reserve(rowSize * 5 / 2 + 1);
    static const char digits[] = "0123456789ABCDEF";
    for (int i = 0; i < rowSize; ++i) {
        // Positions past count, or all positions when bytes is null, are padded with two blanks so
        // the columns stay aligned; for example, bytes AB 01 with rowSize 4 give "AB01" plus a
        // blank, then four blanks and a blank, 10 characters in all.
        if (i < count && bytes) {
            out += QLatin1Char(digits[bytes[i] >> 4]);
            out += QLatin1Char(digits[bytes[i] & 0x0F]);
        } else {
            out += QLatin1String("  ");
        }
        // A blank follows each odd index, so bytes are grouped in pairs.
        if (i % 2 == 1)
            out += QLatin1Char(' ');
    }
    return out;
}

QString CPropertyItem::printableText(const uchar* bytes, int count)
{
    QString out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) {
        const uchar c = bytes[i];
        // Bytes below 0x20 or above 0x7F become '.'.
        out += (c >= 0x20 && c <= 0x7F) ? QChar(c) : QLatin1Char('.');
    }
    return out;
}

QString CPropertyItem::itemText(const char* text) const
{
    // While dumping, names are kept untranslated, so dump files hold the same names whatever the
    // user's language.
    if (m_dumpDocument)
        return QString::fromLatin1(text);
    return QCoreApplication::translate(kReplyContext, text);
}

CPropertyItem* CPropertyItem::addRow(QTreeWidgetItem* parent, const char* name, const QString& value)
{
    return addRawRow(parent, itemText(name), value);
}

CPropertyItem* CPropertyItem::addRawRow(QTreeWidgetItem* parent, const QString& name, const QString& value)
{
    // A null parent attaches the row to this item; the row carries no request and sender id 0.
    auto* row = new CPropertyItem(parent ? parent : this, name, 0, 0, 0, nullptr);
    row->setDeletable(true);
    // An empty value leaves the value column unset.
    if (!value.isEmpty())
        row->setText(ColumnValue, value);
    return row;
}

void CPropertyItem::setExpandable(bool expandable)
{
    setChildIndicatorPolicy(expandable ? QTreeWidgetItem::ShowIndicator
                                       : QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

bool CPropertyItem::beginSingleReply(const REQUEST_PACKET* packet)
{
    // The base frame returns true only for a matched reply that is not an error.
    if (CPropertyItem::handleReply(packet))
        return true;
    // A matched error reply finishes the dump so its "Error" row is written; a packet that does
    // not match leaves the dump pending for the real reply.
    if (matchesReply(packet))
        finishDump();
    return false;
}
