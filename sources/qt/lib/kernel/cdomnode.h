#pragma once

#include <QDomNode>
#include <QList>
#include <QString>

class CDomNode;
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
};

// The text with " & ' < > replaced by their entities.
QString xmlEscape(const QString& text);
