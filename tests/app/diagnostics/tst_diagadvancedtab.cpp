// The Advanced page: the tree built from the configuration, requests on
// selection, expansion and refresh, reply routing, the hex view, and dump
// files (saving, viewing, and hostile files to view).

#include "app/diagnostics/cadvancedtab.h"
#include "app/diagnostics/cdumpfile.h"
#include "app/diagnostics/cpropertyitem.h"
#include "sources/qt/lib/framework/cappconfig.h"
#include "sources/qt/lib/kernel/trace.h"
#include "sources/qt/lib/net/diagprotocol.h"
#include "tests/app/diagnostics/cfakepagehost.h"
#include "tests/app/diagnostics/diagtestutil.h"
#include "tests/platform/safefile/filesizelimit.h"

#include <QApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QTranslator>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

#include <unistd.h>

using namespace itemtest;

namespace {

// Element and attribute names and values of a tree, attributes sorted.
QString outline(const QDomElement& element)
{
    // Each attribute becomes a "name=value" string so that it can be sorted below; the outline
    // depends only on what the attributes are, not on the order the document keeps them in.
    QStringList attributes;
    const QDomNamedNodeMap map = element.attributes();
    for (int i = 0; i < map.count(); ++i)
        attributes << map.item(i).nodeName() + QLatin1Char('=') + map.item(i).nodeValue();
    // Sorting makes two elements with the same attributes compare equal even when the document
    // holds them in different orders, which changes with the hash seed between runs.
    attributes.sort();
    // The outline opens with '<', the tag and the sorted attributes, then the children, then a
    // closing '>'; e.g. an element "item" with value=v and name=n gives "<item name=n value=v"
    // before its children.
    QString text = QLatin1Char('<') + element.tagName() + QLatin1Char(' ') + attributes.join(QLatin1Char(' '));
    // Children are outlined recursively inside the parent's brackets, so nesting shows in the
    // text: <a><b/></a> becomes "<a <b >>", while <a/><b/> as siblings would give "<a ><b >".
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
        text += outline(child);
    return text + QLatin1Char('>');
}

// A translator whose answers come from a hash table, so a test can choose the translation of each
// text without a translation file.
class CTableTranslator : public QTranslator
{
public:
    // Keys are "context|source", e.g. "configuration|Hardware" maps to "Hardware-X"; the page's
    // configured texts are looked up in the context "configuration".
    QHash<QString, QString> table;
    // Reports itself as holding translations even while the table is empty.
    bool isEmpty() const override { return false; }
    // The disambiguation and plural count are ignored, so only context and source pick the entry.
    QString translate(const char* context, const char* source, const char* = nullptr, int = -1) const override
    {
        // A missing key gives a null QString, and QCoreApplication::translate then falls back to
        // the source text.
        return table.value(QString::fromUtf8(context) + QLatin1Char('|') + QString::fromUtf8(source));
    }
};

// One Advanced page over a configuration of its own.
struct Page
{
    // Holds the configuration file and any dump file a test writes, and removes them when the Page
    // is destroyed.
    QTemporaryDir dir;
    CAppConfig config;
    // The host the page talks to: tests read what the page sent and the messages it showed from
    // it, and hand replies to the page through its deliver calls.
    CFakePageHost host;
    // Parent of every widget below, so it deletes them; members are destroyed in reverse order,
    // which removes tab before window and the widgets it was given.
    QWidget window;
    // These four point to children of window; Page never deletes them itself, and a test that
    // deletes one sets its pointer to null.
    QTreeWidget* list;
    QPlainTextEdit* dump;
    QPushButton* refresh;
    QPushButton* save;
    // Declared last so that it is destroyed first, while the widgets and host it uses still exist.
    std::unique_ptr<CAdvancedTab> tab;

    // items is the inner XML of the AdvancedTab element; state picks between talking to a device
    // and viewing a file, and viewFile names the file to view in the second state.
    explicit Page(const QString& items, int state = CDiagPageHost::STATE_LINE_UP, const QString& viewFile = QString())
    {
        // The widgets exist before the page is built because CAdvancedTab receives them in its
        // constructor.
        list = new QTreeWidget(&window);
        list->setColumnCount(2);
        dump = new QPlainTextEdit(&window);
        refresh = new QPushButton(&window);
        save = new QPushButton(&window);
        // The configuration lives in the Page's own temporary folder, so tests never share one.
        const QString file = dir.filePath(QStringLiteral("diagnostics.xml"));
        QFile out(file);
        if (out.open(QIODevice::WriteOnly)) {
            // E.g. items "<item name=\"Only\"/>" is written as "<configuration><AdvancedTab><item
            // name=\"Only\"/></AdvancedTab></configuration>".
            out.write(("<configuration><AdvancedTab>" + items + "</AdvancedTab></configuration>").toUtf8());
            out.close();
        }
        config.open(file, QString());
        // The host is filled in before the page is built and initialised, since the view-file
        // tests see their messages right after construction, so init already reads these fields.
        host.config = &config;
        host.state = state;
        host.viewFile = viewFile;
        // The page gets the host and the four widgets; its init below builds the tree, and the
        // tests expect the root row to exist afterwards.
        tab.reset(new CAdvancedTab(&host, list, dump, refresh, save));
        tab->init();
    }

    CPropertyItem* root() const { return tab->rootItem(); }
    // Searches the whole tree, closed and hidden rows included, for the exact text in column 0;
    // the first match is returned and null means no such row, which tests use to check that a row
    // was left out.
    QTreeWidgetItem* find(const QString& name) const
    {
        const QList<QTreeWidgetItem*> found = list->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
    }
    // Turns every request the page sent into "reqtype,reqid,senderid", joined by spaces, e.g.
    // "9,2,1 1,4,14", so a whole sequence is compared in one step.
    QString sentText() const
    {
        QStringList out;
        for (const CFakePageHost::Sent& s : host.sent)
            out << QStringLiteral("%1,%2,%3").arg(s.reqtype).arg(s.reqid).arg(s.senderid);
        return out.join(QLatin1Char(' '));
    }
};

// Exercises each rule of tree building: a translated name and value, a hidden row with a child, an
// unknown type, a sender id used twice (Generic and Conflict both use 20), a row without sender
// id, visibility spelled in other case, and a second top row with a nested typed row.
const char* const kTreeConfig =
    "<item name=\"tr(Hardware)\" value=\"tr(Box)\">"
    "  <item name=\"Identity\" type=\"1\"/>"
    "  <item name=\"Lines\" type=\"9\" visible=\"false\">"
    "    <item name=\"Below hidden\" reqtype=\"9\" reqid=\"1\" senderid=\"40\"/>"
    "  </item>"
    "  <item name=\"Bogus\" type=\"99\"><item name=\"Under bogus\" reqtype=\"1\" reqid=\"1\" senderid=\"41\"/></item>"
    "  <item name=\"Generic\" reqtype=\"9\" reqid=\"1\" senderid=\"20\"/>"
    "  <item name=\"Conflict\" reqtype=\"2\" reqid=\"1\" senderid=\"20\">"
    "    <item name=\"Under conflict\" reqtype=\"1\" reqid=\"1\" senderid=\"42\"/>"
    "  </item>"
    "  <item name=\"Label\" reqtype=\"9\" reqid=\"1\"/>"
    "  <item name=\"Shouting\" visible=\"FALSE\"/>"
    "  <item name=\"Shown\" visible=\"true\" value=\"plain\"/>"
    "</item>"
    "<item name=\"Usb\" type=\"2\"><item name=\"Errors\" type=\"14\"/></item>";

// A reply body of 112 zero bytes with four fixed-width text fields at offsets 0 (64 wide), 68
// (18), 86 (12) and 98 (14); bytes 64 to 67 stay zero, and the last field ends exactly at byte
// 112.
QByteArray hardwareReply()
{
    // Zero-filled first, so the part of each field past its text stays zero.
    QByteArray body(112, '\0');
    putText(body, 0, 64, "Kesto");
    putText(body, 68, 18, "00:11:22:33:44:55");
    putText(body, 86, 12, "SN42");
    putText(body, 98, 14, "Q1");
    return body;
}

} // namespace

// Each private slot below is one test; the "_data" slots supply the rows their namesake runs once
// per row.
class TestAdvancedTab : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this before every test function, so a trace sink set by one test never captures
    // another's trace.
    void init()
    {
        setTraceSink(TraceSink());
    }

    // ------------------------------------------------------------ the tree

    void treeFromConfiguration()
    {
        // The translator is installed before the page is built, so the "tr(...)" names are
        // translated while init builds the tree.
        CTableTranslator translator;
        translator.table.insert(QStringLiteral("configuration|Hardware"), QStringLiteral("Hardware-X"));
        translator.table.insert(QStringLiteral("configuration|Box"), QStringLiteral("Kiste"));
        QCoreApplication::installTranslator(&translator);
        // The sink appends to a local list; it is replaced again below before that list goes out
        // of scope.
        QStringList traced;
        setTraceSink([&traced](const QByteArray& text) { traced << QString::fromUtf8(text); });

        Page page(QString::fromLatin1(kTreeConfig));
        // Removed straight after construction, as the translator is a local object and must not
        // stay installed once it is gone.
        QCoreApplication::removeTranslator(&translator);
        setTraceSink(TraceSink());

        CPropertyItem* root = page.root();
        QVERIFY(root);
        // The root row's title is fixed by the page; it is not taken from the configuration.
        QCOMPARE(root->text(0), QStringLiteral("Corvane 740"));
        QVERIFY(root->isExpanded());
        // Hardware's name and value both went through the translator; Usb has no value attribute,
        // so its value column is empty.
        QCOMPARE(rows(root), QStringList({ "Hardware-X=Kiste", "Usb=" }));
        QTreeWidgetItem* hardware = root->child(0);
        // Bogus and Conflict are missing from this list, while Lines is present although hidden.
        QCOMPARE(rows(hardware),
                 QStringList({ "Identity=", "Lines=", "Generic=", "Label=", "Shouting=", "Shown=plain" }));

        // Hidden rows: an explicit "false", and any value but "true" (exact comparison).
        QVERIFY(child(hardware, "Lines")->isHidden());
        QVERIFY(child(hardware, "Shouting")->isHidden());
        QVERIFY(!child(hardware, "Shown")->isHidden());
        QVERIFY(!child(hardware, "Identity")->isHidden());
        // A hidden row keeps its own children.
        QCOMPARE(child(hardware, "Lines")->child(0)->text(0), QStringLiteral("Below hidden"));

        // Unknown types and conflicting sender ids leave their whole subtree out.
        QVERIFY(!page.find("Bogus") && !page.find("Under bogus"));
        QVERIFY(!page.find("Conflict") && !page.find("Under conflict"));
        // Sender ids inside a left-out subtree are not registered, so no reply can reach those
        // rows.
        QVERIFY(!page.tab->itemBySenderId(41));
        QVERIFY(!page.tab->itemBySenderId(42));
        QCOMPARE(page.tab->itemBySenderId(20)->text(0), QStringLiteral("Generic"));
        // Identity has a type but no senderid and answers to id 1; in these tests a typed row
        // answers to its type number (Usb sends with 2, Errors with 14, B later with 8).
        QCOMPARE(page.tab->itemBySenderId(1)->text(0), QStringLiteral("Identity"));
        // A row below a hidden row is still registered and can receive replies.
        QCOMPARE(page.tab->itemBySenderId(40)->text(0), QStringLiteral("Below hidden"));
        // Id 0 maps to no row, although label rows carry sender id 0.
        QVERIFY(!page.tab->itemBySenderId(0));
        // The trace names both the row that was left out and the row that already held its id.
        QVERIFY(traced.join(QString()).contains(
            QStringLiteral("item [Conflict] not added, conflicting id with [Generic]")));

        // A row without senderid is a label: its reqtype and reqid count as 0.
        auto* label = static_cast<CPropertyItem*>(child(hardware, "Label"));
        QCOMPARE(int(label->senderId()), 0);
        QCOMPARE(int(label->requestType()), 0);
    }

    void translateValue_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("untranslated");
        // Only an exact "tr(" prefix is removed together with the closing bracket; e.g.
        // "tr(Hardware)" becomes "Hardware".
        QTest::newRow("wrapped") << "tr(Hardware)" << "Hardware";
        QTest::newRow("plain") << "Hardware" << "Hardware";
        // A bare "tr(" strips to an empty text.
        QTest::newRow("bare marker") << "tr(" << "";
        // The marker is compared with case, so "TR(x)" is left as it is.
        QTest::newRow("inner case") << "TR(x)" << "TR(x)";
    }

    void translateValue()
    {
        QFETCH(QString, text);
        QFETCH(QString, untranslated);
        // The second argument switches translation on and off; with no translator installed both
        // calls must give the same untranslated text.
        QCOMPARE(CAdvancedTab::translateValue(text, false), untranslated);
        QCOMPARE(CAdvancedTab::translateValue(text, true), untranslated);   // no translator installed
    }

    // ------------------------------------------------------------ requests

    void selectingAndExpandingSendRequests()
    {
        Page page(QString::fromLatin1(kTreeConfig));
        // Clears whatever construction sent, so only the requests of the steps below are compared.
        page.host.sent.clear();

        // Selecting a row with reqtype, reqid and senderid sends those three: 9,1,20.
        page.list->setCurrentItem(page.find("Generic"));
        page.list->setCurrentItem(page.find("Label"));        // sends nothing
        page.list->setCurrentItem(page.root());               // sends nothing
        // Expanding the typed Identity row sends 9,2,1, and selecting the typed Usb row below
        // sends 1,1,2, as the expected text shows.
        page.find("Identity")->setExpanded(true);
        page.list->setCurrentItem(page.find("Usb"));
        QCOMPARE(page.sentText(), QStringLiteral("9,1,20 9,2,1 1,1,2"));
        // Every request sent by selection or expansion carries control 0x50, an empty body and no
        // packet.
        for (const CFakePageHost::Sent& s : qAsConst(page.host.sent)) {
            QCOMPARE(int(s.control), 0x50);
            QVERIFY(s.body.isEmpty());
            QVERIFY(!s.packet);
        }
    }

    void refreshSendsForOpenRows()
    {
        Page page(QString::fromLatin1(kTreeConfig));
        // Identity open gives 9,2,1 on refresh; the root row is open too but sends nothing.
        page.find("Identity")->setExpanded(true);
        // An open row below a closed one is refreshed as well.
        page.find("Errors")->setExpanded(true);
        page.host.sent.clear();

        // The refresh button sends for open rows only: Generic is closed and sends nothing.
        page.refresh->click();
        QCOMPARE(page.sentText(), QStringLiteral("9,2,1 1,4,14"));
    }

    void repliesGoToTheirRows()
    {
        Page page(QString::fromLatin1(kTreeConfig));
        // The reply goes to the row registered under sender id 1, which decodes the four fixed
        // fields into its children.
        page.host.deliver(9, 2, 1, hardwareReply());
        QCOMPARE(rows(page.find("Identity")),
                 QStringList({ "Chipset=Kesto", "MAC Address=00:11:22:33:44:55", "Serial=SN42", "QUDOR=Q1" }));

        // The user looks at a reply row; the next reply deletes it, which moves
        // the current row but asks for nothing.
        page.list->setCurrentItem(page.find("Identity")->child(2));
        page.host.sent.clear();
        // The same reply again replaces Identity's children instead of adding to them, so the
        // count stays at 4.
        page.host.deliver(9, 2, 1, hardwareReply());
        // Losing the current row moves the selection, yet no request is sent for the row that
        // becomes current.
        QCOMPARE(page.host.sent.size(), 0);
        QCOMPARE(page.find("Identity")->childCount(), 4);

        // An error for the generic row; a packet for an id nobody owns changes nothing.
        page.host.deliver(6, 1, 20);
        QCOMPARE(rows(page.find("Generic")), QStringList{ "Error=Request unsuccessful" });
        // Id 77 belongs to no row, so this reply is dropped and Identity is untouched.
        page.host.deliver(9, 2, 77, hardwareReply());
        QCOMPARE(page.find("Identity")->childCount(), 4);

        // The Version page's packets are not looked at.
        page.dump->clear();
        // Sender id 128 is passed over entirely: no error row, and no bytes in the hex view
        // either.
        page.host.deliver(6, 1, 128);
        page.host.deliver(13, 1, 128, QByteArray("WinXP", 5));
        QCOMPARE(rows(page.find("Generic")), QStringList{ "Error=Request unsuccessful" });
        QVERIFY(page.dump->toPlainText().isEmpty());
    }

    // ------------------------------------------------------------ hex view

    void hexView()
    {
        Page page(QString::fromLatin1(kTreeConfig));
        // A reply with an empty body writes nothing into the hex view.
        page.host.deliver(9, 1, 20);   // empty body: nothing
        QCOMPARE(page.dump->toPlainText(), QString());

        QByteArray body;
        // Seventeen bytes 0x30 to 0x40: sixteen fill one line, the seventeenth starts a second.
        for (int i = 0; i < 16; ++i)
            body.append(char(0x30 + i));
        body.append('\x40');
        page.host.deliver(9, 1, 20, body);
        // Each line has eight two-byte groups, each four hex digits and a space (40 characters),
        // then " | ", sixteen characters, " | "; the text starts with an empty line, hence the
        // leading "\n".
        const QString first = QStringLiteral("3031 3233 3435 3637 3839 3A3B 3C3D 3E3F  | 0123456789:;<=>? | ");
        // The last line is padded to full width: "40" plus three spaces is one group, 35 more
        // spaces make 40, and "@" plus 15 spaces fills the character column.
        const QString second = QStringLiteral("40   ") + QString(35, QLatin1Char(' ')) + QStringLiteral(" | @")
                               + QString(15, QLatin1Char(' ')) + QStringLiteral(" | ");
        QCOMPARE(page.dump->toPlainText(), QStringLiteral("\n") + first + QStringLiteral("\n") + second);

        // Bytes outside 0x20..0x7F show as dots.
        page.list->setCurrentItem(page.find("Generic"));   // a request clears the view
        QCOMPARE(page.dump->toPlainText(), QString());
        // 0x00, 0x80 and 0xFF show as dots, while 0x7F is kept; the hex part "007F 80FF " is 10
        // characters, so 30 spaces pad it to 40.
        page.host.deliver(9, 1, 20, QByteArray("\x00\x7F\x80\xFF", 4));
        QCOMPARE(page.dump->toPlainText(),
                 QStringLiteral("\n007F 80FF ") + QString(30, QLatin1Char(' ')) + QStringLiteral(" | ")
                     + QStringLiteral(".\x7F..") + QString(12, QLatin1Char(' ')) + QStringLiteral(" | "));
    }

    // Replies that keep coming without a request in between (which would
    // clear the view) do not grow the view without end: it keeps the rows
    // of the largest reply there can be, the newest ones.
    void hexViewIsBounded()
    {
        Page page(QString::fromLatin1(kTreeConfig));
        // Each reply has the largest body the protocol constant allows, so two of them would be
        // twice the bound the view keeps.
        const int size = int(diag::MAX_REPLY_BODY);
        for (char fill : {'b', 'c'})
            page.host.deliver(9, 1, 20, QByteArray(size, fill));
        const QTextDocument* view = page.dump->document();
        // One leading empty block plus one row per 16 bytes of a single reply: the older reply's
        // rows were dropped.
        QCOMPARE(view->blockCount(), size / 16 + 1);
        const QString row = QStringLiteral("6363 6363 6363 6363 6363 6363 6363 6363  | cccccccccccccccc | ");
        QCOMPARE(view->lastBlock().text(), row);
        // Block 1, the first after the leading empty one, already holds 'c' bytes, so none of the
        // 'b' rows remain and the newest rows are kept.
        QCOMPARE(view->findBlockByNumber(1).text(), row);
    }

    void withoutHexView()
    {
        Page page(QString::fromLatin1(kTreeConfig));
        // The page must keep working once its view widget is destroyed after construction; the
        // pointer is cleared so Page holds no dangling pointer.
        delete page.dump;   // the main window takes the view out when it is not wanted
        page.dump = nullptr;
        page.host.deliver(9, 2, 1, hardwareReply());
        page.list->setCurrentItem(page.find("Generic"));
        page.refresh->click();
        // Replies are still decoded into the tree while selection and refresh run without the
        // view.
        QCOMPARE(page.find("Identity")->childCount(), 4);
    }

    // ------------------------------------------------------------ dump files

    void dumpRoundTrip()
    {
        // Lists has no type or request and holds the typed Device row; Label is a second top row
        // with no request.
        const QString items = QStringLiteral(
            "<item name=\"tr(Modem)\" value=\"tr(v1)\">"
            "  <item name=\"Identity\" type=\"1\"/>"
            "  <item name=\"Generic\" reqtype=\"9\" reqid=\"1\" senderid=\"20\"/>"
            "  <item name=\"Lists\">"
            "    <item name=\"Device\" type=\"5\"/>"
            "  </item>"
            "</item>"
            "<item name=\"Label\"/>");
        Page page(items);
        // Identity is open, so after the dump a refresh sends for it again.
        page.find("Identity")->setExpanded(true);
        page.host.sent.clear();
        const QString file = page.dir.filePath(QStringLiteral("dump.xml"));

        // Saving asks every row that can request, open or closed: Identity, Generic and Device
        // (inside the closed Lists); the file is written once all three replies are in.
        QVERIFY(page.tab->saveDump(file));
        QVERIFY(page.tab->isDumpPending());
        QVERIFY(!page.save->isEnabled());
        QCOMPARE(page.sentText(), QStringLiteral("9,2,1 9,1,20 10,1,5"));
        // One outstanding reply per request sent.
        QCOMPARE(page.tab->pendingReplies(), 3);
        // A second save while collecting is refused.
        QVERIFY(!page.tab->saveDump(file));

        // Two replies are still outstanding after this one.
        page.host.deliver(9, 2, 1, hardwareReply());
        // A generic row decodes nothing, so its reply adds nothing to the dump.
        page.host.deliver(6, 2, 20);
        // One reply is still outstanding, so nothing is written yet.
        QVERIFY(!QFile::exists(file));
        // A body of NUL-terminated "key=value" texts: "name=cv740\0" is 11 bytes and the second
        // pair 7, 18 in all; each pair becomes a row, and with the last reply in, the file is
        // written before deliver returns.
        page.host.deliver(10, 1, 5, QByteArray("name=cv740\0fw=\xE9t\xE9\0", 18));
        QVERIFY(QFile::exists(file));
        QVERIFY(!page.tab->isDumpPending());
        QVERIFY(page.save->isEnabled());

        // A refresh of the open rows follows once the event loop is idle.
        page.host.sent.clear();
        // QTRY_COMPARE keeps running the event loop until the refresh appears or the time runs
        // out; only Identity is open, so only 9,2,1 is sent.
        QTRY_COMPARE(page.sentText(), QStringLiteral("9,2,1"));
        // A dump written says nothing.
        QVERIFY(page.host.messages.isEmpty());

        // The file: Latin-1, document type, root, configured rows with untranslated names.
        QFile in(file);
        QVERIFY(in.open(QIODevice::ReadOnly));
        const QByteArray text = in.readAll();
        // The expected bytes: a document type line, the fixed root element, one extra space of
        // indent per level, name before value, untranslated configured names ("Modem", "v1"),
        // non-ASCII text as raw Latin-1 bytes, and no row for Generic's error.
        QCOMPARE(text, QByteArray("<!DOCTYPE CV_Dump_File>\n"
                                  "<Corvane740>\n"
                                  " <item name=\"Modem\" value=\"v1\">\n"
                                  "  <item name=\"Identity\" value=\"\">\n"
                                  "   <item name=\"Chipset\" value=\"Kesto\"/>\n"
                                  "   <item name=\"MAC Address\" value=\"00:11:22:33:44:55\"/>\n"
                                  "   <item name=\"Serial\" value=\"SN42\"/>\n"
                                  "   <item name=\"QUDOR\" value=\"Q1\"/>\n"
                                  "  </item>\n"
                                  "  <item name=\"Generic\" value=\"\"/>\n"
                                  "  <item name=\"Lists\" value=\"\">\n"
                                  "   <item name=\"Device\" value=\"\">\n"
                                  "    <item name=\"name\" value=\"cv740\"/>\n"
                                  "    <item name=\"fw\" value=\"\xE9t\xE9\"/>\n"
                                  "   </item>\n"
                                  "  </item>\n"
                                  " </item>\n"
                                  " <item name=\"Label\" value=\"\"/>\n"
                                  "</Corvane740>\n"));
        QVERIFY(text.startsWith("<!DOCTYPE CV_Dump_File>"));
        QVERIFY(text.contains("\xE9t\xE9"));
        QDomDocument document;
        // The page's own output must pass the same checks the viewer applies to files.
        QCOMPARE(int(CDumpFile::parse(text, &document)), int(CDumpFile::Ok));
        QCOMPARE(document.doctype().name(), QStringLiteral("CV_Dump_File"));
        const QDomElement root = document.documentElement();
        QCOMPARE(root.tagName(), QStringLiteral("Corvane740"));
        const QDomElement modem = root.firstChildElement(QStringLiteral("item"));
        QCOMPARE(modem.attribute(QStringLiteral("name")), QStringLiteral("Modem"));
        QCOMPARE(modem.attribute(QStringLiteral("value")), QStringLiteral("v1"));
        QCOMPARE(root.lastChildElement().attribute(QStringLiteral("name")), QStringLiteral("Label"));
        QCOMPARE(root.lastChildElement().attribute(QStringLiteral("value")), QString());

        // Viewing the file shows the same rows, which send nothing.
        Page view(items, CDiagPageHost::STATE_VIEW_FILE, file);
        QVERIFY(view.host.messages.isEmpty());
        // Both buttons stay disabled while a file is viewed, as there is no device to ask.
        QVERIFY(!view.save->isEnabled());
        QVERIFY(!view.refresh->isEnabled());
        QVERIFY(view.root()->isExpanded());
        // Depths are counted from the root's children; the decoded rows the dump held come back as
        // ordinary rows with their values.
        QCOMPARE(subtree(view.root()),
                 QStringList({ "0:Modem=v1",
                               "1:Identity=",
                               "2:Chipset=Kesto",
                               "2:MAC Address=00:11:22:33:44:55",
                               "2:Serial=SN42",
                               "2:QUDOR=Q1",
                               "1:Generic=",
                               "1:Lists=",
                               "2:Device=",
                               "3:name=cv740",
                               QString::fromLatin1("3:fw=\xE9t\xE9"),
                               "0:Label=" }));
        // Neither selection nor expanding again sends a request in view mode.
        view.host.sent.clear();
        view.list->setCurrentItem(view.find("Identity"));
        view.find("Identity")->setExpanded(false);
        view.find("Identity")->setExpanded(true);
        QCOMPARE(view.host.sent.size(), 0);
    }

    // The file's bytes do not depend on the order in which the document
    // happens to keep attributes (it changes with the hash seed of each run).
    void dumpLayout()
    {
        // Attributes always come out as name, value, then any others, whatever order the document
        // holds them in.
        const QByteArray expected = "<!DOCTYPE CV_Dump_File>\n"
                                    "<Corvane740>\n"
                                    " <item name=\"Hardware\" value=\"\">\n"
                                    "  <item name=\"Chipset\" value=\"Kesto\"/>\n"
                                    "  <item name=\"Lists\" value=\"2\">\n"
                                    "   <item name=\"a\" value=\"1\" extra=\"x\"/>\n"
                                    "  </item>\n"
                                    " </item>\n"
                                    " <item name=\"Label\" value=\"\"/>\n"
                                    "</Corvane740>\n";
        // Run 0 uses the fixed seed 0 and the other fifteen a random seed, so attribute orders in
        // the document vary between runs.
        for (int run = 0; run < 16; ++run) {
            qSetGlobalQHashSeed(run == 0 ? 0 : -1);
            QDomDocument document = CDumpFile::createDocument();
            QDomElement root = document.documentElement();
            // Builds one "item" element under parent and returns it, so further attributes can be
            // added.
            auto add = [&document](QDomElement parent, const char* name, const char* value) {
                QDomElement item = document.createElement(QStringLiteral("item"));
                // The rows set value before name.
                item.setAttribute(QStringLiteral("value"), QString::fromLatin1(value));
                item.setAttribute(QStringLiteral("name"), QString::fromLatin1(name));
                parent.appendChild(item);
                return item;
            };
            QDomElement hardware = add(root, "Hardware", "");
            add(hardware, "Chipset", "Kesto");
            QDomElement lists = add(hardware, "Lists", "2");
            // An attribute other than name and value is written after both.
            add(lists, "a", "1").setAttribute(QStringLiteral("extra"), QStringLiteral("x"));
            add(root, "Label", "");
            QCOMPARE(CDumpFile::serialize(document), expected);
        }
        // -1 returns QHash to a random seed, so later tests do not inherit seed 0.
        qSetGlobalQHashSeed(-1);
        // An empty root is written as a self-closing element.
        QCOMPARE(CDumpFile::serialize(CDumpFile::createDocument()),
                 QByteArray("<!DOCTYPE CV_Dump_File>\n<Corvane740/>\n"));
    }

    void dumpTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<bool>("readBack");   // the same text is read back from the file
        QTest::newRow("plain") << "abc" << QByteArray("abc") << true;
        // <, & and " become entities; > is left as it is in this case.
        QTest::newRow("markup") << "<a & \"b\">" << QByteArray("&lt;a &amp; &quot;b&quot;>") << true;
        // > is escaped after "]]", so "]]>" never appears in the text.
        QTest::newRow("cdata end") << "x]]>" << QByteArray("x]]&gt;") << true;
        // Tab, newline and carriage return are written as character references; written literally,
        // XML attribute normalisation would read them back as spaces.
        QTest::newRow("line breaks") << "a\nb\tc\rd" << QByteArray("a&#xa;b&#x9;c&#xd;d") << true;
        QTest::newRow("latin-1") << QString::fromLatin1("\xE9t\xE9") << QByteArray("\xE9t\xE9") << true;
        // Characters outside Latin-1 become hexadecimal character references in lower case; a
        // character beyond 16 bits becomes one reference, not two.
        QTest::newRow("beyond latin-1") << QString(QChar(0x20AC)) << QByteArray("&#x20ac;") << true;
        QTest::newRow("beyond 16 bits") << QString::fromUcs4(U"\U0001F600") << QByteArray("&#x1f600;") << true;
        // Characters XML 1.0 cannot carry, such as 0x01 or a lone surrogate, are written as '?',
        // so the file still parses but the text is not read back the same.
        QTest::newRow("control byte") << QString::fromLatin1("\x01x") << QByteArray("?x") << false;
        QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << QByteArray("?") << false;
    }

    // Every text a reply can bring is written so that the file can be viewed.
    void dumpTexts()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, written);
        QFETCH(bool, readBack);
        QDomDocument document = CDumpFile::createDocument();
        QDomElement item = document.createElement(QStringLiteral("item"));
        item.setAttribute(QStringLiteral("name"), QStringLiteral("n"));
        item.setAttribute(QStringLiteral("value"), text);
        document.documentElement().appendChild(item);
        const QByteArray bytes = CDumpFile::serialize(document);
        // The document type line, the root and the single item appear exactly in this layout.
        QCOMPARE(bytes, "<!DOCTYPE CV_Dump_File>\n<Corvane740>\n <item name=\"n\" value=\"" + written
                            + "\"/>\n</Corvane740>\n");
        QDomDocument parsed;
        // Parsing must succeed for every row, the replaced characters included.
        QCOMPARE(int(CDumpFile::parse(bytes, &parsed)), int(CDumpFile::Ok));
        const QString value = parsed.documentElement().firstChildElement().attribute(QStringLiteral("value"));
        if (readBack)
            QCOMPARE(value, text);
    }

    void dumpNamesReadBack_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("declared"); // written in UTF-8 with a declaration
        // Latin-1 bytes in element and attribute names of a file without declaration are read as
        // Latin-1.
        QTest::newRow("latin-1 names") << QByteArray("<!DOCTYPE CV_Dump_File>\n<Corvane740>\n <\xE9l n\xE9=\"\xE9\"/>\n"
                                                     "</Corvane740>\n")
                                       << false;
        // A file declaring UTF-8 may carry an attribute name that Latin-1 cannot hold.
        QTest::newRow("attribute name beyond latin-1")
            << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE CV_Dump_File>\n<Corvane740>"
                          "<item n\xD0\x96=\"x\" value=\"\xC3\xA9\xE2\x82\xAC\"/></Corvane740>")
            << true;
        QTest::newRow("element name beyond latin-1")
            << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE CV_Dump_File>\n<Corvane740>"
                          "<\xD1\x8D\xD0\xBB><b/></\xD1\x8D\xD0\xBB></Corvane740>")
            << true;
    }

    // Whatever document was read is written so that it reads back the same:
    // names Latin-1 cannot hold make the writer declare UTF-8.
    void dumpNamesReadBack()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, declared);
        QDomDocument document;
        // The test data are files the viewer accepts.
        QCOMPARE(int(CDumpFile::parse(file, &document)), int(CDumpFile::Ok));
        const QByteArray written = CDumpFile::serialize(document);
        // The UTF-8 declaration is written exactly when some name cannot be written in Latin-1.
        QCOMPARE(written.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE CV_Dump_File>\n"),
                 declared);
        // Without a declaration no '?' may appear, which would mean a character had been replaced;
        // a declared file has '?' in its declaration line.
        QVERIFY2(!written.contains('?') || declared, written.constData());
        QDomDocument again;
        QString reason;
        // The written file must parse again; on failure the parser's reason is shown.
        QVERIFY2(CDumpFile::parse(written, &again, &reason) == CDumpFile::Ok, qPrintable(reason));
        QCOMPARE(outline(again.documentElement()), outline(document.documentElement()));
        // A second serialisation gives the same bytes, so reading and writing again changes
        // nothing.
        QCOMPARE(CDumpFile::serialize(again), written);
    }

    void dumpWithoutRequestsIsWrittenAtOnce()
    {
        // A single label row sends no request, so the save has nothing to wait for.
        Page page(QStringLiteral("<item name=\"Only\" value=\"labels\"/>"));
        const QString file = page.dir.filePath(QStringLiteral("labels.xml"));
        // The file exists as soon as saveDump returns, and the page is ready for another save.
        QVERIFY(page.tab->saveDump(file));
        QVERIFY(!page.tab->isDumpPending());
        QVERIFY(page.save->isEnabled());
        QDomDocument document;
        QCOMPARE(int(CDumpFile::read(file, &document)), int(CDumpFile::Ok));
        QCOMPARE(document.documentElement().firstChildElement().attribute(QStringLiteral("value")),
                 QStringLiteral("labels"));
    }

    void saveButtonAsksForTheFile()
    {
        Page page(QStringLiteral("<item name=\"Only\"/>"));
        const QString file = page.dir.filePath(QStringLiteral("asked.xml"));
        QString answer;
        // The provider stands in for the file dialog; an empty answer counts as cancelled.
        page.tab->setFileNameProvider([&answer](QWidget*) { return answer; });
        // The answer is still empty, so nothing is written.
        page.save->click();   // cancelled
        QVERIFY(!QFile::exists(file));
        answer = file;
        page.save->click();
        QVERIFY(QFile::exists(file));
        // The page keeps the name of the file it saved to.
        QCOMPARE(page.tab->dumpFileName(), file);
    }

    // Any reply counts down, so the file can be written before every row has
    // answered; a row answering later must not touch the finished document.
    void lateReplyAfterEarlyCompletion()
    {
        // A and B are typed (ids 1 and 8) and C requests with id 30, so saving sends three
        // requests.
        Page page(QStringLiteral("<item name=\"A\" type=\"1\"/><item name=\"B\" type=\"8\"/>"
                                 "<item name=\"C\" reqtype=\"9\" reqid=\"1\" senderid=\"30\"/>"));
        const QString file = page.dir.filePath(QStringLiteral("early.xml"));
        QVERIFY(page.tab->saveDump(file));
        QCOMPARE(page.tab->pendingReplies(), 3);
        // The user selects C during the dump: its reply counts as well.
        page.list->setCurrentItem(page.find("C"));
        page.host.deliver(9, 1, 30);
        // The two replies for C count down twice, leaving one outstanding although A and B have
        // not answered.
        page.host.deliver(9, 1, 30);
        QVERIFY(!QFile::exists(file));
        // A's reply brings the count to zero, so the file is written without B's part.
        page.host.deliver(9, 2, 1, hardwareReply());
        QVERIFY(QFile::exists(file));
        // B has left dump mode, so its later replies no longer reach the finished document.
        QVERIFY(!page.tab->itemBySenderId(8)->isDumping());

        // The AAL5 row's list arrives after the file was written.
        page.host.deliver(3, 1, 8, words({ 8, 35 }));
        page.host.deliver(3, 2, 8, words({ 8, 35, 1, 2, 3, 4 }));
        QCOMPARE(page.find("B")->childCount(), 1);
        QDomDocument document;
        QCOMPARE(int(CDumpFile::read(file, &document)), int(CDumpFile::Ok));
        const QDomElement a = document.documentElement().firstChildElement();
        const QDomElement b = a.nextSiblingElement();
        QCOMPARE(b.attribute(QStringLiteral("name")), QStringLiteral("B"));
        // A has its four decoded rows in the file, and B has none, since its answer came after the
        // file was written.
        QCOMPARE(a.childNodes().size(), 4);
        QCOMPARE(b.childNodes().size(), 0);
    }

    // More than 255 requests outstanding at once (an AAL5 list of 300
    // connections): the count of pending replies does not wrap, so the file
    // is written after the last reply, with every connection in it.
    void manyPendingRepliesAreAllAwaited()
    {
        Page page(QStringLiteral("<item name=\"B\" type=\"8\"/>"));
        const QString file = page.dir.filePath(QStringLiteral("many.xml"));
        QVERIFY(page.tab->saveDump(file));
        const int connections = 300;
        QByteArray list;
        // Each entry is two big-endian words, 8 and 100 + i, giving 300 entries from 8/100 to
        // 8/399.
        for (int i = 0; i < connections; ++i)
            list += words({ 8, quint32(100 + i) });
        page.host.deliver(3, 1, 8, list);
        // After the list reply one detail reply is awaited per entry: 300, more than an 8-bit
        // count could hold.
        QCOMPARE(page.tab->pendingReplies(), connections);
        for (int i = 0; i < connections - 1; ++i)
            page.host.deliver(3, 2, 8, words({ 8, quint32(100 + i), 1, 2, 3, 4 }));
        // With 299 of 300 details in, the file is still not written.
        QVERIFY(!QFile::exists(file));
        QVERIFY(page.tab->isDumpPending());
        page.host.deliver(3, 2, 8, words({ 8, quint32(100 + connections - 1), 1, 2, 3, 4 }));
        QVERIFY(QFile::exists(file));
        QDomDocument document;
        QCOMPARE(int(CDumpFile::read(file, &document)), int(CDumpFile::Ok));
        const QDomElement b = document.documentElement().firstChildElement();
        QCOMPARE(b.childNodes().size(), connections);
        // The last entry's words are 8 and 399 (100 + 299), shown as "8/399".
        QCOMPARE(b.lastChildElement().attribute(QStringLiteral("value")), QStringLiteral("8/399"));
    }

    // A place that takes no file: the save ends as before (the page ready
    // for the next one) and the user is told, once the page is idle again.
    void dumpFileThatCannotBeWritten_data()
    {
        QTest::addColumn<QString>("place");
        // "plain-file" is created as a regular file below, so its path cannot hold a folder;
        // "folder" exists as a folder, so the dump's own path names a folder.
        QTest::newRow("missing folder") << "missing-dir/dump.xml";
        QTest::newRow("a file for a folder") << "plain-file/dump.xml";
        QTest::newRow("read-only folder") << "read-only/dump.xml";
        QTest::newRow("a folder for the file") << "folder";
        // Takes no new file, whoever asks.
        QTest::newRow("a file system without new files") << "/proc/cv740-dump.xml";
    }

    void dumpFileThatCannotBeWritten()
    {
        QFETCH(QString, place);
        Page page(QStringLiteral("<item name=\"A\" type=\"1\"/>"));
        QFile plain(page.dir.filePath(QStringLiteral("plain-file")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        QVERIFY(QDir(page.dir.path()).mkdir(QStringLiteral("folder")));
        const QString readOnly = page.dir.filePath(QStringLiteral("read-only"));
        QVERIFY(QDir(page.dir.path()).mkdir(QStringLiteral("read-only")));
        // Owner may read and enter the folder but not create files in it.
        QVERIFY(QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        // The superuser can write into a folder without write permission, so that row would not
        // fail.
        if (place.startsWith(QLatin1String("read-only")) && ::geteuid() == 0)
            QSKIP("the superuser writes into read-only folders");
        const QString file = place.startsWith(QLatin1Char('/')) ? place : page.dir.filePath(place);
        // Recorded so the check below proves a folder in the dump's place is left as a folder.
        const bool isFolder = QFileInfo(file).isDir();
        QVERIFY(page.tab->saveDump(file));
        // Identity's reply completes the dump, which then tries to write the file.
        page.host.deliver(9, 2, 1, hardwareReply());
        QCOMPARE(QFileInfo(file).isDir(), isFolder);
        QVERIFY(isFolder || !QFile::exists(file));
        QVERIFY(!page.tab->isDumpPending());
        QVERIFY(page.save->isEnabled());
        // The message appears only once the event loop has run, so QTRY_COMPARE keeps the loop
        // running until it arrives.
        QTRY_COMPARE(page.host.messages, QStringList{ QStringLiteral("Failed to write dump file %1").arg(file) });
        // Gives the owner write permission back so the temporary folder can be removed.
        QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // The save dialog starts in the user's home folder with the name
    // CV740.xml.
    void saveDialogStartsInHomeFolder()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        // The old value, or its absence, is kept so it can be restored after the dialog.
        const bool hadHome = qEnvironmentVariableIsSet("HOME");
        const QByteArray savedHome = qgetenv("HOME");
        // HOME is changed before the page is built, so the dialog starts in a folder this test
        // owns.
        qputenv("HOME", QFile::encodeName(home.path()));
        Page page(QStringLiteral("<item name=\"Only\"/>"));
        QString directory, selected, objectName, caption;
        QStringList filters;
        bool saving = false;
        QTimer watch;
        watch.setInterval(10);
        // click() blocks inside the modal dialog, so this timer, polling every 10 ms, reads the
        // dialog's settings from within that loop and rejects it.
        connect(&watch, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            directory = dialog->directory().absolutePath();
            selected = dialog->selectedFiles().value(0);
            objectName = dialog->objectName();
            caption = dialog->windowTitle();
            filters = dialog->nameFilters();
            saving = dialog->acceptMode() == QFileDialog::AcceptSave;
            dialog->reject();
        });
        watch.start();
        page.save->click();
        watch.stop();
        // HOME is restored before any check, so a failing check cannot leave it changed for later
        // tests.
        if (hadHome)
            qputenv("HOME", savedHome);
        else
            qunsetenv("HOME");
        QCOMPARE(directory, QDir(home.path()).absolutePath());
        QCOMPARE(selected, QDir(home.path()).absoluteFilePath(QStringLiteral("CV740.xml")));
        QCOMPARE(objectName, QStringLiteral("open file dialog"));
        QCOMPARE(caption, QStringLiteral("Choose a file"));
        QCOMPARE(filters, QStringList{ QStringLiteral("*.xml") });
        QVERIFY(saving);
        // Cancelled: nothing saved.
        QVERIFY(!page.tab->isDumpPending());
        QVERIFY(page.tab->dumpFileName().isEmpty());
        QVERIFY(!QFile::exists(home.filePath(QStringLiteral("CV740.xml"))));
    }

    // The page saves in a child process whose files cannot grow past 4096
    // bytes, as on a full disk: a dump that does not fit leaves the earlier
    // file of that name as it was, and the failure is traced and shown.
    void dumpOnFullDiskKeepsTheEarlierFile_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("fits");
        // Each row writes about 91 bytes: 3 rows fit far below 4096, 60 rows (about 5,500 bytes)
        // and 2000 rows (about 180,000) do not.
        QTest::newRow("fits") << 3 << true;
        QTest::newRow("full in the final flush") << 60 << false;
        QTest::newRow("full in a write") << 2000 << false;
    }

    void dumpOnFullDiskKeepsTheEarlierFile()
    {
        QFETCH(int, rows);
        QFETCH(bool, fits);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QByteArray items;
        for (int i = 0; i < rows; ++i)
            items += "<item name=\"Row " + QByteArray::number(i) + "\" value=\"" + QByteArray(60, 'v') + "\"/>";
        const QString config = dir.filePath(QStringLiteral("diagnostics.xml"));
        QFile out(config);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("<configuration><AdvancedTab>" + items + "</AdvancedTab></configuration>");
        out.close();
        const QString file = dir.filePath(QStringLiteral("CV740.xml"));
        // A valid dump with a single row "a", which must survive a failed save byte for byte.
        const QByteArray earlier = "<!DOCTYPE CV_Dump_File>\n<Corvane740>\n <item name=\"a\" value=\"1\"/>\n</Corvane740>\n";
        QFile old(file);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(earlier);
        old.close();

        // The child runs with its file size limit at 4096 bytes, so the limit never applies to
        // this test process.
        FileSizeLimitedProcess child(4096);
        // The child builds the page from the configuration and saves to the dump path; stderr
        // carries its trace and its messages.
        child.start(QStringLiteral(DUMP_SAVE_CHILD), QStringList{config, file});
        QVERIFY(child.waitForFinished(120000));
        const QByteArray traced = child.readAllStandardError();
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        // Exit code 0 means the save ran and the Save button was enabled again, even when the file
        // could not be written; stderr is printed when it fails.
        QVERIFY2(child.exitCode() == 0, traced.constData());

        QDomDocument document;
        // Either way the file at that path parses: the new dump when it fits, the earlier file
        // when it does not.
        QCOMPARE(int(CDumpFile::read(file, &document)), int(CDumpFile::Ok));
        const QDomElement first = document.documentElement().firstChildElement();
        if (fits) {
            QCOMPARE(first.attribute(QStringLiteral("name")), QStringLiteral("Row 0"));
            QVERIFY(!traced.contains("could not be written"));
            QVERIFY(!traced.contains("Message: "));
        } else {
            QFile kept(file);
            QVERIFY(kept.open(QIODevice::ReadOnly));
            // The earlier file is unchanged, with no partial dump written over it.
            QCOMPARE(kept.readAll(), earlier);
            QVERIFY2(traced.contains("Dump file " + QFile::encodeName(file) + " could not be written"),
                     traced.constData());
            // The user is told as well.
            QVERIFY2(traced.contains("Message: Failed to write dump file " + QFile::encodeName(file) + "\n"),
                     traced.constData());
        }
        // Only the configuration and the dump remain, hidden files included, so no partial or
        // temporary file was left beside them.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }

    // ------------------------------------------------------------ files to view

    void badDumpFiles_data()
    {
        QTest::addColumn<QByteArray>("content");   // "<none>": no file; "<dir>": a directory
        // True when the file cannot be opened at all, false when it opens but is rejected while
        // reading; the message differs.
        QTest::addColumn<bool>("openFails");

        const QByteArray good = "<!DOCTYPE CV_Dump_File>\n<Corvane740>\n <item name=\"a\" value=\"1\"/>\n</Corvane740>\n";
        QTest::newRow("missing") << QByteArray("<none>") << true;
        QTest::newRow("directory") << QByteArray("<dir>") << true;
        // An empty file opens but is rejected while reading.
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("not xml") << QByteArray("this is no dump") << false;
        QTest::newRow("truncated") << good.left(good.size() - 10) << false;
        // Everything up to the NUL is a good dump; the bytes after it must still make the file
        // fail.
        QTest::newRow("NUL byte, junk after it") << good + '\0' + "junk" << false;
        QTest::newRow("no doctype") << QByteArray("<Corvane740><item name=\"a\"/></Corvane740>") << false;
        QTest::newRow("wrong doctype")
            << QByteArray("<!DOCTYPE configuration>\n<Corvane740><item name=\"a\"/></Corvane740>") << false;
        QTest::newRow("wrong root")
            << QByteArray("<!DOCTYPE CV_Dump_File>\n<configuration><item name=\"a\"/></configuration>") << false;
        QTest::newRow("root in other case")
            << QByteArray("<!DOCTYPE CV_Dump_File>\n<corvane740><item name=\"a\"/></corvane740>") << false;
        // A document type with an internal subset and nested entities is rejected outright.
        QTest::newRow("entity expansion")
            << QByteArray("<!DOCTYPE CV_Dump_File [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]>\n"
                          "<Corvane740><item name=\"&b;\"/></Corvane740>")
            << false;

        // 5000 nested rows, far past the nesting the viewer accepts.
        QByteArray deep = "<!DOCTYPE CV_Dump_File>\n<Corvane740>";
        for (int i = 0; i < 5000; ++i)
            deep += "<item name=\"n\">";
        for (int i = 0; i < 5000; ++i)
            deep += "</item>";
        deep += "</Corvane740>";
        QTest::newRow("deep nesting") << deep << false;

        QByteArray many = "<!DOCTYPE CV_Dump_File>\n<Corvane740>";
        // One element more than the viewer accepts.
        for (int i = 0; i < CDumpFile::MaxElements + 1; ++i)
            many += "<item/>";
        many += "</Corvane740>";
        QTest::newRow("too many rows") << many << false;

        QByteArray huge = "<!DOCTYPE CV_Dump_File>\n<Corvane740><item name=\"";
        // A single name of CDumpFile::MaxFileSize bytes puts the file past the size the viewer
        // reads.
        huge += QByteArray(int(CDumpFile::MaxFileSize), 'x');
        huge += "\"/></Corvane740>";
        QTest::newRow("huge") << huge << false;
    }

    void badDumpFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, openFails);
        QTemporaryDir files;
        const QString file = files.filePath(QStringLiteral("view.xml"));
        if (content == "<dir>") {
            QVERIFY(QDir(files.path()).mkdir(QStringLiteral("view.xml")));
        } else if (content != "<none>") {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(content);
        }

        // The page is built with the full tree configuration, so if the page fell back to
        // configured rows the checks below would find them.
        Page view(QString::fromLatin1(kTreeConfig), CDiagPageHost::STATE_VIEW_FILE, file);
        // A missing file or a folder gives "open"; every other row gives "read".
        const QString expected = openFails ? QStringLiteral("Failed to open dump file %1").arg(file)
                                           : QStringLiteral("Failed to read dump file %1").arg(file);
        QCOMPARE(view.host.messages, QStringList{ expected });
        // Nothing is shown: the root row stays empty and closed, and the
        // configuration's rows are not built instead.
        QCOMPARE(view.root()->childCount(), 0);
        QVERIFY(!view.root()->isExpanded());
        QVERIFY(!view.save->isEnabled());
        QVERIFY(!view.refresh->isEnabled());
        // No configured row was built, so id 1 belongs to no row.
        QVERIFY(!view.tab->itemBySenderId(1));
    }

    void nestedDumpWithinBoundsIsShown()
    {
        QTemporaryDir files;
        const QString file = files.filePath(QStringLiteral("nested.xml"));
        QByteArray deep = "<!DOCTYPE CV_Dump_File>\n<Corvane740>";
        // MaxDepth - 1 nested rows inside the root make exactly MaxDepth levels, the deepest file
        // accepted.
        const int levels = CDumpFile::MaxDepth - 1;   // the root element is one level
        for (int i = 0; i < levels; ++i)
            deep += "<item name=\"n" + QByteArray::number(i) + "\" value=\"&lt;v&amp;\">";
        for (int i = 0; i < levels; ++i)
            deep += "</item>";
        deep += "</Corvane740>";
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(deep);
        out.close();

        // An empty configuration: every row shown comes from the file.
        Page view(QString(), CDiagPageHost::STATE_VIEW_FILE, file);
        QVERIFY(view.host.messages.isEmpty());
        const QStringList shown = subtree(view.root());
        QCOMPARE(shown.size(), levels);
        // Depth 0 is the first row under the root, and "&lt;v&amp;" is shown as "<v&".
        QCOMPARE(shown.first(), QStringLiteral("0:n0=<v&"));
        // The innermost row sits at depth levels - 1 and is named after the same index.
        QCOMPARE(shown.last(), QStringLiteral("%1:n%1=<v&").arg(levels - 1));
    }
};

// Creates the application object and runs every test slot of TestAdvancedTab, calling init before
// each.
QTEST_MAIN(TestAdvancedTab)
#include "tst_diagadvancedtab.moc"
