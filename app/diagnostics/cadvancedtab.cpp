/*
 * Drives the Advanced page. init builds the item tree from the configuration, or from a dump file
 * in view mode, registering each row with a sender id in m_items. Selecting or expanding a row
 * sends its request. slotDataReceived appends each reply to the hex view and hands it to the row
 * that owns its sender id. saveDump walks the configuration, asks every registered row for fresh
 * data, and counts the replies in m_pending. When the count drops to zero, finishDumpFile writes
 * the file and detaches the rows from the document. Only one dump can be collected at a time.
 */
#include "app/diagnostics/cadvancedtab.h"

#include "app/diagnostics/cdiagpagehost.h"
#include "app/diagnostics/cdumpfile.h"
#include "app/diagnostics/cpropertyitem.h"
#include "sources/qt/lib/framework/cappconfig.h"
#include "sources/qt/lib/kernel/cdomnode.h"
#include "sources/qt/lib/kernel/trace.h"
#include "sources/qt/lib/net/diagprotocol.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QFileDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTimer>
#include <QTreeWidget>

namespace {

// Tag under which this page's trace output appears.
const char* const TRACE_SOURCE = "TABADVANCED";
// Replies with this sender id are ignored by this page altogether: no hex view, no row, no pending
// count.
constexpr quint8 SENDERID_VERSION_TAB = 128;
constexpr int HexRowSize = 16;
// The hex view keeps the rows of one reply of the largest size a reply may
// have (and the empty first line); older rows scroll away, so replies that
// keep coming without requests cannot grow it without end.
constexpr int HexViewMaxRows = int(diag::MAX_REPLY_BODY / HexRowSize) + 1;

// A decimal header byte of the configuration; anything else counts as 0.
quint8 byteAttribute(const QDomElement& element, const QString& name)
{
    // Base 10 only: "12" gives 12, while "0x10", "300" and "-1" all give 0. A sender id of 0 means
    // the row takes no part in routing.
    bool ok = false;
    const uint value = element.attribute(name).trimmed().toUInt(&ok, 10);
    return ok && value <= 0xFF ? quint8(value) : 0;
}

int intAttribute(const QDomElement& element, const QString& name)
{
    // Unparsable text gives 0, which addItems treats as an untyped row.
    bool ok = false;
    const int value = element.attribute(name).trimmed().toInt(&ok, 10);
    return ok ? value : 0;
}

// The direct children named item (any case) of an element.
QList<QDomElement> itemChildren(const QDomNode& node)
{
    QList<QDomElement> items;
    // The selection syntax is CDomNode's own; the result is converted to plain elements for the
    // callers.
    const CDomNodeList nodes = CDomNode(node).selectNodes(QStringLiteral("///item"));
    for (const CDomNode& child : nodes)
        items.append(child.toElement());
    return items;
}

} // namespace

CAdvancedTab::CAdvancedTab(CDiagPageHost* host, QTreeWidget* propertyList, QPlainTextEdit* dataDump,
                           QPushButton* buttonRefresh, QPushButton* buttonSave)
    : QObject(nullptr),
      m_host(host),
      m_list(propertyList),
      m_dataDump(dataDump),
      m_buttonRefresh(buttonRefresh),
      m_buttonSave(buttonSave)
{
}

CAdvancedTab::~CAdvancedTab() = default;

// Runs once: a root row that already exists makes later calls do nothing. The string-based connect
// is checked only at run time, so the signal and slot signatures must match exactly.
void CAdvancedTab::init()
{
    if (m_root)
        return;

    if (QObject* source = m_host ? m_host->packetSource() : nullptr)
        connect(source, SIGNAL(dataReceived(PREQUEST_PACKET)), this, SLOT(slotDataReceived(PREQUEST_PACKET)));
    if (m_list) {
        connect(m_list, &QTreeWidget::currentItemChanged, this, &CAdvancedTab::slotCurrentItemChanged);
        connect(m_list, &QTreeWidget::itemExpanded, this, &CAdvancedTab::slotItemTriggered);
    }
    if (m_buttonSave)
        connect(m_buttonSave, &QPushButton::clicked, this, &CAdvancedTab::slotSaveClicked);
    if (m_buttonRefresh)
        connect(m_buttonRefresh, &QPushButton::clicked, this, &CAdvancedTab::slotRefreshClicked);

    // The block cap makes older hex rows drop off the top of the view as new ones are appended.
    if (m_dataDump)
        m_dataDump->setMaximumBlockCount(HexViewMaxRows);

    // Without a list there is nowhere to build the tree, so the root stays null and refresh does
    // nothing.
    if (!m_list)
        return;
    m_list->setSortingEnabled(false);
    m_root = new CPropertyItem(m_list, tr("Corvane 740"), 0, 0, 0, this);
    // The root row cannot be deleted and owns no sender id, so selecting it sends nothing.
    m_root->setDeletable(false);

    // In view mode, Refresh and Save are disabled, since the rows come from a file and have no
    // live device behind them.
    if (m_host && m_host->dialogState() == CDiagPageHost::STATE_VIEW_FILE) {
        if (m_buttonRefresh)
            m_buttonRefresh->setEnabled(false);
        if (m_buttonSave)
            m_buttonSave->setEnabled(false);
        // A file that could not be shown leaves the root row closed.
        if (!loadDumpFile(m_host->viewFileName()))
            return;
    } else if (const CAppConfig* config = m_host ? m_host->appConfig() : nullptr) {
        // Without this node the tree holds only the root row.
        const CDomNode node = config->node(QStringLiteral("/configuration/AdvancedTab"));
        if (!node.isNull()) {
            for (const QDomElement& item : itemChildren(node))
                addItems(m_root, item, true, 1);
        }
    }
    // Reached on both paths except a failed load, which returns early.
    m_root->setExpanded(true);
}

bool CAdvancedTab::loadDumpFile(const QString& fileName)
{
    QDomDocument document;
    QString reason;
    // The detailed reason goes only to the trace. The user sees one of two messages, chosen by
    // whether opening the file failed.
    const CDumpFile::Result result = CDumpFile::read(fileName, &document, &reason);
    if (result != CDumpFile::Ok) {
        trace(TRACE_SOURCE) << "Dump file " << fileName << " not shown: " << reason;
        const QString text = result == CDumpFile::OpenFailed ? tr("Failed to open dump file %1")
                                                             : tr("Failed to read dump file %1");
        if (m_host)
            m_host->showCriticalMessage(text.arg(fileName));
        return false;
    }
    for (const QDomElement& item : itemChildren(document.documentElement()))
        addItems(m_root, item, true, 1);
    return true;
}

// Builds one row from an element and recurses into its item children, each one level deeper.
// Elements past CDumpFile::MaxDepth are skipped with their whole subtree.
void CAdvancedTab::addItems(QTreeWidgetItem* parent, const QDomElement& element, bool visible, int depth)
{
    if (depth > CDumpFile::MaxDepth) {
        trace(TRACE_SOURCE) << "item [" << element.attribute(QStringLiteral("name"))
                            << "] not added, nested too deep";
        return;
    }

    // Names may take the tr(...) form and are translated here for display.
    const QString name = translateValue(element.attribute(QStringLiteral("name")), true);
    int type = 0;
    quint8 reqtype = 0, reqid = 0, senderid = 0;
    // A type attribute takes precedence: the factory builds a typed item that picks its own
    // request. Otherwise reqtype, reqid and senderid come from attributes, each defaulting to 0.
    if (element.hasAttribute(QStringLiteral("type"))) {
        type = intAttribute(element, QStringLiteral("type"));
    } else if (element.hasAttribute(QStringLiteral("senderid"))) {
        reqtype = byteAttribute(element, QStringLiteral("reqtype"));
        reqid = byteAttribute(element, QStringLiteral("reqid"));
        senderid = byteAttribute(element, QStringLiteral("senderid"));
    }
    QString value;
    if (element.hasAttribute(QStringLiteral("value")))
        value = translateValue(element.attribute(QStringLiteral("value")), true);
    // Only the literal "true" keeps a row visible; "True" or "1" hides it. A caller's false is
    // never overridden.
    if (element.hasAttribute(QStringLiteral("visible")) && visible)
        visible = element.attribute(QStringLiteral("visible")) == QLatin1String("true");

    // A null row, which the factory may return, skips the element and its children.
    CPropertyItem* row = type != 0 ? m_factory.createTypedItem(parent, name, type, this)
                                   : m_factory.createItem(parent, name, reqtype, reqid, senderid, this);
    if (!row)
        return;
    if (!value.isEmpty())
        row->setValue(value);

    // Rows with sender id 0 are not registered, so they never receive replies. If a sender id is
    // already taken, the first row keeps it and the later row is deleted with its subtree unbuilt.
    if (row->senderId() != 0) {
        if (CPropertyItem* existing = m_items.value(row->senderId())) {
            trace(TRACE_SOURCE) << "item [" << row->name() << "] not added, conflicting id with ["
                                << existing->name() << "]";
            delete row;
            return;
        }
        m_items.insert(row->senderId(), row);
    }

    // The row is already in its parent, so hiding it takes effect.
    row->setHidden(!visible);

    for (const QDomElement& child : itemChildren(element))
        addItems(row, child, true, depth + 1);
}

QString CAdvancedTab::translateValue(const QString& text, bool translate)
{
    // For example, "tr(Line)" gives "Line", translated when translate is set, while "Line" is
    // returned unchanged. The last character is dropped without checking that it is ')'.
    if (!text.startsWith(QLatin1String("tr(")))
        return text;
    const QString inner = text.mid(3, text.length() - 4);
    if (!translate)
        return inner;
    // The translation context is "configuration", so the translation files must list these strings
    // under that context.
    return QCoreApplication::translate("configuration", inner.toUtf8().constData());
}

CPropertyItem* CAdvancedTab::itemBySenderId(quint8 senderid) const
{
    // Returns null for an unknown id or for 0, since id 0 is never registered.
    return m_items.value(senderid, nullptr);
}

// m_pending is raised only while a dump document exists. Outside a dump these requests are not
// counted.
void CAdvancedTab::sendRequest(quint8 control, quint8 reqtype, quint8 reqid, quint8 senderid)
{
    if (m_dumpDocument)
        ++m_pending;
    if (m_host)
        m_host->sendRequest(control, reqtype, reqid, senderid);
}

// Same counting rule as sendRequest, for requests whose body the item builds itself.
void CAdvancedTab::sendPacket(PREQUEST_PACKET packet)
{
    if (m_dumpDocument)
        ++m_pending;
    if (m_host)
        m_host->sendPacket(packet);
}

// Clears the hex view first, so the view shows only the answer to this request. Does not count
// toward a dump's pending replies.
void CAdvancedTab::sendItemRequest(CPropertyItem* item)
{
    clearHexView();
    if (m_host)
        m_host->sendRequest(diag::CONTROL_GET_REQUEST, item->requestType(), item->requestId(), item->senderId());
}

// Selection changes caused by reply rows being deleted are ignored, so handling a reply cannot
// trigger a new request for another row.
void CAdvancedTab::slotCurrentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* /*previous*/)
{
    if (current && !m_handlingReply)
        slotItemTriggered(current);
}

void CAdvancedTab::slotItemTriggered(QTreeWidgetItem* item)
{
    if (!item)
        return;
    trace(TRACE_SOURCE) << "Selection Changed : " << item->text(CPropertyItem::ColumnName);
    auto* row = dynamic_cast<CPropertyItem*>(item);
    // Rows without a sender id, or items that are not CPropertyItem, send nothing.
    if (!row || row->senderId() == 0)
        return;
    sendItemRequest(row);
}

void CAdvancedTab::slotDataReceived(PREQUEST_PACKET packet)
{
    if (!packet)
        return;
    trace(TRACE_SOURCE) << "Data received : sender id =" << int(packet->senderid);
    if (packet->senderid == SENDERID_VERSION_TAB)
        return;

    // The raw body is shown even when no row owns the sender id.
    appendHexView(packet);

    if (CPropertyItem* row = m_items.value(packet->senderid)) {
        // Deleting old reply rows may move the current row; that is no user's choice.
        m_handlingReply = true;
        row->handleReply(packet);
        m_handlingReply = false;
    }

    // Each received packet counts down one pending reply, whether or not a row handled it. The
    // reply that brings the count to zero writes the file.
    if (m_dumpDocument && m_pending != 0) {
        if (--m_pending == 0)
            finishDumpFile();
    }
}

// Order matters here. The rows are detached from the document before it is freed, and the document
// is reset before the refresh, so refresh requests are not counted as dump replies.
void CAdvancedTab::finishDumpFile()
{
    if (!m_dumpDocument)
        return;
    const bool written = CDumpFile::write(m_dumpFileName, *m_dumpDocument);
    if (!written)
        trace(TRACE_SOURCE) << "Dump file " << m_dumpFileName << " could not be written";
    // Rows whose reply has not come yet must not keep a pointer to the document.
    for (CPropertyItem* row : qAsConst(m_items))
        row->setDumpTarget(nullptr, QDomElement());
    m_dumpDocument.reset();
    m_pending = 0;
    // The refresh is deferred to the event loop, so its requests go out after the current reply
    // has been fully handled.
    QTimer::singleShot(0, this, &CAdvancedTab::slotRefreshClicked);
    if (m_buttonSave)
        m_buttonSave->setEnabled(true);
    // The message box runs its own event loop: it is shown from the event
    // loop, not from inside the handling of the reply that ended the dump.
    if (!written) {
        const QString text = tr("Failed to write dump file %1").arg(m_dumpFileName);
        QTimer::singleShot(0, this, [this, text] {
            if (m_host)
                m_host->showCriticalMessage(text);
        });
    }
}

// Packets with an empty body add nothing. Each 16-byte row is a new line: hex bytes, then the
// printable characters padded to 16. For example, a 20-byte body gives two lines, the second
// holding 4 bytes.
void CAdvancedTab::appendHexView(const REQUEST_PACKET* packet)
{
    if (!m_dataDump || packet->length() == 0)
        return;
    const quint32 length = packet->length();
    const uchar* body = packet->data();
    QString text;
    // The reservation assumes about 64 characters per row and is capped at 1 MiB of body, so a
    // huge length cannot cause a huge allocation up front.
    text.reserve(int(qMin<quint32>(length, 1u << 20) / HexRowSize + 1) * 64);
    for (quint32 offset = 0; offset < length; offset += HexRowSize) {
        const int count = int(qMin<quint32>(HexRowSize, length - offset));
        text += QLatin1Char('\n');
        text += CPropertyItem::hexText(body + offset, count, HexRowSize);
        text += QLatin1String(" | ");
        text += CPropertyItem::printableText(body + offset, count).leftJustified(HexRowSize, QLatin1Char(' '));
        text += QLatin1String(" | ");
    }
    // Text is inserted at the end of the document, so earlier replies stay above until the block
    // cap drops them.
    QTextCursor cursor(m_dataDump->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
}

void CAdvancedTab::clearHexView()
{
    if (m_dataDump)
        m_dataDump->clear();
}

void CAdvancedTab::slotRefreshClicked()
{
    if (m_root)
        refreshItems(m_root);
}

// Descends into every row, collapsed ones included, but sends requests only for expanded rows that
// own a sender id.
void CAdvancedTab::refreshItems(QTreeWidgetItem* parent)
{
    for (int i = 0; i < parent->childCount(); ++i) {
        QTreeWidgetItem* child = parent->child(i);
        auto* row = dynamic_cast<CPropertyItem*>(child);
        if (row && row->senderId() != 0 && row->isExpanded())
            sendItemRequest(row);
        refreshItems(child);
    }
}

QString CAdvancedTab::defaultDumpFilePath()
{
    return QDir::homePath() + QStringLiteral("/CV740.xml");
}

void CAdvancedTab::setFileNameProvider(const FileNameProvider& provider)
{
    m_fileNameProvider = provider;
}

// An empty name, whether from a cancelled dialog or from the provider, starts no dump.
void CAdvancedTab::slotSaveClicked()
{
    QWidget* parent = m_host ? m_host->dialogWidget() : nullptr;
    QString fileName;
    if (m_fileNameProvider) {
        fileName = m_fileNameProvider(parent);
    } else {
        // The dialog offers *.xml files and starts at defaultDumpFilePath.
        QFileDialog dialog(parent, tr("Choose a file"), defaultDumpFilePath(), QStringLiteral("*.xml"));
        dialog.setObjectName(QStringLiteral("open file dialog"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            fileName = dialog.selectedFiles().constFirst();
    }
    if (fileName.isEmpty())
        return;
    saveDump(fileName);
}

// The dump mirrors the configuration, not the current tree. Rows hidden or collapsed in the tree
// still get requests if they are registered.
bool CAdvancedTab::saveDump(const QString& fileName)
{
    if (m_dumpDocument || fileName.isEmpty())
        return false;
    m_dumpFileName = fileName;
    // While this document exists, isDumpPending is true and sendRequest and sendPacket count their
    // requests.
    m_dumpDocument.reset(new QDomDocument(CDumpFile::createDocument()));
    m_pending = 0;
    const QDomElement root = m_dumpDocument->documentElement();
    if (const CAppConfig* config = m_host ? m_host->appConfig() : nullptr) {
        const CDomNode node = config->node(QStringLiteral("/configuration/AdvancedTab"));
        if (!node.isNull()) {
            for (const QDomElement& item : itemChildren(node))
                dumpItems(item, root, 1);
        }
    }
    // Save stays disabled until finishDumpFile, which blocks a second dump while one is collected.
    if (m_buttonSave)
        m_buttonSave->setEnabled(false);
    // Nothing to wait for: the document is complete as it stands.
    if (m_pending == 0)
        finishDumpFile();
    // True means collection started, not that the file has been written.
    return true;
}

// Copies one configuration element into the dump, with names and values taken from inside tr(...)
// but untranslated, and asks its row for fresh data. Children are handled the same way, one level
// deeper, up to MaxDepth.
void CAdvancedTab::dumpItems(const QDomElement& element, QDomElement parent, int depth)
{
    if (depth > CDumpFile::MaxDepth)
        return;
    const QString name = translateValue(element.attribute(QStringLiteral("name")), false);
    const QString value = element.hasAttribute(QStringLiteral("value"))
                              ? translateValue(element.attribute(QStringLiteral("value")), false)
                              : QString();
    // A typed element's type number is used as the key into m_items. An untyped element uses its
    // senderid. Both are read as decimal bytes.
    quint8 senderid = 0;
    if (element.hasAttribute(QStringLiteral("type")))
        senderid = byteAttribute(element, QStringLiteral("type"));
    else if (element.hasAttribute(QStringLiteral("senderid")))
        senderid = byteAttribute(element, QStringLiteral("senderid"));

    QDomElement item = m_dumpDocument->createElement(QStringLiteral("item"));
    item.setAttribute(QStringLiteral("name"), name);
    // Written even when empty. The row's reply fills the element later through setDumpTarget.
    item.setAttribute(QStringLiteral("value"), value);
    parent.appendChild(item);

    // Each request is counted here and sent straight to the host, not through sendRequest, so it
    // is counted only once.
    if (senderid != 0) {
        if (CPropertyItem* row = m_items.value(senderid)) {
            ++m_pending;
            row->setDumpTarget(m_dumpDocument.get(), item);
            if (m_host)
                m_host->sendRequest(diag::CONTROL_GET_REQUEST, row->requestType(), row->requestId(), senderid);
        }
    }

    for (const QDomElement& child : itemChildren(element))
        dumpItems(child, item, depth + 1);
}
