#pragma once

#include <QDomNode>
#include <QList>
#include <QString>

class CDomNode;
class QByteArray;
class QDomDocument;
class QDomElement;
class QStringList;
typedef QList<CDomNode> CDomNodeList;

// An XML node with path queries:
//   "./x"   descendants of this node     "../x"  descendants of the parent
//   "///x"  children of this node        "//x"   anywhere in the document
//   "/x"    children of the document     "x"     descendants of this node
// Leading segments descend through the first child of that tag; the last one
// is a tag, "*", tag[@attr='value']... or @attr='value'.
// The diagnostics program's variant compares case-insensitively and takes one
// condition; the host service's compares exactly and takes several.
class CDomNode : public QDomNode
{
public:
    CDomNode();
    CDomNode(const QDomNode& node);
    ~CDomNode();

    CDomNodeList selectNodes(const QString& path) const;
    CDomNode selectSingleNode(const QString& path) const;
    // First child element whose lower-cased tag equals the lower-cased tag.
    CDomNode firstChildByTag(const QString& tag) const;

    static const CDomNode& nullNode();

    // Deepest element nesting that parseDocument accepts.
    enum { MaxDepth = 256 };

    // QDomDocument::setContent (without namespace processing) for files that
    // come from outside. The toolkit's parser and node tree recurse once per
    // element level, so a file nested some ten thousand levels deep would
    // overflow the stack: a streaming pass first refuses a document nested
    // deeper than MaxDepth, or one it finds not well-formed, with its message
    // and position; only then is the tree built.
    static bool parseDocument(QDomDocument& document, const QByteArray& data, QString* message = nullptr,
                              int* line = nullptr, int* column = nullptr);
    static bool parseDocument(QDomDocument& document, const QString& text, QString* message = nullptr,
                              int* line = nullptr, int* column = nullptr);
};

// Attribute names of an element in a fixed order: "name", then "value", then
// the others alphabetically. The toolkit keeps attributes in a hash seeded per
// process, so files written through it would list them in a new order at
// every run.
QStringList orderedAttributeNames(const QDomElement& element);

// The node and everything below it as QDomNode::save(stream, indent) writes it
// (the node itself indented by indent, each level by indent more), with the
// attributes in the order of orderedAttributeNames: the same document always
// gives the same text.
QString xmlText(const QDomNode& node, int indent);

// The text with " & ' < > replaced by their entities.
QString xmlEscape(const QString& text);
