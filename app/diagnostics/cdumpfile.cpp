#include "app/diagnostics/cdumpfile.h"

#include "platform/safefile/csafefile.h"
#include "sources/qt/lib/io/cregularfile.h"
#include "sources/qt/lib/kernel/cdomnode.h"

#include <QDomElement>
#include <QXmlStreamReader>

namespace {

const char* const kDocType = "CV_Dump_File";
const char* const kRoot = "Corvane740";

// Our dump files carry no XML declaration and are Latin-1; a file that
// declares itself is left to the parser's own encoding detection.
bool hasDeclaration(const QByteArray& bytes)
{
    int start = 0;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        start = 3;
    return bytes.mid(start, 5) == "<?xml";
}

void setReason(QString* reason, const QString& text)
{
    if (reason)
        *reason = text;
}

// Walks the whole file once with a streaming reader before any tree is built:
// well-formed, the right document type and root, bounded depth and size.
CDumpFile::Result check(QXmlStreamReader& reader, QString* reason)
{
    bool sawDocType = false;
    bool sawRoot = false;
    int depth = 0;
    int elements = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            // Only a plain declaration: no internal subset, so no entity can be declared.
            if (reader.dtdName() != QLatin1String(kDocType) || reader.text().contains(QLatin1Char('['))) {
                setReason(reason, QStringLiteral("document type is not %1").arg(QLatin1String(kDocType)));
                return CDumpFile::ReadFailed;
            }
            sawDocType = true;
            break;
        case QXmlStreamReader::StartElement:
            if (!sawRoot) {
                if (!sawDocType) {
                    setReason(reason, QStringLiteral("no document type %1").arg(QLatin1String(kDocType)));
                    return CDumpFile::ReadFailed;
                }
                if (reader.name() != QLatin1String(kRoot)) {
                    setReason(reason, QStringLiteral("root element is not %1").arg(QLatin1String(kRoot)));
                    return CDumpFile::ReadFailed;
                }
                sawRoot = true;
            }
            if (++depth > CDumpFile::MaxDepth) {
                setReason(reason, QStringLiteral("elements nested deeper than %1 levels").arg(CDumpFile::MaxDepth));
                return CDumpFile::ReadFailed;
            }
            if (++elements > CDumpFile::MaxElements) {
                setReason(reason, QStringLiteral("more than %1 elements").arg(CDumpFile::MaxElements));
                return CDumpFile::ReadFailed;
            }
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::EntityReference:
            setReason(reason, QStringLiteral("entity references are not allowed"));
            return CDumpFile::ReadFailed;
        default:
            break;
        }
    }
    if (reader.hasError()) {
        setReason(reason, QStringLiteral("line %1: %2").arg(reader.lineNumber()).arg(reader.errorString()));
        return CDumpFile::ReadFailed;
    }
    if (!sawRoot) {
        setReason(reason, QStringLiteral("no root element"));
        return CDumpFile::ReadFailed;
    }
    return CDumpFile::Ok;
}

// How the text is encoded: Latin-1 without a declaration (every dump file
// the program writes), or UTF-8, declared, when a name cannot be written in
// Latin-1 (names have no character references).
struct Encoding
{
    bool utf8 = false;

    QByteArray name(const QString& text) const { return utf8 ? text.toUtf8() : text.toLatin1(); }
};

bool fitsLatin1(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() > 0xFF)
            return false;
    }
    return true;
}

// Whether every element and attribute name below and at element fits Latin-1.
bool namesFitLatin1(const QDomElement& element)
{
    if (!fitsLatin1(element.tagName()))
        return false;
    const QDomNamedNodeMap attributes = element.attributes();
    for (int i = 0; i < attributes.count(); ++i) {
        if (!fitsLatin1(attributes.item(i).nodeName()))
            return false;
    }
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        if (!namesFitLatin1(child))
            return false;
    }
    return true;
}

// An attribute value as the XML library writes it ('<', '"', '&' and the
// '>' of "]]>" as entities, tab, line feed and carriage return as character
// references). What Latin-1 cannot hold becomes a character reference, so
// no text is lost (in a UTF-8 file every character past ASCII does); the
// control characters XML has no form for become '?'.
void appendAttributeValue(QByteArray& out, const QString& text, const Encoding& encoding)
{
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        const ushort u = c.unicode();
        uint code = u;
        if (u == '<') {
            out += "&lt;";
        } else if (u == '"') {
            out += "&quot;";
        } else if (u == '&') {
            out += "&amp;";
        } else if (u == '>' && i >= 2 && text.at(i - 1) == QLatin1Char(']') && text.at(i - 2) == QLatin1Char(']')) {
            out += "&gt;";
        } else if (u == '\t' || u == '\n' || u == '\r') {
            out += "&#x" + QByteArray::number(u, 16) + ';';
        } else if (u < 0x20 || u == 0xFFFE || u == 0xFFFF) {
            out += '?';
        } else if (u < 0x80 || (u <= 0xFF && !encoding.utf8)) {
            out += char(u);
        } else if (c.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(c, text.at(i + 1));
            ++i;
            out += "&#x" + QByteArray::number(code, 16) + ';';
        } else if (c.isSurrogate()) {
            out += '?';
        } else {
            out += "&#x" + QByteArray::number(code, 16) + ';';
        }
    }
}

// One element with one blank of indentation per level, one element a line.
// The attributes come in a fixed order, name and value first (the document
// keeps them in no order of its own). Only elements are written: a dump
// holds nothing else.
void appendElement(QByteArray& out, const QDomElement& element, int depth, const Encoding& encoding)
{
    out += QByteArray(depth, ' ');
    out += '<' + encoding.name(element.tagName());

    for (const QString& name : orderedAttributeNames(element)) {
        out += ' ' + encoding.name(name) + "=\"";
        appendAttributeValue(out, element.attribute(name), encoding);
        out += '"';
    }

    bool hasChildren = false;
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        if (!hasChildren)
            out += ">\n";
        hasChildren = true;
        appendElement(out, child, depth + 1, encoding);
    }
    if (hasChildren)
        out += QByteArray(depth, ' ') + "</" + encoding.name(element.tagName()) + ">\n";
    else
        out += "/>\n";
}

} // namespace

QDomDocument CDumpFile::createDocument()
{
    QDomDocument document(QString::fromLatin1(kDocType));
    document.appendChild(document.createElement(QString::fromLatin1(kRoot)));
    return document;
}

CDumpFile::Result CDumpFile::read(const QString& fileName, QDomDocument* document, QString* reason)
{
    CRegularFile file;
    if (!file.open(fileName)) {
        setReason(reason, file.errorString());
        return OpenFailed;
    }
    if (file.size() > MaxFileSize) {
        setReason(reason, QStringLiteral("file larger than %1 bytes").arg(MaxFileSize));
        return ReadFailed;
    }
    const QByteArray bytes = file.readAt(0, int(file.size()));
    if (bytes.size() != file.size()) {
        setReason(reason, QStringLiteral("file could not be read"));
        return ReadFailed;
    }
    return parse(bytes, document, reason);
}

CDumpFile::Result CDumpFile::parse(const QByteArray& bytes, QDomDocument* document, QString* reason)
{
    if (bytes.size() > MaxFileSize) {
        setReason(reason, QStringLiteral("file larger than %1 bytes").arg(MaxFileSize));
        return ReadFailed;
    }
    const bool declared = hasDeclaration(bytes);
    const QString text = declared ? QString() : QString::fromLatin1(bytes.constData(), bytes.size());
    auto feed = [&](QXmlStreamReader& reader) {
        if (declared)
            reader.addData(bytes);
        else
            reader.addData(text);
    };

    QXmlStreamReader reader;
    feed(reader);
    const Result checked = check(reader, reason);
    if (checked != Ok)
        return checked;

    // Built by the same reader that checked it, so what passed the check is
    // what is read (character references beyond 16 bits included).
    QXmlStreamReader builder;
    feed(builder);
    QDomDocument parsed;
    QString message;
    int line = 0;
    const bool ok = parsed.setContent(&builder, false, &message, &line);
    if (!ok) {
        setReason(reason, QStringLiteral("line %1: %2").arg(line).arg(message));
        return ReadFailed;
    }
    if (document)
        *document = parsed;
    return Ok;
}

QByteArray CDumpFile::serialize(const QDomDocument& document)
{
    const QString docType = document.doctype().name();
    Encoding encoding;
    encoding.utf8 = !fitsLatin1(docType);
    for (QDomNode node = document.firstChild(); !node.isNull() && !encoding.utf8; node = node.nextSibling()) {
        if (node.isElement())
            encoding.utf8 = !namesFitLatin1(node.toElement());
    }

    QByteArray out;
    if (encoding.utf8)
        out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    if (!docType.isEmpty())
        out += "<!DOCTYPE " + encoding.name(docType) + ">\n";
    for (QDomNode node = document.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (node.isElement())
            appendElement(out, node.toElement(), 0, encoding);
    }
    return out;
}

bool CDumpFile::write(const QString& fileName, const QDomDocument& document)
{
    // Written as a whole: a failed write leaves an earlier file of that name intact.
    return CSafeFile::writeFile(fileName, serialize(document));
}
