/*
 * Shows the modem's interface list and hangs PPPoE details under the PPPoE interfaces in it. A
 * list reply rebuilds the rows, one per whole record, and asks for counters and info for each
 * PPPoE adapter. Those replies come back to this same item because matchesReply() also accepts
 * PPPoE replies carrying its sender id. Each interface row keeps its untranslated adapter name in
 * a data role, and the PPPoE replies find their rows by that name. An error reply replaces the
 * children with the error, and handleReply() then returns false.
 */
#include "app/diagnostics/cinterfacelistitem.h"

#include "app/diagnostics/cadvancedtab.h"
#include "sources/qt/lib/net/diagprotocol.h"

#include <QCoreApplication>

namespace {
// Marks the interface rows with the adapter name they stand for, so that the
// PPPoE replies find them whatever their (translated) text.
constexpr int InterfaceNameRole = Qt::UserRole + 1;
}

CInterfaceListItem::CInterfaceListItem(QTreeWidgetItem* parent, const QString& name, quint8 senderid,
                                       CAdvancedTab* page)
    : CPropertyItem(parent, name, diag::REQTYPE_INTERFACE, diag::REQID_INTERFACE_LIST, senderid, page)
{
    setExpandable(true);
}

CInterfaceListItem::~CInterfaceListItem() = default;

bool CInterfaceListItem::matchesReply(const REQUEST_PACKET* packet) const
{
    if (CPropertyItem::matchesReply(packet))
        return true;
    // The two PPPoE reply ids are accepted only for this item's own sender id; every other packet
    // is left to the base match.
    return packet && packet->senderid == senderId() && packet->reqtype == diag::REQTYPE_PPPOE
           && (packet->reqid == diag::REQID_PPPOE_COUNTERS || packet->reqid == diag::REQID_PPPOE_INFO);
}

bool CInterfaceListItem::handleReply(const REQUEST_PACKET* packet)
{
    if (!matchesReply(packet))
        return false;

    bool decoded = true;
    // An error replaces whatever was shown. The PPPoE branches only add groups to existing rows,
    // and do nothing when no row carries the reply's name.
    if (packet->reqtype == diag::REQTYPE_ERROR) {
        clearChildren();
        addErrorChild(packet);
        decoded = false;
    } else if (packet->reqtype == diag::REQTYPE_INTERFACE) {
        showInterfaces(packet);
    } else if (packet->reqid == diag::REQID_PPPOE_COUNTERS) {
        showPppoeCounters(packet);
    } else {
        showPppoeInfo(packet);
    }
    finishDump();
    // True for any decoded reply, PPPoE ones included; false only for an error.
    return decoded;
}

void CInterfaceListItem::showInterfaces(const REQUEST_PACKET* packet)
{
    clearChildren();
    // Whole records only: a body two and a half records long gives 2 rows, and the trailing
    // partial record is ignored.
    const quint32 count = packet->length() / diag::RECORD_SIZE_INTERFACE;
    for (quint32 i = 0; i < count; ++i) {
        const quint32 base = i * diag::RECORD_SIZE_INTERFACE;
        const QString interfaceName = packet->text(base + diag::INTERFACE_NAME_OFFSET, diag::INTERFACE_NAME_WIDTH);
        // Interface rows are always translated; their values below never are.
        CPropertyItem* row = addRawRow(
            this, QCoreApplication::translate("QApplication", interfaceName.toUtf8().constData()));
        // The visible text may be translated, so the raw name is stored here; interfaceRows()
        // compares against this value.
        row->setData(ColumnName, InterfaceNameRole, interfaceName);

        addRow(row, "Destination",
               packet->text(base + diag::INTERFACE_DESTINATION_OFFSET, diag::INTERFACE_DESTINATION_WIDTH));

        const quint32 type = packet->u32(base + diag::INTERFACE_TYPE_OFFSET);
        static const char* const types[] = { "Unknown", "Ethernet", "PPPoA", "PPPoE" };
        // Adapter types 0..3 are named from the table; any larger value shows an empty text.
        addRow(row, "Adapter type", type < 4 ? QString::fromLatin1(types[type]) : QString());
        // Each PPPoE adapter triggers both follow-up requests, so two PPPoE rows mean four
        // requests. Nothing is sent when tab() is null.
        if (type == diag::ADAPTER_TYPE_PPPOE && tab()) {
            tab()->sendRequest(diag::CONTROL_GET_REQUEST, diag::REQTYPE_PPPOE, diag::REQID_PPPOE_COUNTERS, senderId());
            tab()->sendRequest(diag::CONTROL_GET_REQUEST, diag::REQTYPE_PPPOE, diag::REQID_PPPOE_INFO, senderId());
        }

        addRow(row, "VPI", QString::number(packet->u32(base + diag::INTERFACE_VPI_OFFSET)));
        addRow(row, "VCI", QString::number(packet->u32(base + diag::INTERFACE_VCI_OFFSET)));

        const quint32 encapsulation = packet->u32(base + diag::INTERFACE_ENCAPSULATION_OFFSET);
        static const char* const encapsulations[] = { "None", "LLC/SNAP", "VCMUX" };
        addRow(row, "Encapsulation",
               encapsulation < 3 ? QString::fromLatin1(encapsulations[encapsulation]) : QString());

        const quint32 fcs = packet->u32(base + diag::INTERFACE_FCS_OFFSET);
        static const char* const fcsTexts[] = { "Off", "On", "Auto" };
        addRow(row, "FCS", fcs < 3 ? QString::fromLatin1(fcsTexts[fcs]) : QString());

        const quint32 link = packet->u32(base + diag::INTERFACE_LINK_STATE_OFFSET);
        // Only link state 0 reads as up; every other value shows as down.
        addRow(row, "Link State", link == 0 ? QStringLiteral("Link Up") : QStringLiteral("Link Down"));
    }
}

QList<CPropertyItem*> CInterfaceListItem::interfaceRows(const QString& name) const
{
    QList<CPropertyItem*> rows;
    for (int i = 0; i < childCount(); ++i) {
        // Children that are not deletable CPropertyItems are skipped. Several rows may carry the
        // same name, and each of them is returned.
        auto* row = dynamic_cast<CPropertyItem*>(child(i));
        if (!row || !row->isDeletable())
            continue;
        const QVariant raw = row->data(ColumnName, InterfaceNameRole);
        if (raw.isValid() && raw.toString() == name)
            rows.append(row);
    }
    return rows;
}

void CInterfaceListItem::showPppoeCounters(const REQUEST_PACKET* packet)
{
    const QString name = packet->text(diag::PPPOE_NAME_OFFSET, diag::PPPOE_NAME_WIDTH);
    // Offsets into the reply body, listed in display order rather than offset order: PADT TX at 76
    // follows RX at 80.
    static const struct { const char* name; quint32 offset; } counters[] = {
        { "PADI Counter", 60 },
        { "PADO Counter", 64 },
        { "PADR Counter", 68 },
        { "PADS Counter", 72 },
        { "PADT RX Counter", 80 },
        { "PADT TX Counter", 76 },
        { "Generic errors", 92 },
        { "Length errors", 84 },
        { "Protocol errors", 96 },
        { "SID errors", 88 },
    };
    static const char* const states[] = {
        "PPPoE State Disabled", "PPPoE State Initial", "PPPoE State Wait Init", "PPPoE State Wait Offer",
        "PPPoE State Offered", "PPPoE State Wait Request", "PPPoE State Wait Confirm",
        "PPPoE State Connected", "PPPoE State Terminated",
    };
    const quint32 state = packet->u32(100);
    // States 0..8 map to the table; 9 or more shows "State Unknown".
    const QString stateText = state < sizeof(states) / sizeof(states[0]) ? QString::fromLatin1(states[state])
                                                                         : QStringLiteral("State Unknown");
    const QList<CPropertyItem*> rows = interfaceRows(name);
    for (CPropertyItem* row : rows) {
        // Each reply adds a new group rather than replacing one, until the row has MaxReplyGroups
        // children. That count includes the seven detail rows every interface row already has.
        if (row->childCount() >= MaxReplyGroups)
            continue;
        CPropertyItem* group = addRow(row, "PPPoE Counters");
        for (const auto& counter : counters)
            addRow(group, counter.name, QString::number(packet->u32(counter.offset)));
        addRow(group, "State", stateText);
    }
}

void CInterfaceListItem::showPppoeInfo(const REQUEST_PACKET* packet)
{
    const QString name = packet->text(diag::PPPOE_NAME_OFFSET, diag::PPPOE_NAME_WIDTH);
    const QList<CPropertyItem*> rows = interfaceRows(name);
    for (CPropertyItem* row : rows) {
        if (row->childCount() >= MaxReplyGroups)
            continue;
        CPropertyItem* group = addRow(row, "PPPoE Info");
        addRow(group, "Access Concentrator", packet->text(diag::PPPOE_AC_OFFSET, diag::PPPOE_INFO_TEXT_WIDTH));
        QString service = packet->text(diag::PPPOE_SERVICE_OFFSET, diag::PPPOE_INFO_TEXT_WIDTH);
        // An empty service name field is shown as the item text for "ANY".
        if (service.isEmpty())
            service = itemText("ANY");
        addRow(group, "Service Name", service);
    }
}
