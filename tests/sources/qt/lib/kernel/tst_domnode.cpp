/*
 * Runs CDomNode path queries against one fixed document and compares the matched ids under both
 * program variants, whose results differ per the data rows. The diagnostics variant compares tag
 * names and attribute values without case and gives no result for several path forms that the host
 * variant handles. The same tests cover xmlEscape and the depth limit of both
 * CDomNode::parseDocument overloads. They also check xmlText against QDomNode::save and check its
 * attribute order.
 */
#include "sources/qt/lib/kernel/cdomnode.h"
#include "sources/qt/lib/kernel/programvariant.h"

#include <QDomDocument>
#include <QTextStream>
#include <QtTest>

namespace {

// Plain literals: moc misreads raw string literals holding these quote marks.
const char* const Document =
    "<?xml version=\"1.0\"?>\n"
    "<configuration id=\"root\">\n"
    "  <localization id=\"loc\">\n"
    "    <lang language=\"de\" id=\"de1\"><message id=\"m1\"/></lang>\n"
    "    <lang language=\"DE\" id=\"de2\"/>\n"
    "    <!-- a comment between elements -->\n"
    "    <lang language=\"en\" id=\"en1\"><sub language=\"de\" id=\"de3\"/></lang>\n"
    "    <lang Language=\"de\" id=\"upper1\"/>\n"
    "  </localization>\n"
    "  <list id=\"list\">\n"
    "    <item id=\"i1\"><item id=\"i1a\"/></item>\n"
    "    text between\n"
    "    <Item id=\"I2\"/>\n"
    "    <other id=\"o1\"><item id=\"i3\"/></other>\n"
    "  </list>\n"
    "  <devices id=\"devs\">\n"
    "    <device hwid=\"USB\\VID_1\" kind=\"a\" id=\"d1\"/>\n"
    "    <device hwid=\"usb\\vid_1\" kind=\"b\" id=\"d2\"/>\n"
    "    <device hwid=\"USB/X\" kind=\"a\" id=\"d3\"/>\n"
    "    <Device hwid=\"USB\\VID_1\" id=\"D4\"/>\n"
    "    <device hwid=\"USB\\VID_1\" kind=\"b\" id=\"d5\"/>\n"
    "    <device hwid=\"it\\'s\" id=\"d6\"/>\n"
    "  </devices>\n"
    "  <a id=\"a1\"><c id=\"c1\"/></a>\n"
    "  <a id=\"a2\"><b id=\"b2\"/></a>\n"
    "</configuration>\n";

// Depth-first search for the element whose id attribute equals id, checking each child before its
// own subtree; gives a null node when none matches, which selectNodes then rejects.
QDomNode findById(const QDomNode& from, const QString& id)
{
    for (QDomNode n = from.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (n.isElement() && n.toElement().attribute(QStringLiteral("id")) == id)
            return n;
        const QDomNode deeper = findById(n, id);
        if (!deeper.isNull())
            return deeper;
    }
    return QDomNode();
}

// Joins the id attributes in result order with commas, so an empty result equals an empty string
// and any difference in order fails the comparison.
QString ids(const CDomNodeList& nodes)
{
    QStringList list;
    for (const CDomNode& n : nodes)
        list.append(n.toElement().attribute(QStringLiteral("id")));
    return list.join(QLatin1Char(','));
}

} // namespace

class TestDomNode : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { setProgramVariant(ProgramVariant::Diagnostics); }
    void selectNodes_data();
    void selectNodes();
    void selectSingleNode();
    void firstChildByTag();
    void emptyResults();
    void xmlEscapeEntities_data();
    void xmlEscapeEntities();
    void parseDocumentBoundsNesting_data();
    void parseDocumentBoundsNesting();
    void xmlTextAsToolkitWrites_data();
    void xmlTextAsToolkitWrites();
    void xmlTextOrdersAttributes();

private:
    QDomDocument m_doc;
};

void TestDomNode::initTestCase()
{
    QString error;
    QVERIFY2(m_doc.setContent(QByteArray(Document), &error), qPrintable(error));
}

void TestDomNode::selectNodes_data()
{
    QTest::addColumn<QString>("context");   // id of the context element, "#doc" for the document
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("diagnostics");
    QTest::addColumn<QString>("host");

    // Diagnostics gives de1, de2, de3 whether the path writes language or Language, never upper1,
    // so the value DE in de2 matches as well; host matches the attribute name as written and the
    // value exactly.
    QTest::newRow("attribute anywhere below")
        << "loc" << "./@language='de'" << "de1,de2,de3" << "de1,de3";
    QTest::newRow("attribute name as written in the path")
        << "loc" << "./@Language='de'" << "de1,de2,de3" << "upper1";
    QTest::newRow("attribute present") << "devs" << "///@kind" << "d1,d2,d3,d5" << "d1,d2,d3,d5";
    // Three slashes limit the match to the context's children; diagnostics also matches I2 because
    // it compares tag names without case, host does not.
    QTest::newRow("children only") << "list" << "///item" << "i1,I2" << "i1";
    QTest::newRow("descendants, parents first")
        << "list" << "./item" << "i1,i1a,I2,i3" << "i1,i1a,i3";
    QTest::newRow("no start means descendants") << "list" << "item" << "i1,i1a,I2,i3" << "i1,i1a,i3";
    QTest::newRow("any element, children") << "list" << "///*" << "i1,I2,o1" << "i1,I2,o1";
    // Diagnostics ignores case in the condition's value, so d2 with usb\vid_1 matches, and D4
    // matches by tag; host compares both exactly.
    QTest::newRow("condition on value")
        << "devs" << "device[@hwid='USB\\VID_1']" << "d1,d2,D4,d5" << "d1,d5";
    QTest::newRow("tag case") << "devs" << "Device[@hwid='USB\\VID_1']" << "d1,d2,D4,d5" << "D4";
    QTest::newRow("condition without value") << "devs" << "///device[@kind]" << "d1,d2,d3,d5"
                                             << "d1,d2,d3,d5,d6";
    // These rows give nothing in diagnostics; host applies each bracketed condition, and in the
    // next row the later value for the same attribute replaces the earlier one, leaving kind a.
    QTest::newRow("two conditions")
        << "root" << "devices/device[@hwid='USB\\VID_1'][@kind='b']" << "" << "d5";
    QTest::newRow("later condition wins")
        << "root" << "devices/device[@kind='b'][@kind='a']" << "" << "d1,d3";
    QTest::newRow("value holding a slash") << "root" << "devices/device[@hwid='USB/X']" << "" << "d3";
    QTest::newRow("escaped apostrophe") << "root" << "devices/device[@hwid='it\\'s']" << "d6" << "d6";
    // Only the first a element is followed to the next step, so b2 under the second a is not
    // found, while a/c finds c1 under the first.
    QTest::newRow("first intermediate only") << "root" << "a/b" << "" << "";
    QTest::newRow("intermediate found") << "root" << "a/c" << "c1" << "c1";
    QTest::newRow("missing intermediate") << "root" << "nothere/device" << "" << "";
    QTest::newRow("doubled slashes are harmless") << "root" << "a//c" << "c1" << "c1";
    // ../ moves from i1 to its parent list and then searches list's descendants.
    QTest::newRow("parent's descendants") << "i1" << "../item" << "i1,i1a,I2,i3" << "i1,i1a,i3";
    // The root element's parent is the document node: host then finds configuration below it,
    // diagnostics finds nothing.
    QTest::newRow("parent of the root is the document")
        << "root" << "../configuration" << "" << "root";
    // A leading single slash starts at the document and matches only its direct children, so
    // /configuration finds the root from any context and /item finds nothing; each variant's tag
    // case rule still applies.
    QTest::newRow("absolute") << "i1a" << "/configuration" << "root" << "root";
    QTest::newRow("absolute, other case") << "i1a" << "/Configuration" << "root" << "";
    QTest::newRow("absolute, children only") << "i1a" << "/item" << "" << "";
    QTest::newRow("absolute path") << "de3" << "/configuration/list/item" << "i1,I2" << "i1";
    QTest::newRow("anywhere") << "i3" << "//item" << "i1,i1a,I2,i3" << "i1,i1a,i3";
    QTest::newRow("relative from the document") << "#doc" << "./configuration" << "" << "root";
    QTest::newRow("anywhere from the document") << "#doc" << "//lang[@language='en']" << "en1"
                                                << "en1";
    // A start with no step after it selects nothing in either variant.
    QTest::newRow("nothing after the start") << "list" << "./" << "" << "";
}

void TestDomNode::selectNodes()
{
    QFETCH(QString, context);
    QFETCH(QString, path);
    QFETCH(QString, diagnostics);
    QFETCH(QString, host);
    // The context is looked up by id for each row, so every id in the data must exist in Document,
    // which the next check guards.
    const CDomNode node(context == QLatin1String("#doc") ? QDomNode(m_doc) : findById(m_doc, context));
    QVERIFY(!node.isNull());

    // setProgramVariant changes how selectNodes matches, so it is set right before each call and
    // reset in cleanupTestCase.
    setProgramVariant(ProgramVariant::Diagnostics);
    QCOMPARE(ids(node.selectNodes(path)), diagnostics);
    setProgramVariant(ProgramVariant::HostService);
    QCOMPARE(ids(node.selectNodes(path)), host);
}

void TestDomNode::selectSingleNode()
{
    setProgramVariant(ProgramVariant::Diagnostics);
    const CDomNode root(m_doc.documentElement());
    // selectSingleNode gives the first match in selectNodes order, i1 for ./item, and a null node
    // when nothing matches.
    QCOMPARE(root.selectSingleNode(QStringLiteral("./item")).toElement().attribute("id"),
             QStringLiteral("i1"));
    QVERIFY(root.selectSingleNode(QStringLiteral("./none")).isNull());
    // The result is a node of the document itself, not a copy.
    CDomNode found = root.selectSingleNode(QStringLiteral("a/c"));
    found.toElement().setAttribute(QStringLiteral("mark"), QStringLiteral("1"));
    QVERIFY(findById(m_doc, QStringLiteral("c1")).toElement().hasAttribute(QStringLiteral("mark")));
}

void TestDomNode::firstChildByTag()
{
    const CDomNode list(findById(m_doc, QStringLiteral("list")));
    // Tag names match here whatever their case: ITEM finds i1 and Other finds o1.
    QCOMPARE(list.firstChildByTag(QStringLiteral("ITEM")).toElement().attribute("id"),
             QStringLiteral("i1"));
    QCOMPARE(list.firstChildByTag(QStringLiteral("Other")).toElement().attribute("id"),
             QStringLiteral("o1"));
    // The argument is compared with tag names, so the id i3 finds nothing; nullNode gives a null
    // node.
    QVERIFY(list.firstChildByTag(QStringLiteral("i3")).isNull());
    QVERIFY(CDomNode::nullNode().isNull());
}

void TestDomNode::emptyResults()
{
    // Both variants must give empty results for a null CDomNode and for an element created but
    // never inserted into its document, for absolute, anywhere, relative and empty paths alike.
    for (ProgramVariant v : {ProgramVariant::Diagnostics, ProgramVariant::HostService}) {
        setProgramVariant(v);
        QVERIFY(CDomNode().selectNodes(QStringLiteral("//item")).isEmpty());
        QVERIFY(CDomNode().selectNodes(QStringLiteral("item")).isEmpty());
        QVERIFY(CDomNode().selectSingleNode(QStringLiteral("/x")).isNull());
        // A node outside any document.
        QDomDocument other;
        QDomElement loose = other.createElement(QStringLiteral("loose"));
        QVERIFY(CDomNode(loose).selectNodes(QStringLiteral("//loose")).isEmpty());
        QVERIFY(CDomNode(loose).selectNodes(QStringLiteral("")).isEmpty());
    }
}

void TestDomNode::xmlEscapeEntities_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("escaped");
    // xmlEscape replaces the five XML special characters with their named entities and leaves
    // other text, including non-ASCII letters, unchanged.
    QTest::newRow("all five") << "a<b & 'c'" << "a&lt;b &amp; &apos;c&apos;";
    QTest::newRow("quote and greater") << "\"x\">" << "&quot;x&quot;&gt;";
    QTest::newRow("unchanged") << "plain \u00e9 text" << "plain \u00e9 text";
    QTest::newRow("empty") << "" << "";
}

void TestDomNode::xmlEscapeEntities()
{
    QFETCH(QString, text);
    QFETCH(QString, escaped);
    QCOMPARE(xmlEscape(text), escaped);
}

namespace {

// depth nested elements, one start tag per line after the first two lines.
QByteArray nested(int depth)
{
    QByteArray data("<?xml version=\"1.0\"?>\n<configuration>\n");
    for (int i = 1; i < depth; ++i)
        data += "<a>\n";
    for (int i = 1; i < depth; ++i)
        data += "</a>";
    return data + "</configuration>\n";
}

// An entity chain: each entity wraps the next one in one more element.
QByteArray entityChain(int length)
{
    QByteArray data("<?xml version=\"1.0\"?>\n<!DOCTYPE configuration [\n");
    // Example: entityChain(2) declares e0 as <a>&e1;</a>, e1 as <a>&e2;</a> and e2 as x, and the
    // root refers to e0, so expansion nests one a per entity though the file text stays flat.
    for (int i = 0; i < length; ++i)
        data += "<!ENTITY e" + QByteArray::number(i) + " \"<a>&e" + QByteArray::number(i + 1) + ";</a>\">\n";
    data += "<!ENTITY e" + QByteArray::number(length) + " \"x\">\n]>\n<configuration>&e0;</configuration>\n";
    return data;
}

} // namespace

// Outside files are parsed only when a streaming pass finds them well-formed
// and no deeper than the limit: the tree builder recurses once per level, and
// a file nested a hundred thousand levels deep used to overflow the stack.
void TestDomNode::parseDocumentBoundsNesting_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("parsed");
    QTest::addColumn<int>("line");     // of the refusal; 0: any
    QTest::addColumn<QString>("message");
    // Level n starts on line n + 1.
    const QString tooDeep = QStringLiteral("elements nested deeper than %1 levels").arg(int(CDomNode::MaxDepth));
    // Exactly MaxDepth levels parse; one more is refused at line MaxDepth + 2, where level
    // MaxDepth + 1 starts, and a far deeper file is refused at that same line.
    QTest::newRow("at the limit") << nested(CDomNode::MaxDepth) << true << 0 << QString();
    QTest::newRow("one level more") << nested(CDomNode::MaxDepth + 1) << false << CDomNode::MaxDepth + 2
                                    << tooDeep;
    QTest::newRow("hundred thousand levels") << nested(100000) << false << CDomNode::MaxDepth + 2 << tooDeep;
    QTest::newRow("entities nesting deeply") << entityChain(100000) << false << 0 << QString();
    QTest::newRow("truncated") << QByteArray("<configuration>\n<a>\n<b>") << false << 3 << QString();
    QTest::newRow("empty") << QByteArray() << false << 0 << QString();
    QTest::newRow("plain") << QByteArray("<configuration><a x='1'>t</a></configuration>") << true << 0
                           << QString();
}

void TestDomNode::parseDocumentBoundsNesting()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, parsed);
    QFETCH(int, line);
    QFETCH(QString, message);
    // Every row runs through both overloads, raw bytes and the UTF-8 decoded text, and both must
    // give the same outcome.
    for (bool asText : {false, true}) {
        QDomDocument document;
        // Sentinel values show whether parseDocument wrote its outputs: on refusal the message
        // must have changed and be non-empty, and the line is compared when the row gives one.
        QString error = QStringLiteral("?");
        int errorLine = -1;
        int errorColumn = -1;
        const bool ok = asText ? CDomNode::parseDocument(document, QString::fromUtf8(data), &error, &errorLine,
                                                         &errorColumn)
                               : CDomNode::parseDocument(document, data, &error, &errorLine, &errorColumn);
        QCOMPARE(ok, parsed);
        // A refused document is left without a root element; a parsed one has it.
        QCOMPARE(document.documentElement().isNull(), !parsed);
        if (parsed)
            continue;
        QVERIFY(error != QLatin1String("?"));
        QVERIFY(!error.isEmpty());
        if (line > 0)
            QCOMPARE(errorLine, line);
        if (!message.isEmpty())
            QCOMPARE(error, message);
    }
}

// With one attribute per element the order cannot differ, so the text is
// exactly what the toolkit's own writer gives, at every indentation.
void TestDomNode::xmlTextAsToolkitWrites_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("configuration")
        << QByteArray("<configuration><service><property name=\"telnet\"/><property value=\"2323\"/>"
                      "</service><device hwid=\"USB\\VID_3A74&amp;PID_0740\"><property name=\"x\"/></device>"
                      "</configuration>");
    QTest::newRow("text, comments, instruction")
        << QByteArray("<r><!-- note --><a>text &lt;&amp;&gt; \"q\" ]]&gt;</a><b>mixed<c/>tail</b>"
                      "<?pi data?><d><![CDATA[<raw>]]></d></r>");
    QTest::newRow("escaped attribute")
        << QByteArray("<r a=\"&quot;&lt;&amp;&gt;&#9;&#10;&#13; ]]&gt;\"/>");
    QTest::newRow("empty root") << QByteArray("<r/>");
}

void TestDomNode::xmlTextAsToolkitWrites()
{
    QFETCH(QByteArray, data);
    QDomDocument document;
    QVERIFY(document.setContent(data));
    for (int indent : {2, 1, 0, 4}) {
        // Each indentation is tried for both the root element and the document node, with the
        // expected text written by QDomNode::save into a QString through QTextStream.
        for (const QDomNode& node : {QDomNode(document.documentElement()), QDomNode(document)}) {
            QString expected;
            QTextStream stream(&expected);
            node.save(stream, indent);
            stream.flush();
            QCOMPARE(xmlText(node, indent), expected);
        }
    }
}

// Several attributes come as name, value, then the rest alphabetically, and
// read back unchanged.
void TestDomNode::xmlTextOrdersAttributes()
{
    QDomDocument document;
    QVERIFY(document.setContent(QByteArray("<r><p z=\"1\" value=\"v&#10;w\" a=\"&quot;x&quot;\" name=\"n\"/>"
                                           "<q b=\"2\" a=\"1\"/></r>")));
    const QString text = xmlText(document.documentElement(), 2);
    // Attributes come out as name, value, then a and z; the newline in value becomes &#xa; and the
    // quotes in a become &quot;, and each nesting level adds two spaces to the given indent of 2.
    QCOMPARE(text, QStringLiteral("  <r>\n"
                                  "    <p name=\"n\" value=\"v&#xa;w\" a=\"&quot;x&quot;\" z=\"1\"/>\n"
                                  "    <q a=\"1\" b=\"2\"/>\n"
                                  "  </r>\n"));
    QDomDocument again;
    // Parsing the written text again must give back the same values, and orderedAttributeNames the
    // same order.
    QVERIFY(again.setContent(text));
    const QDomElement p = again.documentElement().firstChildElement();
    QCOMPARE(p.attribute("value"), QStringLiteral("v\nw"));
    QCOMPARE(p.attribute("a"), QStringLiteral("\"x\""));
    QCOMPARE(orderedAttributeNames(p), QStringList({"name", "value", "a", "z"}));
}

QTEST_MAIN(TestDomNode)
#include "tst_domnode.moc"
