/*
 * Builds and updates the Version page tree from the /configuration/VersionTab node. When
 * connected, init asks the host for its OS name; the reply stores the name and rebuilds the tree,
 * because system sections and remote files are filtered by it. Otherwise init hooks the packet
 * source once and builds at once. During a build, each remote file gets a row and a version
 * request; the reply fills the row's value, or deletes the row when the host answers "not
 * available". Local files get their version read on this computer when their row is first made,
 * and findItem lets a rebuild reuse existing rows.
 */
#include "app/diagnostics/cversiontab.h"

#include "app/diagnostics/cdiagpagehost.h"
#include "app/diagnostics/cdumpfile.h"
#include "app/diagnostics/cversionlistitem.h"
#include "sources/qt/lib/framework/cappconfig.h"
#include "sources/qt/lib/framework/cpathmacros.h"
#include "sources/qt/lib/io/cmoduleversion.h"
#include "sources/qt/lib/kernel/trace.h"
#include "sources/qt/lib/net/diagprotocol.h"

#include <QCoreApplication>
#include <QDomElement>
#include <QRegularExpression>
#include <QTreeWidget>

#include <cstring>

namespace {

const char* const TRACE_SOURCE = "TABVERSION";
const char* const NOT_AVAILABLE = "not available";

// The system type is a regular expression searched, without regard to case,
// anywhere in the host's OS name. An invalid expression matches nothing.
bool systemMatches(const QString& type, const QString& osName)
{
    // An empty type is a valid empty pattern and matches every OS name, an empty one included.
    const QRegularExpression expression(type, QRegularExpression::CaseInsensitiveOption);
    return expression.isValid() && expression.match(osName).hasMatch();
}

// The file name without directory; host paths may use either separator.
QString fileNameOf(const QString& path)
{
    // lastIndexOf gives -1 for a missing separator, and qMax takes the later one. For example,
    // "a/b\c.dll" gives 3 and so "c.dll"; with no separator, -1 + 1 = 0 keeps the whole path.
    const int slash = qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(slash + 1);
}

// Gives the following sibling, top-level items included; child() and topLevelItem() return null
// past the end, which ends findItem's loop.
QTreeWidgetItem* nextSibling(QTreeWidgetItem* item)
{
    if (QTreeWidgetItem* parent = item->parent())
        return parent->child(parent->indexOfChild(item) + 1);
    QTreeWidget* tree = item->treeWidget();
    return tree ? tree->topLevelItem(tree->indexOfTopLevelItem(item) + 1) : nullptr;
}

} // namespace

CVersionTab::CVersionTab(CDiagPageHost* host, QTreeWidget* versionList)
    : QObject(nullptr), m_host(host), m_list(versionList)
{
    if (m_list) {
        // Sorting stays off, so rows keep the order the configuration gives them.
        m_list->setSortingEnabled(false);
        m_root = new CVersionListItem(m_list, QStringLiteral("Corvane 740"), QStringLiteral("root"));
        m_root->setDeletable(false);
    }
}

CVersionTab::~CVersionTab() = default;

void CVersionTab::init()
{
    // The tree is built only when the OS-name reply reaches slotDataReceived; this branch returns
    // without connecting that slot, which happens only in the branch below.
    if (m_host && m_host->dialogState() == CDiagPageHost::STATE_CONNECTED) {
        sendRequest(diag::CONTROL_GET_REQUEST, diag::REQTYPE_HOST, diag::REQID_HOST_OS, SENDERID_VERSION_TAB);
        return;
    }
    // m_connected prevents a second connection, which would make each reply be handled twice.
    if (!m_connected && m_host && m_host->packetSource()) {
        connect(m_host->packetSource(), SIGNAL(dataReceived(PREQUEST_PACKET)), this,
                SLOT(slotDataReceived(PREQUEST_PACKET)));
        m_connected = true;
    }
    // Without a reply, m_hostOsName is empty or left from an earlier one; a system section is then
    // kept only if it is "common" or its pattern matches that name.
    buildFromConfiguration();
}

void CVersionTab::buildFromConfiguration()
{
    const CAppConfig* config = m_host ? m_host->appConfig() : nullptr;
    if (!config || !m_root)
        return;
    const CDomNode node = config->node(QStringLiteral("/configuration/VersionTab"));
    if (!node.isNull())
        buildTree(node, m_root);
}

void CVersionTab::sendRequest(quint8 control, quint8 reqtype, quint8 reqid, quint8 senderid)
{
    if (m_host)
        m_host->sendRequest(control, reqtype, reqid, senderid);
}

void CVersionTab::sendPacket(PREQUEST_PACKET packet)
{
    if (m_host)
        m_host->sendPacket(packet);
}

CVersionListItem* CVersionTab::findItem(QTreeWidgetItem* start, const QString& text) const
{
    // Walks the siblings in order and searches each one's subtree depth first before moving on, so
    // the first match in display order wins; rows of other types are still descended.
    for (QTreeWidgetItem* item = start; item; item = nextSibling(item)) {
        auto* row = dynamic_cast<CVersionListItem*>(item);
        if (row && (row->itemKey() == text || row->text(CPropertyItem::ColumnName) == text))
            return row;
        if (item->childCount() > 0) {
            if (CVersionListItem* found = findItem(item->child(0), text))
                return found;
        }
    }
    return nullptr;
}

void CVersionTab::buildTree(const QDomNode& node, QTreeWidgetItem* parent, int depth)
{
    // Depth is capped at CDumpFile::MaxDepth, so deep nesting cannot exhaust the stack; a skipped
    // node's children are skipped with it.
    if (depth > CDumpFile::MaxDepth) {
        trace(TRACE_SOURCE) << "node " << node.nodeName() << " nested too deep, skipped";
        return;
    }
    const QDomElement element = node.toElement();
    const QString nodeName = node.nodeName();
    QTreeWidgetItem* childParent = parent;
    auto* parentRow = dynamic_cast<CVersionListItem*>(parent);
    const QString parentKey = parentRow ? parentRow->itemKey() : QString();

    if (nodeName == QLatin1String("system")) {
        trace(TRACE_SOURCE) << "node System";
        // m_systemType is stored before the check and outlives this node: groups and files built
        // afterwards, even outside this section, read it.
        m_systemType = element.attribute(QStringLiteral("type"));
        if (m_systemType != QLatin1String("common") && !systemMatches(m_systemType, m_hostOsName))
            return;
        trace(TRACE_SOURCE) << "System: " << m_systemType << " - " << m_hostOsName;
    } else if (nodeName == QLatin1String("group")) {
        trace(TRACE_SOURCE) << "node group";
        const QString name = element.attribute(QStringLiteral("name"));
        const QString text = QCoreApplication::translate("QApplication", name.toUtf8().constData());
        // Groups are looked up by key or text over the whole tree, so a name used again, even in
        // another section, reuses the existing row.
        CVersionListItem* group = findItem(m_root, name);
        // The row shows the translated name: look for that too, so that a
        // rebuild reuses the row instead of adding a second one.
        if (!group && text != name)
            group = findItem(m_root, text);
        // With a null parent (below a file that got no row), a group not already in the tree stays
        // null, and so does childParent.
        if (!group && parent) {
            group = new CVersionListItem(parent, text, m_systemType);
            trace(TRACE_SOURCE) << "Group: " << name << " added";
        }
        childParent = group;
    } else if (nodeName == QLatin1String("file")) {
        trace(TRACE_SOURCE) << "node file";
        const QString local = element.attribute(QStringLiteral("local"));
        const QString path = element.attribute(QStringLiteral("name"));
        CVersionListItem* fileRow = nullptr;
        // Any state other than STATE_NOT_CONNECTED counts here, unlike init, which tests for
        // STATE_CONNECTED only.
        const bool connected = m_host && m_host->dialogState() != CDiagPageHost::STATE_NOT_CONNECTED;
        if ((local == QLatin1String("no") || local.isEmpty()) && connected) {
            // When the parent is a group row, its key is the system type it was made under; the
            // file qualifies when the current section's type matches the OS name or that group
            // came from a "common" section.
            trace(TRACE_SOURCE) << "Item file path = " << parentKey << " - " << m_hostOsName;
            // A file needs a row to hang from: below a file that was not made there is none.
            if (parentRow
                && (systemMatches(m_systemType, m_hostOsName) || parentKey == QLatin1String("common"))) {
                // An existing row is reused, but the version is asked again on every build, so
                // replies refresh it.
                fileRow = findItem(m_root, path);
                if (!fileRow)
                    fileRow = new CVersionListItem(parent, path, fileNameOf(path));
                requestFileVersion(path);
            }
        } else if (local == QLatin1String("yes")) {
            // A local file is listed only under a group whose key equals this computer's short OS
            // name as COSVersion gives it.
            if (parentRow && m_localOs.shortName() == parentKey) {
                fileRow = findItem(m_root, path);
                if (!fileRow) {
                    fileRow = new CVersionListItem(parent, path, fileNameOf(path));
                    CModuleVersion version;
                    // The local version is read only when the row is made; a reused row keeps its
                    // value across rebuilds.
                    fileRow->setValue(version.versionText(localFilePath(path)));
                }
            }
        }
        // A null fileRow leaves the children without a parent, so no new group or file rows are
        // made below a file that got no row.
        childParent = fileRow;
    }

    // Every child node is visited; nodes other than system, group and file only pass childParent
    // on.
    for (QDomNode child = node.firstChild(); !child.isNull(); child = child.nextSibling())
        buildTree(child, childParent, depth + 1);
}

QString CVersionTab::localFilePath(const QString& path)
{
    // The folder macros, and %APP% for this program's own directory, as the
    // host service names its own directory in the paths it expands: files
    // that stand beside the program are found wherever it runs from.
    CPathMacros macros;
    macros.insert(QStringLiteral("%APP%"), CPathMacros::programDirectory());
    return macros.expand(path);
}

void CVersionTab::requestFileVersion(const QString& path)
{
    // The request's path field holds 127 characters and the terminating zero.
    const QByteArray latin1 = path.toLatin1();
    if (latin1.size() >= int(diag::HOST_FILE_PATH_WIDTH)) {
        trace(TRACE_SOURCE) << "file path too long, version not asked: " << path;
        return;
    }
    REQUEST_PACKET packet(diag::CONTROL_GET_REQUEST, diag::REQTYPE_HOST, diag::REQID_HOST_FILE_VERSION,
                          SENDERID_VERSION_TAB);
    // The length is the fixed request size, whatever the length of the path.
    packet.setLength(diag::REQUEST_SIZE_HOST_FILE_VERSION);
    std::memcpy(packet.data() + diag::HOST_FILE_PATH_OFFSET, latin1.constData(), size_t(latin1.size()));
    sendPacket(&packet);
}

void CVersionTab::slotDataReceived(PREQUEST_PACKET packet)
{
    if (!packet)
        return;
    trace(TRACE_SOURCE) << "Data received : sender id =" << int(packet->senderid);
    if (packet->senderid != SENDERID_VERSION_TAB || packet->reqtype != diag::REQTYPE_HOST)
        return;

    if (packet->reqid == diag::REQID_HOST_OS) {
        // A text field: up to its NUL, never past its 25 bytes.
        m_hostOsName = packet->text(0, diag::HOST_OS_WIDTH);
        // Rebuilding with the new name adds the rows that now match and sends their file requests.
        buildFromConfiguration();
    } else if (packet->reqid == diag::REQID_HOST_FILE_VERSION) {
        const QString path = packet->text(diag::HOST_FILE_PATH_OFFSET, diag::HOST_FILE_PATH_WIDTH);
        const QString version = packet->text(diag::HOST_FILE_VERSION_OFFSET, diag::HOST_FILE_VERSION_WIDTH);
        // A reply with an empty path names no row.
        if (path.isEmpty())
            return;
        // The match is on the full path, which a file row holds as its text; its key is only the
        // bare file name.
        CVersionListItem* row = findItem(m_root, path);
        // The root row is never a file row and never goes away.
        if (!row || row == m_root)
            return;
        trace(TRACE_SOURCE) << "file : " << path << " - " << version;
        // Only the exact text "not available" removes the row; any other text, an empty one
        // included, becomes its value.
        if (version != QLatin1String(NOT_AVAILABLE)) {
            row->setValue(version);
        } else {
            trace(TRACE_SOURCE) << "delete item";
            // Deleting the item takes it and its children out of the tree; a later reply for the
            // same path finds no row unless a rebuild makes it again.
            delete row;
        }
    }
}
