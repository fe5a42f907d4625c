/*
 * Parses XML behind a streaming depth check, answers small path queries on DOM nodes, and writes
 * nodes back as text in a fixed order. selectNodes strips the path's prefix to choose a context
 * node and whether to search descendants. It then walks the leading segments through first
 * matching children, turns the last segment into a Step, and lets collect gather matching elements
 * in document order. Every query reads isHostService: the host rules keep case and accept several
 * conditions, while the diagnostics rules lower-case the path, the tags and the compared values.
 * xmlText builds its text through appendNode, which orders attributes with orderedAttributeNames
 * and escapes through escapeXml.
 */
#include "sources/qt/lib/kernel/cdomnode.h"

#include "sources/qt/lib/kernel/programvariant.h"

#include <algorithm>

#include <QDomDocument>
#include <QDomElement>
#include <QDomNamedNodeMap>
#include <QMap>
#include <QRegularExpression>
#include <QStringList>
#include <QXmlStreamReader>

namespace {

// One attribute condition: the attribute must exist and, when a value is
// given, have that value.
struct Condition
{
    QString name;
    // An empty value means only that the attribute must be present; elementMatches skips the value
    // comparison.
    QString value;
};

// The last segment of a path.
struct Step
{
    bool anyTag = false;      // "*" or a bare "@..." condition
    QString tag;
    QList<Condition> conditions;
};

// "@name='value'" or "@name" (the text from the '@' on, without brackets).
Condition parseCondition(const QString& text)
{
    Condition c;
    QString body = text.mid(1);   // after '@'
    const int eq = body.indexOf(QLatin1String("='"));
    if (eq < 0) {
        c.name = body;
        return c;
    }
    c.name = body.left(eq);
    c.value = body.mid(eq + 2);
    if (c.value.endsWith(QLatin1Char('\'')))
        c.value.chop(1);
    return c;
}

// For example, "item[@id='7']" gives the tag "item". The bracket text "@id='7']" loses its final
// ']', and parseCondition then yields id = 7. Bracket text that does not start with '@' adds no
// condition. The path has already been lower-cased by selectNodes.
Step parseStepDiagnostics(const QString& segment)
{
    Step step;
    if (segment == QLatin1String("*")) {
        step.anyTag = true;
        return step;
    }
    if (segment.startsWith(QLatin1Char('@'))) {
        step.anyTag = true;
        step.conditions.append(parseCondition(segment));
        return step;
    }
    const int open = segment.indexOf(QLatin1Char('['));
    if (open < 0) {
        step.tag = segment;
        return step;
    }
    step.tag = segment.left(open);
    // One condition: from the '@' up to the closing "']".
    QString cond = segment.mid(open + 1);
    if (cond.endsWith(QLatin1Char(']')))
        cond.chop(1);
    if (cond.startsWith(QLatin1Char('@')))
        step.conditions.append(parseCondition(cond));
    return step;
}

// The brackets are not cut off the tag here because selectNodes may have joined text containing
// '/' onto this segment.
Step parseStepHost(const QString& segment)
{
    Step step;
    if (segment == QLatin1String("*")) {
        step.anyTag = true;
        return step;
    }
    if (segment.startsWith(QLatin1Char('@'))) {
        step.anyTag = true;
        step.conditions.append(parseCondition(segment));
        return step;
    }
    const int open = segment.indexOf(QLatin1Char('['));
    if (open < 0) {
        step.tag = segment;
        return step;
    }
    step.tag = segment.left(open);
    // Every [@name='value'] holds; a value ends at the first apostrophe that
    // follows a character other than a backslash. A later name wins.
    static const QRegularExpression re(QStringLiteral("@([a-zA-Z0-9_]+)='(.*?[^\\\\])'"));
    QMap<QString, QString> values;
    QStringList order;
    // The search starts at the first '['. For example, "item[@id='a/b'][@kind='x']" gives the
    // conditions id = a/b and kind = x, in the order their names first appear.
    auto it = re.globalMatch(segment, open);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (!values.contains(m.captured(1)))
            order.append(m.captured(1));
        values.insert(m.captured(1), m.captured(2));
    }
    for (const QString& name : order)
        step.conditions.append(Condition{name, values.value(name)});
    return step;
}

// The diagnostics rules lower-case only the element side here, because the step came from a path
// that was already lower-cased.
bool elementMatches(const QDomElement& e, const Step& step, bool host)
{
    if (!step.anyTag) {
        const QString tag = host ? e.tagName() : e.tagName().toLower();
        if (tag != step.tag)
            return false;
    }
    for (const Condition& c : step.conditions) {
        if (!e.hasAttribute(c.name))
            return false;
        if (c.value.isEmpty())
            continue;
        const QString value = host ? e.attribute(c.name) : e.attribute(c.name).toLower();
        if (value != c.value)
            return false;
    }
    return true;
}

// Only element children are considered, and the first one in document order wins, so leading path
// segments never branch into later siblings of the same tag.
QDomElement firstChildNamed(const QDomNode& parent, const QString& tag, bool host)
{
    for (QDomNode n = parent.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (!n.isElement())
            continue;
        const QDomElement e = n.toElement();
        if ((host ? e.tagName() : e.tagName().toLower()) == tag)
            return e;
    }
    return QDomElement();
}

// Children of root in document order; with deep, each element's descendants
// right after it. Iterative, so deep documents cannot exhaust the stack.
void collect(const QDomNode& root, const Step& step, bool deep, bool host, CDomNodeList& out)
{
    // This is a pre-order walk. It goes down into an element's first child when deep is set, and
    // otherwise moves to the next sibling or climbs back up. Reaching root ends the walk, so nodes
    // outside the subtree are never visited.
    QDomNode n = root.firstChild();
    while (!n.isNull()) {
        const bool element = n.isElement();
        if (element && elementMatches(n.toElement(), step, host))
            out.append(CDomNode(n));
        if (deep && element && !n.firstChild().isNull()) {
            n = n.firstChild();
            continue;
        }
        // Next sibling, or climb until an ancestor below root has one.
        while (!n.isNull() && n != root && n.nextSibling().isNull())
            n = n.parentNode();
        if (n.isNull() || n == root)
            break;
        n = n.nextSibling();
    }
}

// The streaming pass of parseDocument: false, with message and position, when
// the document is not well-formed or nests deeper than CDomNode::MaxDepth.
bool streamCheck(QXmlStreamReader& reader, QString* message, int* line, int* column)
{
    // The depth is raised on each start tag and lowered on each end tag. Breaking out after
    // raiseError leaves hasError true, so the limit is reported like a syntax error, with the
    // reader's current line and column.
    reader.setNamespaceProcessing(false);
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (++depth > CDomNode::MaxDepth) {
                reader.raiseError(QStringLiteral("elements nested deeper than %1 levels")
                                      .arg(int(CDomNode::MaxDepth)));
                break;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    // Each output pointer is optional, and all of them are left untouched on success.
    if (!reader.hasError())
        return true;
    if (message)
        *message = reader.errorString();
    if (line)
        *line = int(reader.lineNumber());
    if (column)
        *column = int(reader.columnNumber());
    return false;
}

} // namespace

// The document is cleared on failure so that a reused QDomDocument does not keep content from an
// earlier parse. The data is read twice: once by the stream reader and once by setContent.
bool CDomNode::parseDocument(QDomDocument& document, const QByteArray& data, QString* message, int* line,
                             int* column)
{
    QXmlStreamReader reader(data);
    if (!streamCheck(reader, message, line, column)) {
        document.clear();
        return false;
    }
    return document.setContent(data, message, line, column);
}

bool CDomNode::parseDocument(QDomDocument& document, const QString& text, QString* message, int* line,
                             int* column)
{
    QXmlStreamReader reader(text);
    if (!streamCheck(reader, message, line, column)) {
        document.clear();
        return false;
    }
    return document.setContent(text, message, line, column);
}

CDomNode::CDomNode() = default;

CDomNode::CDomNode(const QDomNode& node)
    : QDomNode(node)
{
}

CDomNode::~CDomNode() = default;

// The prefixes are tested from longest to shortest, so "///" is not taken for "//" and "//" is not
// taken for "/". For example, "//item" searches the whole document from its root, while "///item"
// looks only at this node's direct children.
CDomNodeList CDomNode::selectNodes(const QString& path) const
{
    CDomNodeList result;
    const bool host = isHostService();
    QString p = host ? path : path.toLower();

    QDomNode context;
    bool deep = true;
    bool relative = true;
    if (p.startsWith(QLatin1String("./"))) {
        context = *this;
        p = p.mid(2);
    } else if (p.startsWith(QLatin1String("../"))) {
        context = parentNode();
        p = p.mid(3);
    } else if (p.startsWith(QLatin1String("///"))) {
        context = *this;
        deep = false;
        p = p.mid(3);
    } else if (p.startsWith(QLatin1String("//"))) {
        context = ownerDocument();
        relative = false;
        p = p.mid(2);
    } else if (p.startsWith(QLatin1Char('/'))) {
        context = ownerDocument();
        relative = false;
        deep = false;
        p = p.mid(1);
    } else {
        context = *this;
    }
    // A "../" path on a node without a parent ends up here and selects nothing.
    if (context.isNull())
        return result;
    // The diagnostics program takes the context of a relative path as an
    // element; from a document it selects nothing.
    if (!host && relative && !context.isElement())
        return result;

    QStringList segments;
    // For example, "a/b[@p='x/y']" splits only "a/b" and then joins the bracket text back onto
    // "b". When the path starts with '[', the bracket text becomes the only segment.
    if (host) {
        // Condition values may hold '/': split only the part before '['.
        const int open = p.indexOf(QLatin1Char('['));
        const QString head = open < 0 ? p : p.left(open);
        segments = head.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (open >= 0) {
            if (segments.isEmpty())
                segments.append(p.mid(open));
            else
                segments.last() += p.mid(open);
        }
    } else {
        segments = p.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    }
    if (segments.isEmpty())
        return result;

    QDomNode node = context;
    // Every segment except the last must name a child on the way down. A single missing step ends
    // the query with an empty list.
    for (int i = 0; i + 1 < segments.size(); ++i) {
        node = firstChildNamed(node, segments.at(i), host);
        if (node.isNull())
            return result;
    }
    const Step step = host ? parseStepHost(segments.last()) : parseStepDiagnostics(segments.last());
    collect(node, step, deep, host, result);
    return result;
}

// This is the first match in document order, or a null node when nothing matches.
CDomNode CDomNode::selectSingleNode(const QString& path) const
{
    const CDomNodeList list = selectNodes(path);
    return list.isEmpty() ? CDomNode() : list.first();
}

// This always uses the case-insensitive diagnostics comparison, whatever isHostService returns.
CDomNode CDomNode::firstChildByTag(const QString& tag) const
{
    return CDomNode(firstChildNamed(*this, tag.toLower(), false));
}

// A function-local static, so the returned reference stays valid for the rest of the program.
const CDomNode& CDomNode::nullNode()
{
    static const CDomNode node;
    return node;
}

// For example, "a<b & 'c'" becomes "a&lt;b &amp; &apos;c&apos;".
QString xmlEscape(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"': out += QLatin1String("&quot;"); break;
        case '&': out += QLatin1String("&amp;"); break;
        case '\'': out += QLatin1String("&apos;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        default: out += c; break;
        }
    }
    return out;
}

// For example, the attributes b, value, a and name sort to a, b, name, value. Moving "value" to
// the front and then "name" gives name, value, a, b. "value" is handled first so that "name" ends
// up first.
QStringList orderedAttributeNames(const QDomElement& element)
{
    const QDomNamedNodeMap attributes = element.attributes();
    QStringList names;
    for (int i = 0; i < attributes.count(); ++i)
        names << attributes.item(i).nodeName();
    std::sort(names.begin(), names.end());
    const QString first[] = { QStringLiteral("name"), QStringLiteral("value") };
    for (int i = 1; i >= 0; --i) {
        if (names.removeOne(first[i]))
            names.prepend(first[i]);
    }
    return names;
}

namespace {

// Character data as the toolkit's writer escapes it: '<', '&' and a carriage
// return always, '>' after "]]"; in attribute values also '"' and the white
// space that attribute value normalisation would otherwise fold.
QString escapeXml(const QString& text, bool attribute)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        switch (c.unicode()) {
        case '<': out += QLatin1String("&lt;"); break;
        case '&': out += QLatin1String("&amp;"); break;
        case '>':
            // A '>' is escaped only after "]]", so the text never holds "]]>". For example,
            // "a]]>b" becomes "a]]&gt;b". The test looks at the input characters, not at the
            // output.
            if (i >= 2 && text.at(i - 1) == QLatin1Char(']') && text.at(i - 2) == QLatin1Char(']'))
                out += QLatin1String("&gt;");
            else
                out += c;
            break;
        case '"': out += attribute ? QLatin1String("&quot;") : QLatin1String("\""); break;
        case '\n': out += attribute ? QLatin1String("&#xa;") : QLatin1String("\n"); break;
        case '\r': out += QLatin1String("&#xd;"); break;
        case '\t': out += attribute ? QLatin1String("&#x9;") : QLatin1String("\t"); break;
        default: out += c; break;
        }
    }
    return out;
}

void appendNode(QString& out, const QDomNode& node, int depth, int indent);

void appendChildren(QString& out, const QDomNode& node, int depth, int indent)
{
    for (QDomNode child = node.firstChild(); !child.isNull(); child = child.nextSibling())
        appendNode(out, child, depth, indent);
}

// An indent below 1 (0 or -1) adds no spaces at any depth.
QString margin(int depth, int indent)
{
    return QString(indent < 1 ? 0 : depth * indent, QLatin1Char(' '));
}

void appendNode(QString& out, const QDomNode& node, int depth, int indent)
{
    // Adjacent text nodes suppress the margin and the line break, so whitespace is never added
    // inside mixed content, where it would change the text.
    const bool textBefore = node.previousSibling().isText();
    const bool textAfter = node.nextSibling().isText();
    if (node.isElement()) {
        const QDomElement element = node.toElement();
        if (!textBefore)
            out += margin(depth, indent);
        out += QLatin1Char('<') + element.tagName();
        for (const QString& name : orderedAttributeNames(element))
            out += QLatin1Char(' ') + name + QLatin1String("=\"") + escapeXml(element.attribute(name), true)
                   + QLatin1Char('"');
        if (element.hasChildNodes()) {
            out += QLatin1Char('>');
            // With indent -1, elements get neither line breaks nor spaces.
            if (!element.firstChild().isText() && indent != -1)
                out += QLatin1Char('\n');
            appendChildren(out, element, depth + 1, indent);
            if (!element.lastChild().isText())
                out += margin(depth, indent);
            out += QLatin1String("</") + element.tagName() + QLatin1Char('>');
        } else {
            out += QLatin1String("/>");
        }
        if (!textAfter && indent != -1)
            out += QLatin1Char('\n');
    } else if (node.isCDATASection()) {
        out += QLatin1String("<![CDATA[") + node.nodeValue() + QLatin1String("]]>");
    } else if (node.isText()) {
        out += escapeXml(node.nodeValue(), false);
    } else if (node.isComment()) {
        if (!textBefore)
            out += margin(depth, indent);
        out += QLatin1String("<!--") + node.nodeValue();
        // A comment ending in '-' would otherwise give "--->", which is not well-formed.
        if (node.nodeValue().endsWith(QLatin1Char('-')))
            out += QLatin1Char(' ');   // never "--->"
        out += QLatin1String("-->");
        if (!textAfter)
            out += QLatin1Char('\n');
    } else if (node.isProcessingInstruction()) {
        const QDomProcessingInstruction pi = node.toProcessingInstruction();
        out += QLatin1String("<?") + pi.target() + QLatin1Char(' ') + pi.data() + QLatin1String("?>\n");
    } else if (node.isEntityReference()) {
        out += QLatin1Char('&') + node.nodeName() + QLatin1Char(';');
    } else if (node.isDocument() || node.isDocumentFragment()) {
        appendChildren(out, node, depth, indent);
    }
}

} // namespace

// Non-document nodes start at depth 1, so the node itself is indented by indent. A document's
// children start at depth 0 and have no margin.
QString xmlText(const QDomNode& node, int indent)
{
    QString out;
    appendNode(out, node, node.isDocument() || node.isDocumentFragment() ? 0 : 1, indent);
    return out;
}
