// The diagnostic items of the Advanced page: the base row (matching, clearing,
// error rows, dump entries), the item factory and the fourteen typed items
// decoding crafted replies.

#include "app/diagnostics/caal5listitem.h"
#include "app/diagnostics/cadvancedtab.h"
#include "app/diagnostics/citemfactory.h"
#include "app/diagnostics/cpropertyitem.h"
#include "sources/qt/lib/net/diagprotocol.h"
#include "tests/app/diagnostics/cfakepagehost.h"
#include "tests/app/diagnostics/diagtestutil.h"

#include <QApplication>
#include <QDomDocument>
#include <QHash>
#include <QTranslator>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

using namespace itemtest;

namespace {

// Translates from a fixed table ("context|source" -> text).
class CTableTranslator : public QTranslator
{
public:
    // Keys are "context|source", built the same way translate builds its lookup key below.
    QHash<QString, QString> table;
    // Returns false whatever the table holds; nothing is loaded from a file.
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char* = nullptr, int = -1) const override
    {
        // A missing key gives a null QString, and QCoreApplication then falls back to the source
        // text, so names without an entry show unchanged.
        return table.value(QString::fromUtf8(context) + QLatin1Char('|') + QString::fromUtf8(source));
    }
};

// The request type and id a typed item sends and answers to, with the body size used for full and
// shortened replies.
struct ItemRequest
{
    quint8 reqtype;
    quint8 reqid;
    int fullSize;   // the reply body a server sends (one record for the lists)
};

// Maps each of the fourteen item types to its request; for example, ITEM_TYPE_AAL5_LIST gives type
// 3, id 1 and one 8-byte record.
ItemRequest requestOf(int type)
{
    switch (type) {
    case ITEM_TYPE_HARDWARE: return { 9, 2, 112 };
    case ITEM_TYPE_USB_INFO: return { 1, 1, 8 };
    case ITEM_TYPE_ATM_COUNTERS: return { 2, 1, 12 };
    case ITEM_TYPE_EEROM: return { 9, 3, 512 };
    case ITEM_TYPE_DEVICE_CONFIG: return { 10, 1, 8 };
    case ITEM_TYPE_SYSTEM_CONFIG: return { 10, 2, 8 };
    case ITEM_TYPE_ENVIRONMENT_CONFIG: return { 10, 3, 8 };
    case ITEM_TYPE_AAL5_LIST: return { 3, 1, 8 };
    case ITEM_TYPE_ADSL_INFO: return { 4, 2, 356 };
    case ITEM_TYPE_INTERFACE_LIST: return { 12, 1, 104 };
    case ITEM_TYPE_OAM_COUNTERS: return { 2, 4, 52 };
    case ITEM_TYPE_OS_VERSION: return { 13, 1, 25 };
    case ITEM_TYPE_SYSTEM_SUMMARY: return { 14, 1, 8 };
    case ITEM_TYPE_USB_ERRORS: return { 1, 4, 8 };
    }
    // Types outside the switch get all zeros.
    return { 0, 0, 0 };
}

// Takes an explicit size so that embedded NUL bytes stay in the array; the const char* constructor
// alone would stop at the first NUL.
QByteArray bytes(const char* data, int size)
{
    return QByteArray(data, size);
}

} // namespace

// Drives the typed and generic diagnostic items by feeding them crafted reply packets directly. It
// then checks the rows, follow-up requests and dump elements they produce.
class TestDiagItems : public QObject
{
    Q_OBJECT

private:
    // A tree with a root row, a page talking to the fake host, and one item.
    struct Fixture
    {
        CFakePageHost host;
        QTreeWidget tree;
        // Declared after host, so host is constructed first and the page can be given its address;
        // the other four constructor arguments are null.
        CAdvancedTab page{ &host, nullptr, nullptr, nullptr, nullptr };
        CPropertyItem* root = nullptr;
        CItemFactory factory;
        // The root row is parented to the tree, which owns it and, through it, every item created
        // below.
        Fixture() { root = new CPropertyItem(&tree, QStringLiteral("root"), 0, 0, 0); }
        CPropertyItem* typed(int type)
        {
            // Returns null for types the factory does not know, as factoryRejectsUnknownTypes
            // checks.
            return factory.createTypedItem(root, QStringLiteral("item"), type, &page);
        }
    };

    // Builds a reply carrying the item's own sender id, so only request type and id decide whether
    // the item takes it. poison is handed to fill, which shortRepliesNeverReadPastBody uses to
    // vary the bytes lying behind the body.
    static void feed(CPropertyItem* item, quint8 reqtype, quint8 reqid, const QByteArray& body,
                     bool poison = false)
    {
        REQUEST_PACKET packet;
        fill(packet, reqtype, reqid, item->senderId(), body, poison);
        // Calls handleReply directly, without routing through the page.
        item->handleReply(&packet);
    }

private slots:
    // ------------------------------------------------------------ factory

    void factoryMakesTypedItems_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("getsPage");
        // Indexed by type. Entry 0 is never read because the loop starts at 1, and only types 1,
        // 8, 9 and 10 expect to be given the page.
        const bool withPage[15] = { false, true, false, false, false, false, false, false,
                                    true, true, true, false, false, false, false };
        for (int type = 1; type <= 14; ++type)
            QTest::addRow("type %d", type) << type << withPage[type];
    }

    void factoryMakesTypedItems()
    {
        QFETCH(int, type);
        QFETCH(bool, getsPage);
        Fixture f;
        CPropertyItem* item = f.typed(type);
        QVERIFY(item);
        const ItemRequest request = requestOf(type);
        // The request fields must equal the table in requestOf, and the sender id equals the type
        // number itself.
        QCOMPARE(int(item->requestType()), int(request.reqtype));
        QCOMPARE(int(item->requestId()), int(request.reqid));
        QCOMPARE(int(item->senderId()), type);
        // tab() is the page only for the types marked in withPage; the others hold something else
        // or nothing.
        QCOMPARE(item->tab() == &f.page, getsPage);
        QVERIFY(!item->isDeletable());
        // The expand indicator shows even before any reply has added children.
        QCOMPARE(item->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
        QCOMPARE(item->parent(), static_cast<QTreeWidgetItem*>(f.root));
    }

    void factoryRejectsUnknownTypes_data()
    {
        QTest::addColumn<int>("type");
        // 0 and 15 sit just outside the valid range 1 to 14; -1 and 99 lie farther out.
        QTest::newRow("0") << 0;
        QTest::newRow("15") << 15;
        QTest::newRow("-1") << -1;
        QTest::newRow("99") << 99;
    }

    void factoryRejectsUnknownTypes()
    {
        QFETCH(int, type);
        Fixture f;
        QVERIFY(!f.typed(type));
        // A rejected type must not leave a half-built row under root.
        QCOMPARE(f.root->childCount(), 0);
    }

    void genericItemCarriesItsRequest()
    {
        Fixture f;
        // The arguments after the label are request type 9, request id 1 and sender id 20.
        CPropertyItem* item = f.factory.createItem(f.root, QStringLiteral("Generic"), 9, 1, 20, &f.page);
        QCOMPARE(int(item->requestType()), 9);
        QCOMPARE(int(item->requestId()), 1);
        QCOMPARE(int(item->senderId()), 20);
        QVERIFY(!item->isDeletable());
        QCOMPARE(item->text(0), QStringLiteral("Generic"));
    }

    // ------------------------------------------------------------ base row

    void genericItemMatching_data()
    {
        QTest::addColumn<int>("reqtype");
        QTest::addColumn<int>("reqid");
        QTest::addColumn<int>("senderid");
        QTest::addColumn<bool>("matches");
        // A reply matches when type, id and sender all equal the row's. An error (type 6) matches
        // on sender alone, whatever its id: 6/3/20 matches the row 9/1/20. A notification (type 7)
        // never matches.
        QTest::newRow("own reply") << 9 << 1 << 20 << true;
        QTest::newRow("other item, same sender") << 9 << 2 << 20 << false;
        QTest::newRow("own item, other sender") << 9 << 1 << 21 << false;
        QTest::newRow("error, same sender") << 6 << 3 << 20 << true;
        QTest::newRow("error, other sender") << 6 << 3 << 21 << false;
        QTest::newRow("notification") << 7 << 1 << 20 << false;
    }

    void genericItemMatching()
    {
        QFETCH(int, reqtype);
        QFETCH(int, reqid);
        QFETCH(int, senderid);
        QFETCH(bool, matches);
        Fixture f;
        CPropertyItem* item = f.factory.createItem(f.root, QStringLiteral("Generic"), 9, 1, 20, &f.page);
        // A plain child standing for rows left by an earlier reply.
        CPropertyItem* old = new CPropertyItem(item, QStringLiteral("old"), 0, 0, 0);

        REQUEST_PACKET packet;
        fill(packet, quint8(reqtype), quint8(reqid), quint8(senderid), QByteArray());
        QCOMPARE(item->matchesReply(&packet), matches);
        const bool decode = item->handleReply(&packet);
        // handleReply reports true only for a matching reply that is not an error.
        QCOMPARE(decode, matches && reqtype != 6);
        if (!matches) {
            // A packet that is not the row's leaves it as it was.
            QCOMPARE(item->childCount(), 1);
            QCOMPARE(item->child(0), static_cast<QTreeWidgetItem*>(old));
        } else if (reqtype == 6) {
            // For an error reply the request id carries the code; code 3 reads as "Undefined
            // request" and replaces every earlier row.
            QCOMPARE(rows(item), QStringList{ QStringLiteral("Error=Undefined request") });
        } else {
            // A generic row decodes nothing: the reply only removes the old rows.
            QCOMPARE(item->childCount(), 0);
        }
    }

    void errorRow_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        // Codes 1 to 6 each have a message; 0 and 9 fall outside and give an error row with an
        // empty value.
        QTest::newRow("1") << 1 << "Request unsuccessful";
        QTest::newRow("2") << 2 << "Device not connected";
        QTest::newRow("3") << 3 << "Undefined request";
        QTest::newRow("4") << 4 << "Unsupported action";
        QTest::newRow("5") << 5 << "Unsupported message";
        QTest::newRow("6") << 6 << "Incorrect data length";
        QTest::newRow("9 unknown") << 9 << "";
        QTest::newRow("0 unknown") << 0 << "";
    }

    void errorRow()
    {
        QFETCH(int, code);
        QFETCH(QString, message);
        Fixture f;
        CPropertyItem* item = f.typed(ITEM_TYPE_ATM_COUNTERS);
        // Three counters first make three rows, so the check below shows that the error replaces
        // them rather than being added.
        feed(item, 2, 1, words({ 1, 2, 3 }));
        QCOMPARE(item->childCount(), 3);
        feed(item, 6, quint8(code), QByteArray());
        QCOMPARE(rows(item), QStringList{ QStringLiteral("Error=") + message });
    }

    void errorReplacesRowsOfEveryType_data()
    {
        QTest::addColumn<int>("type");
        for (int type = 1; type <= 14; ++type)
            QTest::addRow("type %d", type) << type;
    }

    void errorReplacesRowsOfEveryType()
    {
        QFETCH(int, type);
        Fixture f;
        CPropertyItem* item = f.typed(type);
        const ItemRequest request = requestOf(type);
        // Binary types get an all-zero body of full size. The four name=value types get two pairs
        // instead, since zeros alone would yield no rows.
        QByteArray body(request.fullSize, '\0');
        if (type == ITEM_TYPE_DEVICE_CONFIG || type == ITEM_TYPE_SYSTEM_CONFIG
            || type == ITEM_TYPE_ENVIRONMENT_CONFIG || type == ITEM_TYPE_SYSTEM_SUMMARY)
            body = QByteArray("a=1\0b=2\0", 8);
        feed(item, request.reqtype, request.reqid, body);
        // The AAL5 list reply adds no rows by itself, so one connection reply is fed to create a
        // group.
        if (type == ITEM_TYPE_AAL5_LIST)
            feed(item, 3, 2, words({ 0, 0, 1, 2, 3, 4 }));
        // Precondition: there must be rows for the error to replace.
        QVERIFY(item->childCount() > 0);

        // While a dump entry is pending, the error is written and the target released.
        QDomDocument document(QStringLiteral("CV_Dump_File"));
        QDomElement element = document.createElement(QStringLiteral("item"));
        document.appendChild(element);
        // Arms a pending dump entry; isDumping stays true until a reply completes it.
        item->setDumpTarget(&document, element);
        // Error code 2, which reads as "Device not connected".
        feed(item, 6, 2, QByteArray());
        QCOMPARE(rows(item), QStringList{ QStringLiteral("Error=Device not connected") });
        // The error finishes the dump entry like a normal reply, writing one child element with
        // the error's name and value.
        QVERIFY(!item->isDumping());
        const QDomElement written = element.firstChildElement(QStringLiteral("item"));
        QCOMPARE(written.attribute(QStringLiteral("name")), QStringLiteral("Error"));
        QCOMPARE(written.attribute(QStringLiteral("value")), QStringLiteral("Device not connected"));
    }

    void clearingKeepsConfiguredRows()
    {
        Fixture f;
        CPropertyItem* item = f.typed(ITEM_TYPE_ATM_COUNTERS);
        // A configured child with a reply row of its own and a configured grandchild.
        CPropertyItem* configured = f.factory.createItem(item, QStringLiteral("configured"), 0, 0, 0, &f.page);
        new CPropertyItem(configured, QStringLiteral("reply below"), 0, 0, 0);
        CPropertyItem* grandchild = f.factory.createItem(configured, QStringLiteral("grandchild"), 0, 0, 0, &f.page);
        new CPropertyItem(grandchild, QStringLiteral("deep reply"), 0, 0, 0);

        // Two replies are fed, so the second has to clear the first one's rows before adding its
        // own.
        feed(item, 2, 1, words({ 5, 6, 7 }));
        feed(item, 2, 1, words({ 8, 9, 10 }));
        // subtree prefixes each row with its depth. Both configured rows survive with empty
        // values, "reply below" and "deep reply" are removed, and only the second reply's counters
        // 8, 9 and 10 remain.
        QCOMPARE(subtree(item), QStringList({ QStringLiteral("0:configured="), QStringLiteral("1:grandchild="),
                                              QStringLiteral("0:Received cells=8"),
                                              QStringLiteral("0:Transmitted cells=9"),
                                              QStringLiteral("0:Dropped cells=10") }));
    }

    // ------------------------------------------------------------ single-reply items

    void simpleItemsDecode_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("expected");

        // The body starts as 0x7F bytes, and each text is written into its own field: chipset at 0
        // (64 bytes), MAC at 68 (18), serial at 86 (12), QUDOR at 98 (14). The word at 64 gives no
        // row.
        QByteArray hardware(112, '\x7F');
        putText(hardware, 0, 64, "Kesto-ADSL");
        putU32(hardware, 64, 4);
        putText(hardware, 68, 18, "00:11:22:33:44:55");
        putText(hardware, 86, 12, "SN1234567890");   // fills its field, no NUL
        putText(hardware, 98, 14, "QD-77");
        QTest::newRow("hardware") << int(ITEM_TYPE_HARDWARE) << hardware
                                  << QStringList{ "Chipset=Kesto-ADSL", "MAC Address=00:11:22:33:44:55",
                                                  "Serial=SN1234567890", "QUDOR=QD-77" };

        // The first word is the data mode and the second the bus speed. Mode 3 gives
        // Isochronous-2, 9 gives Isochronous-8 and 0 gives None; speeds 1 and 2 name full and high
        // speed. The unknown values 10 and 3 give empty values.
        QTest::newRow("usb info iso2 high") << int(ITEM_TYPE_USB_INFO) << words({ 3, 2 })
                                            << QStringList{ "USB data mode=Isochronous-2 mode",
                                                            "USB mode=Hi-Speed mode" };
        QTest::newRow("usb info none full") << int(ITEM_TYPE_USB_INFO) << words({ 0, 1 })
                                            << QStringList{ "USB data mode=None", "USB mode=Full-Speed USB mode" };
        QTest::newRow("usb info iso8") << int(ITEM_TYPE_USB_INFO) << words({ 9, 2 })
                                       << QStringList{ "USB data mode=Isochronous-8 mode", "USB mode=Hi-Speed mode" };
        QTest::newRow("usb info unknown") << int(ITEM_TYPE_USB_INFO) << words({ 10, 3 })
                                          << QStringList{ "USB data mode=", "USB mode=" };

        // 4000000000 exceeds the signed 32-bit range, so the counter must be printed as unsigned.
        QTest::newRow("atm cells") << int(ITEM_TYPE_ATM_COUNTERS) << words({ 4000000000u, 17, 99 })
                                   << QStringList{ "Received cells=4000000000", "Transmitted cells=17",
                                                   "Dropped cells=99" };

        // The first four words give no rows. Words 4 to 12 hold 40 to 120 and show in a different
        // order than stored: word 9 (90) is the Rx continuity row, and word 12 (120), Tx CRC
        // Errors, is listed before word 11 (110), Tx Errors.
        QTest::newRow("oam") << int(ITEM_TYPE_OAM_COUNTERS)
                             << words({ 1, 2, 3, 4, 40, 50, 60, 70, 80, 90, 100, 110, 120 })
                             << QStringList{ "Rx loopback cells=40",
                                             "Tx loopback cells=50",
                                             "Rx continuity check cells=90",
                                             "Tx continuity check cells=100",
                                             "Rx alarm indication state cells=60",
                                             "Rx remote defect indication cells=70",
                                             "Tx remote defect indication cells=80",
                                             "Tx CRC Errors=120",
                                             "Tx Errors=110" };

        // The OS name field is 25 bytes long, the whole reply body.
        QByteArray os(25, '\0');
        putText(os, 0, 25, "WinXP");
        QTest::newRow("host os") << int(ITEM_TYPE_OS_VERSION) << os << QStringList{ "Service OS=WinXP" };

        // 4294967295, the largest unsigned 32-bit value, must print in full.
        QTest::newRow("usb errors") << int(ITEM_TYPE_USB_ERRORS) << words({ 7, 4294967295u })
                                    << QStringList{ "Usb Rx Errors=7", "Usb Tx Errors=4294967295" };

        // Seventeen bytes of NUL-ended strings. A string is kept only when it gives a non-empty
        // name and value around '=', so "b=" and "c=d=e" are dropped.
        QTest::newRow("device list") << int(ITEM_TYPE_DEVICE_CONFIG) << bytes("a=1\0b=\0c=d=e\0f=2\0", 17)
                                     << QStringList{ "a=1", "f=2" };
        // Here "x==y" still gives x and y, while "=z", "noequals" and the empty string give
        // nothing. The final "k=v" has no NUL and ends at the body's 21st byte.
        QTest::newRow("system list") << int(ITEM_TYPE_SYSTEM_CONFIG)
                                     << bytes("x==y\0=z\0noequals\0\0k=v", 21)
                                     << QStringList{ "x=y", "k=v" };
        QTest::newRow("environment list") << int(ITEM_TYPE_ENVIRONMENT_CONFIG) << bytes("_prompt=cv>\0", 12)
                                          << QStringList{ "_prompt=cv>" };
        QTest::newRow("system summary") << int(ITEM_TYPE_SYSTEM_SUMMARY) << bytes("OS Name=Linux\0", 14)
                                        << QStringList{ "OS Name=Linux" };
        // An empty body gives no rows and no error.
        QTest::newRow("empty summary") << int(ITEM_TYPE_SYSTEM_SUMMARY) << QByteArray() << QStringList();
    }

    void simpleItemsDecode()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, expected);
        Fixture f;
        CPropertyItem* item = f.typed(type);
        const ItemRequest request = requestOf(type);
        feed(item, request.reqtype, request.reqid, body);
        QCOMPARE(rows(item), expected);
        // A second reply replaces the rows instead of adding to them.
        feed(item, request.reqtype, request.reqid, body);
        QCOMPARE(rows(item), expected);
    }

    void eepromRows()
    {
        Fixture f;
        CPropertyItem* item = f.typed(ITEM_TYPE_EEROM);
        // Before any reply the item shows a single placeholder row.
        QCOMPARE(rows(item), QStringList{ "Updating=Retrieving data, please wait ..." });

        QByteArray body(512, '\0');
        // Each byte holds its own index, so a row's text shows which bytes it came from.
        for (int i = 0; i < body.size(); ++i)
            body[i] = char(i);
        feed(item, 9, 3, body);
        // 512 bytes at 16 per row give 32 rows. The labels step by 8, so row 31 is 31 × 8 = 0xf8,
        // while each row shows 16 bytes as eight four-digit groups, each with a trailing space.
        QCOMPARE(item->childCount(), 32);
        QCOMPARE(item->child(0)->text(0), QStringLiteral("0x00"));
        QCOMPARE(item->child(1)->text(0), QStringLiteral("0x08"));
        QCOMPARE(item->child(31)->text(0), QStringLiteral("0xf8"));
        QCOMPARE(item->child(0)->text(1), QStringLiteral("0001 0203 0405 0607 0809 0A0B 0C0D 0E0F "));
        QCOMPARE(item->child(31)->text(1), QStringLiteral("F0F1 F2F3 F4F5 F6F7 F8F9 FAFB FCFD FEFF "));

        // A short last row keeps the 40-character layout.
        feed(item, 9, 3, body.left(20));
        QCOMPARE(item->childCount(), 2);
        QCOMPARE(item->child(1)->text(0), QStringLiteral("0x08"));
        // Twenty bytes give a full row 0 and four bytes in row 1. Its two groups take 10
        // characters, and 30 spaces of padding make 40.
        QCOMPARE(item->child(1)->text(1), QStringLiteral("1011 1213 ") + QString(30, QLatin1Char(' ')));
        QCOMPARE(item->child(1)->text(1).size(), 40);
    }

    // ------------------------------------------------------------ line information

    void adslInfo_data()
    {
        QTest::addColumn<int>("board");
        QTest::addColumn<QStringList>("expected");
        // Downstream SNR comes from the raw -10 at offset 6, shown as -5; upstream SNR comes from
        // 51, shown as 5.1. Attenuation 300 shows as 30, and power 125 and 7 show as 12.5 and 0.7.
        const QStringList downstream{ "1:Fast rate=8128", "1:Interleaved rate=6144", "1:SNR=-5",
                                      "1:Attenuation=30", "1:Power=12.5", "1:FEC bearer 0=1",
                                      "1:FEC bearer 1=2", "1:HEC bearer 0=3", "1:HEC bearer 1=4",
                                      "1:CRC bearer 0=5", "1:CRC bearer 1=6" };
        const QStringList upstream{ "1:Fast rate=800", "1:Interleaved rate=640", "1:SNR=5.1",
                                    "1:Attenuation=30", "1:Power=0.7", "1:FEC bearer 0=11",
                                    "1:FEC bearer 1=12", "1:HEC bearer 0=13", "1:HEC bearer 1=14",
                                    "1:CRC bearer 0=15", "1:CRC bearer 1=16" };
        QStringList other;
        // Depth-0 rows are the item's own children; depth-1 rows sit inside the Downstream and
        // Upstream groups.
        other << "0:Downstream=" << downstream << "0:Upstream=" << upstream
              << "0:Synchronization mode=M260/B1";
        // On board 1 the mode word 0x0104 at offset 12 prints as its plain value 260, and B gives
        // the board number.
        QTest::newRow("board 1: mode field as it is") << 1 << other;

        QStringList four;
        // Board 4 adds latency rows to each direction and reads the mode as the index of its
        // highest set bit (0x0104 gives 8). It also appends the label, front-end and build-date
        // rows.
        four << "0:Downstream=" << downstream
             << QStringList{ "1:Latency path 0=0", "1:Latency path 1=1", "1:Latency bearer 0=1",
                             "1:Latency bearer 1=0" }
             << "0:Upstream=" << upstream
             << QStringList{ "1:Latency path 0=1", "1:Latency path 1=0", "1:Latency bearer 0=0",
                             "1:Latency bearer 1=1" }
             << "0:Synchronization mode=M8/B4" << "0:KDSL Label=KDSL-LABEL-01"
             << "0:Analog front end label= a ff 10  0  1  2  3  4  5  6  7  8  9 ab cd ef "
             << "0:Buid date=day/mon 5/3 hr:min 12:30\n";
        QTest::newRow("board 4: highest bit, labels") << 4 << four;
    }

    void adslInfo()
    {
        QFETCH(int, board);
        QFETCH(QStringList, expected);
        Fixture f;
        // The board is set on the host before the item is made and the reply is fed.
        f.host.board = board;
        CPropertyItem* item = f.typed(ITEM_TYPE_ADSL_INFO);

        // Values are written at fixed offsets in a 356-byte body; offsets never written stay zero.
        QByteArray body(356, '\0');
        putU32(body, 36, 8128);
        putU32(body, 32, 6144);
        // The signed -10 is stored through quint16 to keep its two's-complement bits.
        putU16(body, 6, quint16(qint16(-10)));
        putU16(body, 282, 300);
        putU16(body, 286, 125);
        putU32(body, 72, 1);
        putU32(body, 76, 2);
        putU32(body, 40, 3);
        putU32(body, 44, 4);
        putU32(body, 56, 5);
        putU32(body, 60, 6);
        putU32(body, 28, 800);
        putU32(body, 24, 640);
        putU16(body, 280, 51);
        putU16(body, 284, 300);
        putU16(body, 288, 7);
        putU32(body, 80, 11);
        putU32(body, 84, 12);
        putU32(body, 48, 13);
        putU32(body, 52, 14);
        putU32(body, 64, 15);
        putU32(body, 68, 16);
        // Offset 12 holds the mode word; the words at 14 and 16 feed board 4's latency rows.
        putU16(body, 12, 0x0104);
        putU16(body, 14, 0x0201);
        putU16(body, 16, 0x0102);
        putText(body, 304, 32, "KDSL-LABEL-01");
        // The sixteen front-end bytes print as two-character lowercase hex, space-padded, each
        // followed by a space: 0x0a becomes " a" and 0x00 becomes " 0".
        const uchar afe[16] = { 0x0a, 0xff, 0x10, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xab, 0xcd, 0xef };
        body.replace(336, 16, reinterpret_cast<const char*>(afe), 16);
        // Read from low to high, the build word's bytes give day 5, month 3, minute 0x1E = 30 and
        // hour 0x0C = 12, printed as "5/3" and "12:30".
        putU32(body, 352, 0x0C1E0305);

        feed(item, 4, 2, body);
        QCOMPARE(subtree(item), expected);
    }

    void adslModeWithoutBitsIsZeroOnBoard4()
    {
        Fixture f;
        f.host.board = 4;
        CPropertyItem* item = f.typed(ITEM_TYPE_ADSL_INFO);
        feed(item, 4, 2, QByteArray(356, '\0'));
        // With no bit set, the highest-bit index falls back to 0.
        QCOMPARE(value(item, QStringLiteral("Synchronization mode")), QStringLiteral("M0/B4"));
    }

    // ------------------------------------------------------------ AAL5 connections

    void aal5AsksEveryConnection()
    {
        Fixture f;
        CPropertyItem* item = f.typed(ITEM_TYPE_AAL5_LIST);
        // The cast holds because the factory builds a CAal5ListItem for this type.
        auto* list = static_cast<CAal5ListItem*>(item);

        // 20 bytes: two whole connections, the last 4 bytes are ignored.
        feed(item, 3, 1, words({ 8, 35, 0, 100, 7 }));
        // Each whole 8-byte connection triggers one follow-up request.
        QCOMPARE(f.host.sent.size(), 2);
        for (const CFakePageHost::Sent& sent : qAsConst(f.host.sent)) {
            // Every follow-up carries control value 0x50, request 3/2 and the item's type as
            // sender, and is given a packet.
            QCOMPARE(int(sent.control), 0x50);
            QCOMPARE(int(sent.reqtype), 3);
            QCOMPARE(int(sent.reqid), 2);
            QCOMPARE(int(sent.senderid), int(ITEM_TYPE_AAL5_LIST));
            QVERIFY(sent.packet);
        }
        // Each follow-up body is that connection's VPI and VCI words.
        QCOMPARE(f.host.sent.at(0).body, words({ 8, 35 }));
        QCOMPARE(f.host.sent.at(1).body, words({ 0, 100 }));
        // One reply is pending per connection asked for, and the list reply itself adds no rows.
        QCOMPARE(list->pendingReplies(), 2);
        QCOMPARE(item->childCount(), 0);

        // A connection reply holds VPI, VCI, Rx frames and Tx frames, then length errors (3)
        // before CRC errors (4), while the rows list CRC errors first.
        feed(item, 3, 2, words({ 8, 35, 1000, 2000, 3, 4 }));
        QCOMPARE(list->pendingReplies(), 1);
        QCOMPARE(subtree(item), QStringList({ "0:VPI/VCI=8/35", "1:Rx frames=1000", "1:Tx frames=2000",
                                              "1:CRC errors=4", "1:Length errors=3" }));

        // A new list clears the groups and sets the count afresh.
        feed(item, 3, 1, words({ 1, 2 }));
        QCOMPARE(item->childCount(), 0);
        // One 8-byte connection resets the count to 1, dropping the reply still outstanding.
        QCOMPARE(list->pendingReplies(), 1);
    }

    void aal5DumpWaitsForEveryConnection()
    {
        Fixture f;
        CPropertyItem* item = f.typed(ITEM_TYPE_AAL5_LIST);
        QDomDocument document(QStringLiteral("CV_Dump_File"));
        QDomElement element = document.createElement(QStringLiteral("item"));
        document.appendChild(element);

        item->setDumpTarget(&document, element);
        // Two connections are listed, so the dump entry waits for two replies.
        feed(item, 3, 1, words({ 8, 35, 0, 100 }));
        QVERIFY(item->isDumping());
        feed(item, 3, 2, words({ 8, 35, 1, 2, 3, 4 }));
        QVERIFY(item->isDumping());
        feed(item, 3, 2, words({ 0, 100, 5, 6, 7, 8 }));
        QVERIFY(!item->isDumping());
        // elementsByTagName counts all descendants, so two groups each with four counter children
        // give 2 × 5 = 10 elements.
        QCOMPARE(element.elementsByTagName(QStringLiteral("item")).size(), 2 * 5);
        // Groups are written in the order their replies arrive.
        QCOMPARE(element.firstChildElement().attribute(QStringLiteral("value")), QStringLiteral("8/35"));
        QCOMPARE(element.lastChildElement().attribute(QStringLiteral("value")), QStringLiteral("0/100"));

        // An empty list finishes a dump entry at once.
        item->setDumpTarget(&document, element);
        feed(item, 3, 1, QByteArray());
        QVERIFY(!item->isDumping());
        QCOMPARE(item->childCount(), 0);
    }

    // ------------------------------------------------------------ interface list

    void interfaceListAndPppoe()
    {
        Fixture f;
        CPropertyItem* item = f.typed(ITEM_TYPE_INTERFACE_LIST);

        QByteArray list(3 * 104 + 50, '\0');   // three records and a partial one
        // Each 104-byte record holds the name (50 bytes) and destination (30), then words for
        // adapter type at 80, VPI at 84, VCI at 88, encapsulation at 92, FCS at 96 and link state
        // at 100.
        putText(list, 0, 50, "pppoe0");
        putText(list, 50, 30, "8.35");
        // Adapter type 3 is PPPoE, the only type that triggers follow-ups. Encapsulation 1, FCS 2
        // and link state 0 read as LLC/SNAP, Auto and Link Up.
        putU32(list, 80, 3);
        putU32(list, 84, 8);
        putU32(list, 88, 35);
        putU32(list, 92, 1);
        putU32(list, 96, 2);
        putU32(list, 100, 0);
        putText(list, 104, 50, "eth0");
        putText(list, 154, 30, "0.38");
        // Type 1 is Ethernet; encapsulation 2, FCS 0 and link state 1 read as VCMUX, Off and Link
        // Down.
        putU32(list, 184, 1);
        putU32(list, 188, 0);
        putU32(list, 192, 38);
        putU32(list, 196, 2);
        putU32(list, 200, 0);
        putU32(list, 204, 1);
        putText(list, 208, 50, "odd0");
        // Type 7, encapsulation 9 and FCS 5 are unknown and give empty values; link state 2 also
        // reads as Link Down.
        putU32(list, 288, 7);
        putU32(list, 300, 9);
        putU32(list, 304, 5);
        putU32(list, 308, 2);
        feed(item, 12, 1, list);

        // Exactly one pair of follow-ups, for the PPPoE interface.
        QCOMPARE(f.host.sent.size(), 2);
        // The follow-ups are request 5 id 1 for counters, then id 3 for info, both with empty
        // bodies.
        QCOMPARE(int(f.host.sent.at(0).reqtype), 5);
        QCOMPARE(int(f.host.sent.at(0).reqid), 1);
        QCOMPARE(int(f.host.sent.at(1).reqtype), 5);
        QCOMPARE(int(f.host.sent.at(1).reqid), 3);
        for (const CFakePageHost::Sent& sent : qAsConst(f.host.sent)) {
            QCOMPARE(int(sent.senderid), int(ITEM_TYPE_INTERFACE_LIST));
            QCOMPARE(int(sent.control), 0x50);
            QVERIFY(sent.body.isEmpty());
        }

        // The 50 trailing bytes do not make a whole record and give no row.
        QCOMPARE(item->childCount(), 3);
        QCOMPARE(rows(item->child(0)),
                 QStringList({ "Destination=8.35", "Adapter type=PPPoE", "VPI=8", "VCI=35",
                               "Encapsulation=LLC/SNAP", "FCS=Auto", "Link State=Link Up" }));
        QCOMPARE(rows(item->child(1)),
                 QStringList({ "Destination=0.38", "Adapter type=Ethernet", "VPI=0", "VCI=38",
                               "Encapsulation=VCMUX", "FCS=Off", "Link State=Link Down" }));
        QCOMPARE(rows(item->child(2)),
                 QStringList({ "Destination=", "Adapter type=", "VPI=0", "VCI=0", "Encapsulation=",
                               "FCS=", "Link State=Link Down" }));

        // A counters reply names the interface in a 60-byte field, followed by ten words at 60–99
        // and a state word at 100.
        QByteArray counters(104, '\0');
        putText(counters, 0, 60, "pppoe0");
        for (int i = 0; i < 10; ++i)
            putU32(counters, 60 + 4 * i, quint32(i + 1));
        // State 7 reads as connected; the 42 written below reads as State Unknown.
        putU32(counters, 100, 7);
        // The reply is fed twice, and each one adds its own group instead of replacing the earlier
        // one.
        feed(item, 5, 1, counters);
        putU32(counters, 100, 42);
        feed(item, 5, 1, counters);

        // An info reply holds the name (60 bytes), then the service name at 60 and the access
        // concentrator at 124, 64 bytes each.
        QByteArray info(188, '\0');
        putText(info, 0, 60, "pppoe0");
        putText(info, 124, 64, "ac-1");
        // With the service field empty, the row shows ANY.
        feed(item, 5, 3, info);
        putText(info, 60, 64, "isp-service");
        feed(item, 5, 3, info);

        // Words 1 to 10 map in order to PADI, PADO, PADR, PADS, PADT TX, PADT RX, Length, SID,
        // Generic and Protocol errors. The rows list them in a different order.
        const QStringList counterRows{ "1:PADI Counter=1", "1:PADO Counter=2", "1:PADR Counter=3",
                                       "1:PADS Counter=4", "1:PADT RX Counter=6", "1:PADT TX Counter=5",
                                       "1:Generic errors=9", "1:Length errors=7", "1:Protocol errors=10",
                                       "1:SID errors=8" };
        QStringList expected;
        expected << "0:Destination=8.35" << "0:Adapter type=PPPoE" << "0:VPI=8" << "0:VCI=35"
                 << "0:Encapsulation=LLC/SNAP" << "0:FCS=Auto" << "0:Link State=Link Up"
                 << "0:PPPoE Counters=" << counterRows << "1:State=PPPoE State Connected"
                 << "0:PPPoE Counters=" << counterRows << "1:State=State Unknown"
                 << "0:PPPoE Info=" << "1:Access Concentrator=ac-1" << "1:Service Name=ANY"
                 << "0:PPPoE Info=" << "1:Access Concentrator=ac-1" << "1:Service Name=isp-service";
        QCOMPARE(subtree(item->child(0)), expected);
        // The other interfaces get nothing.
        QCOMPARE(item->child(1)->childCount(), 7);

        // A reply naming an interface that is not shown adds nothing.
        putText(counters, 0, 60, "pppoe9");
        feed(item, 5, 1, counters);
        // The seven fields plus the four groups added above.
        QCOMPARE(item->child(0)->childCount(), 7 + 4);

        // A new list clears the PPPoE groups.
        feed(item, 12, 1, list.left(104));
        QCOMPARE(item->childCount(), 1);
        // The remaining interface keeps only its seven field rows.
        QCOMPARE(item->child(0)->childCount(), 7);
    }

    // ------------------------------------------------------------ bounds

    // Replies nobody asked for add groups only up to a bound: a server that
    // keeps sending them cannot grow the tree for ever.
    void unaskedRepliesAreBounded()
    {
        Fixture f;
        CPropertyItem* aal5 = f.typed(ITEM_TYPE_AAL5_LIST);
        // No list reply came first, so every connection reply is unasked; MaxReplyGroups + 10 of
        // them still stop at MaxReplyGroups groups.
        for (int i = 0; i < CPropertyItem::MaxReplyGroups + 10; ++i)
            feed(aal5, 3, 2, words({ 8, quint32(i), 1, 2, 3, 4 }));
        QCOMPARE(aal5->childCount(), CPropertyItem::MaxReplyGroups);

        CPropertyItem* list = f.typed(ITEM_TYPE_INTERFACE_LIST);
        QByteArray record(104, '\0');
        putText(record, 0, 50, "pppoe0");
        putU32(record, 80, 3);
        // One PPPoE record; only its seven field rows exist so far.
        feed(list, 12, 1, record);
        QCOMPARE(list->child(0)->childCount(), 7);
        QByteArray counters(104, '\0');
        putText(counters, 0, 60, "pppoe0");
        for (int i = 0; i < CPropertyItem::MaxReplyGroups; ++i)
            feed(list, 5, 1, counters);
        // The bound applies to the interface row's whole child count, its seven field rows
        // included.
        QCOMPARE(list->child(0)->childCount(), CPropertyItem::MaxReplyGroups);
    }

    // Texts that fill their fields with no NUL stop at the field's end, also
    // when the body goes on; numbers beside them are read at their offsets.
    void unterminatedTextsStopAtTheirFields()
    {
        Fixture f;
        CPropertyItem* hardware = f.typed(ITEM_TYPE_HARDWARE);
        // 152 bytes of 'A': each text reads its full field width (64, 18, 12 and 14), and the 40
        // extra bytes add nothing.
        feed(hardware, 9, 2, QByteArray(112 + 40, 'A'));
        QCOMPARE(rows(hardware), QStringList({ "Chipset=" + QString(64, 'A'), "MAC Address=" + QString(18, 'A'),
                                               "Serial=" + QString(12, 'A'), "QUDOR=" + QString(14, 'A') }));

        CPropertyItem* os = f.typed(ITEM_TYPE_OS_VERSION);
        // 25 'B's fill the field; the trailing "WinXP" lies beyond it.
        feed(os, 13, 1, QByteArray(25, 'B') + "WinXP");
        QCOMPARE(rows(os), QStringList{ "Service OS=" + QString(25, 'B') });

        CPropertyItem* list = f.typed(ITEM_TYPE_INTERFACE_LIST);
        QByteArray record(104, 'C');
        // Adapter type 3 makes it PPPoE; the rest of the record is 'C'.
        putU32(record, 80, 3);
        putU32(record, 84, 0xFFFFFFFFu);
        feed(list, 12, 1, record);
        QCOMPARE(list->childCount(), 1);
        // The name shows all 50 bytes, and the destination all 30.
        QCOMPARE(list->child(0)->text(0), QString(50, 'C'));
        QCOMPARE(value(list->child(0), QStringLiteral("Destination")), QString(30, 'C'));
        // 0xFFFFFFFF shows as the unsigned 4294967295.
        QCOMPARE(value(list->child(0), QStringLiteral("VPI")), QStringLiteral("4294967295"));

        // The PPPoE replies name the interface by a 60-byte field: the first
        // 50 bytes alone do not match a longer name.
        QByteArray info(188, 'D');
        info.replace(0, 60, QByteArray(60, 'C'));
        // 60 'C's do not match the row's 50-'C' name, so no group is added.
        feed(list, 5, 3, info);
        QCOMPARE(list->child(0)->childCount(), 7);
        // With bytes 50 to 59 zeroed, the field reads as the same 50 'C's and the reply lands.
        info.replace(50, 10, QByteArray(10, '\0'));
        feed(list, 5, 3, info);
        // mid(7) skips the seven field rows; both texts fill their 64 bytes of 'D' with no NUL.
        QCOMPARE(subtree(list->child(0)).mid(7),
                 QStringList({ "0:PPPoE Info=", "1:Access Concentrator=" + QString(64, 'D'),
                               "1:Service Name=" + QString(64, 'D') }));

        // A name=value list whose last string has no NUL ends at the body.
        CPropertyItem* config = f.typed(ITEM_TYPE_DEVICE_CONFIG);
        // Seven bytes: "a=1", a NUL, then "b=2" ending at the body.
        feed(config, 10, 1, QByteArray("a=1\0b=2", 7));
        QCOMPARE(rows(config), QStringList({ "a=1", "b=2" }));
    }

    void shortRepliesNeverReadPastBody_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("reqtype");
        QTest::addColumn<int>("reqid");
        QTest::addColumn<int>("length");
        for (int type = 1; type <= 14; ++type) {
            const ItemRequest request = requestOf(type);
            // Five lengths per type, from empty to one byte short; the 112-byte hardware reply,
            // for example, gives 0, 1, 5, 57 and 111.
            const QList<int> lengths{ 0, 1, 5, request.fullSize / 2 + 1, request.fullSize - 1 };
            for (int length : lengths)
                QTest::addRow("type %d, %d bytes", type, length) << type << int(request.reqtype)
                                                                 << int(request.reqid) << length;
        }
        // Connection replies shorter than 24 bytes, PPPoE counters shorter than 104 and PPPoE info
        // shorter than 188.
        for (int length : { 0, 5, 11, 23 })
            QTest::addRow("aal5 connection, %d bytes", length) << int(ITEM_TYPE_AAL5_LIST) << 3 << 2 << length;
        for (int length : { 0, 30, 63, 101 })
            QTest::addRow("pppoe counters, %d bytes", length) << int(ITEM_TYPE_INTERFACE_LIST) << 5 << 1 << length;
        for (int length : { 0, 61, 130, 187 })
            QTest::addRow("pppoe info, %d bytes", length) << int(ITEM_TYPE_INTERFACE_LIST) << 5 << 3 << length;
    }

    // The same short reply decoded twice, once with zeros and once with 0xAB
    // behind the body, must give the same rows.
    void shortRepliesNeverReadPastBody()
    {
        QFETCH(int, type);
        QFETCH(int, reqtype);
        QFETCH(int, reqid);
        QFETCH(int, length);
        QByteArray body(length, '\0');
        for (int i = 0; i < length; ++i)
            body[i] = char(i % 7 == 0 ? 0 : 0x31 + i % 5);

        QStringList results[2];
        for (int poison = 0; poison < 2; ++poison) {
            Fixture f;
            f.host.board = 4;   // the board with the most fields
            CPropertyItem* item = f.typed(type);
            if (reqtype == 5) {
                // An interface row with an empty name for the PPPoE replies to land on.
                feed(item, 12, 1, QByteArray(104, '\0'));
            }
            // poison asks fill to put different bytes behind the body on the second pass.
            feed(item, quint8(reqtype), quint8(reqid), body, poison == 1);
            results[poison] = subtree(item);
        }
        // Equal subtrees show that decoding depends only on the body's own bytes.
        QCOMPARE(results[1], results[0]);
    }

    // ------------------------------------------------------------ dump entries

    void dumpNamesUntranslated()
    {
        CTableTranslator translator;
        // Keys use the "QApplication" context.
        translator.table.insert(QStringLiteral("QApplication|Received cells"), QStringLiteral("Empfangen"));
        translator.table.insert(QStringLiteral("QApplication|Error"), QStringLiteral("Fehler"));
        translator.table.insert(QStringLiteral("QApplication|Device not connected"), QStringLiteral("Getrennt"));
        QVERIFY(QCoreApplication::installTranslator(&translator));
        // The guard removes the translator on every way out of the function, including the early
        // return a failed QCOMPARE makes.
        struct Remove {
            QTranslator* t;
            ~Remove() { QCoreApplication::removeTranslator(t); }
        } remove{ &translator };

        Fixture f;
        CPropertyItem* item = f.typed(ITEM_TYPE_ATM_COUNTERS);
        feed(item, 2, 1, words({ 1, 2, 3 }));
        // Normal display uses the translation.
        QCOMPARE(item->child(0)->text(0), QStringLiteral("Empfangen"));

        QDomDocument document(QStringLiteral("CV_Dump_File"));
        QDomElement element = document.createElement(QStringLiteral("item"));
        document.appendChild(element);
        item->setDumpTarget(&document, element);
        feed(item, 2, 1, words({ 4, 5, 6 }));
        // While a dump entry is pending, both the row text and the written name stay in the source
        // language.
        QCOMPARE(item->child(0)->text(0), QStringLiteral("Received cells"));
        QCOMPARE(element.firstChildElement().attribute(QStringLiteral("name")), QStringLiteral("Received cells"));
        QCOMPARE(element.firstChildElement().attribute(QStringLiteral("value")), QStringLiteral("4"));
        QVERIFY(!item->isDumping());

        // After the dump the next reply is translated again.
        feed(item, 2, 1, words({ 7, 8, 9 }));
        QCOMPARE(item->child(0)->text(0), QStringLiteral("Empfangen"));

        // The error row is translated also while dumping.
        QDomElement second = document.createElement(QStringLiteral("item"));
        document.appendChild(second);
        item->setDumpTarget(&document, second);
        feed(item, 6, 2, QByteArray());
        QCOMPARE(rows(item), QStringList{ QStringLiteral("Fehler=Getrennt") });
        // The error's dump name is the translated one too.
        QCOMPARE(second.firstChildElement().attribute(QStringLiteral("name")), QStringLiteral("Fehler"));
    }

    void dumpNestsGroups()
    {
        Fixture f;
        CPropertyItem* item = f.typed(ITEM_TYPE_ADSL_INFO);
        QDomDocument document(QStringLiteral("CV_Dump_File"));
        QDomElement element = document.createElement(QStringLiteral("item"));
        element.setAttribute(QStringLiteral("name"), QStringLiteral("configured"));
        document.appendChild(element);
        item->setDumpTarget(&document, element);

        QByteArray body(356, '\0');
        // Only the downstream fast rate is set; every other field reads as zero.
        putU32(body, 36, 8128);
        feed(item, 4, 2, body);

        // The configured row's own attributes are left alone.
        QCOMPARE(element.attribute(QStringLiteral("name")), QStringLiteral("configured"));
        const QDomElement group = element.firstChildElement(QStringLiteral("item"));
        QCOMPARE(group.attribute(QStringLiteral("name")), QStringLiteral("Downstream"));
        QCOMPARE(group.attribute(QStringLiteral("value")), QString());
        // A group element carries an empty value attribute rather than none.
        QVERIFY(group.hasAttribute(QStringLiteral("value")));
        // Eleven children, one per downstream row.
        QCOMPARE(group.childNodes().size(), 11);
        QCOMPARE(group.firstChildElement().attribute(QStringLiteral("name")), QStringLiteral("Fast rate"));
        QCOMPARE(group.firstChildElement().attribute(QStringLiteral("value")), QStringLiteral("8128"));
        const QDomElement mode = element.lastChildElement(QStringLiteral("item"));
        QCOMPARE(mode.attribute(QStringLiteral("name")), QStringLiteral("Synchronization mode"));
        // The mode row is a leaf, so its element has no children.
        QCOMPARE(mode.childNodes().size(), 0);
    }
};

QTEST_MAIN(TestDiagItems)
#include "tst_diagitems.moc"
