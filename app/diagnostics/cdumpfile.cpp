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

// An attribute value as the XML library writes it ('<', '"', '&' and the
// '>' of "]]>" as entities, tab, line feed and carriage return as character
// references). What Latin-1 cannot hold becomes a character reference, so
// no text is lost; the control characters XML has no form for become '?'.
void appendAttributeValue(QByteArray& out, const QString& text)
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
        } else if (u <= 0xFF) {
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
void appendElement(QByteArray& out, const QDomElement& element, int depth)
{
    out += QByteArray(depth, ' ');
    out += '<' + element.tagName().toLatin1();

    for (const QString& name : orderedAttributeNames(element)) {
        out += ' ' + name.toLatin1() + "=\"";
        appendAttributeValue(out, element.attribute(name));
        out += '"';
    }

    bool hasChildren = false;
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        if (!hasChildren)
            out += ">\n";
        hasChildren = true;
        appendElement(out, child, depth + 1);
    }
    if (hasChildren)
        out += QByteArray(depth, ' ') + "</" + element.tagName().toLatin1() + ">\n";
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
    QByteArray out;
    const QString docType = document.doctype().name();
    if (!docType.isEmpty())
        out += "<!DOCTYPE " + docType.toLatin1() + ">\n";
    for (QDomNode node = document.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (node.isElement())
            appendElement(out, node.toElement(), 0);
    }
    return out;
}

bool CDumpFile::write(const QString& fileName, const QDomDocument& document)
{
    // Written as a whole: a failed write leaves an earlier file of that name intact.
    return CSafeFile::writeFile(fileName, serialize(document));
}
