// XML path queries. The input is path lines, a NUL byte, then an XML
// document (without a NUL, all of it is the document and the paths are the
// ones the programs use). The document goes through the depth-checked parser
// the programs use for outside files; every path is then asked from the
// document, its root element and a few elements below, under the rules of
// both programs (the diagnostics program's and the host service's).

#include "fuzzsupport.h"

#include "sources/qt/lib/kernel/cdomnode.h"
#include "sources/qt/lib/kernel/programvariant.h"

#include <QDomDocument>
#include <QDomElement>

namespace {

const int MaxPaths = 16;
const int MaxContexts = 4;

QStringList defaultPaths()
{
    return {QStringLiteral("/configuration"),
            QStringLiteral("//item"),
            QStringLiteral("./@language='de'"),
            QStringLiteral("///item"),
            QStringLiteral("../item"),
            QStringLiteral("service/property"),
            QStringLiteral("device[@hwid='USB\\VID_3A74&PID_0740&REV_0000']"),
            QStringLiteral("HostSettings/property"),
            QStringLiteral("a/b[@x='1'][@y='2']"),
            QStringLiteral("*")};
}

void query(const CDomNode& context, const QString& path)
{
    const CDomNodeList nodes = context.selectNodes(path);
    for (const CDomNode& node : nodes) {
        if (node.isElement())
            (void)orderedAttributeNames(node.toElement());
    }
    (void)context.selectSingleNode(path);
    (void)context.firstChildByTag(path);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    const int nul = input.indexOf('\0');
    QStringList paths;
    QByteArray xml = input;
    if (nul >= 0) {
        paths = QString::fromLatin1(input.left(nul)).split(QLatin1Char('\n'));
        xml = input.mid(nul + 1);
    } else {
        paths = defaultPaths();
    }
    if (paths.size() > MaxPaths)
        paths = paths.mid(0, MaxPaths);

    QDomDocument document;
    if (!CDomNode::parseDocument(document, xml))
        return 0;

    QList<CDomNode> contexts;
    contexts << CDomNode(document) << CDomNode(document.documentElement());
    for (QDomElement e = document.documentElement().firstChildElement();
         !e.isNull() && contexts.size() < MaxContexts; e = e.firstChildElement())
        contexts << CDomNode(e);

    for (ProgramVariant variant : {ProgramVariant::Diagnostics, ProgramVariant::HostService}) {
        setProgramVariant(variant);
        for (const CDomNode& context : contexts) {
            for (const QString& path : paths)
                query(context, path);
        }
    }
    (void)xmlText(document, 1);
    (void)xmlEscape(QString::fromLatin1(xml.left(256)));
    return 0;
}
