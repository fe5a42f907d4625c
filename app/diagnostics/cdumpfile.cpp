#include "app/diagnostics/cdumpfile.h"

#include "sources/qt/lib/io/cregularfile.h"

#include <QSaveFile>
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
    const QString text = declared ? QString() : QString::fromLatin1(bytes);

    QXmlStreamReader reader;
    if (declared)
        reader.addData(bytes);
    else
        reader.addData(text);
    const Result checked = check(reader, reason);
    if (checked != Ok)
        return checked;

    QDomDocument parsed;
    QString message;
    int line = 0;
    const bool ok = declared ? parsed.setContent(bytes, &message, &line)
                             : parsed.setContent(text, &message, &line);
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
    return document.toString(1).toLatin1();
}

bool CDumpFile::write(const QString& fileName, const QDomDocument& document)
{
    // Written as a whole: a failed write leaves an earlier file of that name intact.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = serialize(document);
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
