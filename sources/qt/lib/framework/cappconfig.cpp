/*
 * Finds, reads and parses a program's XML configuration, keeps the tree with a status code, and
 * answers path queries against it. load() picks the file and calls open(), which resets all state
 * before reading, so a failed open never leaves the previous root behind. Every finder and reader
 * turns a null context into the root through contextOf(). When nothing matches, each one returns
 * an empty result or the default. Element texts pass through translate(), which uses the
 * localisation element chosen by setLanguage() when there is one and the application's translators
 * otherwise.
 */
#include "sources/qt/lib/framework/cappconfig.h"

#include "sources/qt/lib/io/cregularfile.h"
#include "sources/qt/lib/kernel/programvariant.h"
#include "sources/qt/lib/kernel/trace.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

const char* const kTraceSource = "appconfig";

// The text of a node: an element's text, another node's value.
QString textOf(const QDomNode& node)
{
    return node.isElement() ? node.toElement().text() : node.nodeValue();
}

} // namespace

// The message stays "?" until a parse failure stores the parser's own message.
CAppConfig::CAppConfig() : m_errorMessage(QStringLiteral("?")) {}

CAppConfig::~CAppConfig() = default;

bool CAppConfig::load(const QString& fullName, const QString& resourcePath, const QString& language)
{
    const QFileInfo info(fullName);
    const QString base = info.completeBaseName();
    const QString dir = info.path();
    trace(kTraceSource) << "appFullName:" << fullName << " ,appBaseName:" << base << " ,appPath:" << dir;

    const QStringList candidates = {
        resourcePath + QLatin1Char('/') + base + QStringLiteral(".config"),
        dir + QLatin1Char('/') + base + QStringLiteral(".config"),
        dir + QLatin1Char('/') + base + QStringLiteral(".xml"),
    };
    // Starting with the last candidate means a missing file still goes through open(), which then
    // reports NotFound and returns true instead of failing.
    QString chosen = candidates.last();
    for (const QString& c : candidates) {
        if (QFileInfo::exists(c)) {
            chosen = c;
            break;
        }
    }
    m_resourcePath = resourcePath;
    return open(chosen, language);
}

bool CAppConfig::open(const QString& fileName, const QString& language)
{
    return open(fileName, language, QStringLiteral("configuration"));
}

bool CAppConfig::open(const QString& fileName, const QString& language, const QString& rootTag)
{
    // Cleared first so that each early return below leaves a consistent state: no root, no
    // localisation, an empty document. The language is stored, but a localisation is only chosen
    // again by setLanguage().
    m_status = NotLoaded;
    m_language = language;
    m_fileName = fileName;
    m_root = QDomNode();
    m_localisation = QDomNode();
    m_document = QDomDocument();

    // An absent file counts as success: the caller sees true with status NotFound, and every
    // reader then returns its defaults because the root stays null.
    if (fileName.isEmpty() || !QFileInfo::exists(fileName)) {
        trace(kTraceSource) << "Look for config file: " << fileName << " - NOT FOUND";
        m_status = NotFound;
        return true;
    }
    trace(kTraceSource) << "Open config file: " << fileName;

    QByteArray content;
    QString readError;
    // The read is bounded by MaxFileSize (16 MiB); a file it cannot read ends as OpenFailed.
    if (!CRegularFile::readAll(fileName, MaxFileSize, &content, &readError)) {
        trace(kTraceSource) << "Cannot read config file: " << fileName << " - " << readError;
        m_status = OpenFailed;
        return false;
    }

    QString message;
    int line = 0;
    int column = 0;
    QDomDocument document;
    // Not well-formed, or nested too deeply for the tree to be built safely.
    if (!CDomNode::parseDocument(document, content, &message, &line, &column)) {
        m_errorMessage = message;
        m_errorLine = line;
        m_status = ParseFailed;
        return false;
    }
    // The document is adopted only after a successful parse, so on ParseFailed m_document stays
    // the empty document set above.
    m_document = document;
    // Only top-level children are checked and the tag is compared case-insensitively, so
    // "Configuration" also matches the default root tag.
    for (QDomNode n = m_document.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (n.isElement() && n.toElement().tagName().compare(rootTag, Qt::CaseInsensitive) == 0) {
            m_root = n;
            break;
        }
    }
    if (m_root.isNull()) {
        m_status = NoRoot;
        return false;
    }
    m_status = Loaded;
    return true;
}

void CAppConfig::setLanguage(const QString& language)
{
    m_language = language;
    // The previous localisation is dropped first, so an empty language or a file without
    // "localization" leaves translate() on the application's translators.
    m_localisation = QDomNode();
    if (language.isEmpty())
        return;
    // With no root loaded, findChild gets a null parent, finds nothing and the method stops at the
    // next check.
    const QDomNode localization = findChild(m_root, QStringLiteral("localization"));
    if (localization.isNull())
        return;
    m_localisation = CDomNode(localization).selectSingleNode(QStringLiteral("./@language='") + language
                                                             + QLatin1Char('\''));
}

QDomNode CAppConfig::contextOf(const QDomNode& context) const
{
    return context.isNull() ? m_root : context;
}

QDomNode CAppConfig::findChild(const QDomNode& parent, const QString& tag) const
{
    const QDomNode p = contextOf(parent);
    for (QDomNode n = p.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (n.isElement() && n.toElement().tagName().compare(tag, Qt::CaseInsensitive) == 0)
            return n;
    }
    return QDomNode();
}

QDomElement CAppConfig::childElement(const QString& tag, const QDomNode& parent) const
{
    return findChild(parent, tag).toElement();
}

CDomNode CAppConfig::node(const QString& path, const QDomNode& context) const
{
    const QDomNode c = contextOf(context);
    // A null context with no root loaded (nothing opened, or open failed) gives an empty node
    // instead of querying a null tree.
    if (c.isNull())
        return CDomNode();
    return CDomNode(c).selectSingleNode(path);
}

CDomNodeList CAppConfig::nodes(const QString& path, const QDomNode& context) const
{
    const QDomNode c = contextOf(context);
    if (c.isNull())
        return CDomNodeList();
    return CDomNode(c).selectNodes(path);
}

bool CAppConfig::exists(const QString& path) const
{
    if (path.isEmpty())
        return false;
    // An empty path is rejected before any query; otherwise the path exists when at least one node
    // matched.
    return !nodes(path).isEmpty();
}

CDomNode CAppConfig::element(const QString& path, const QDomNode& context) const
{
    const CDomNode n = node(path, context);
    // Paths that select attributes or text nodes yield the null node here.
    return n.isElement() ? n : CDomNode::nullNode();
}

QString CAppConfig::readEntry(const QString& path, const QString& def, const QDomNode& context) const
{
    return nodeText(node(path, context), def);
}

QString CAppConfig::nodeText(const QDomNode& node, const QString& def) const
{
    // Attribute or text nodes, and the empty node of a failed query, give def; an element with
    // empty text gives "" rather than def.
    if (!node.isElement())
        return def;
    return translate(node.toElement().text());
}

int CAppConfig::readNumEntry(const QString& path, int def, const QDomNode& context) const
{
    const CDomNode n = node(path, context);
    if (!n.isElement())
        return def;
    bool ok = false;
    // Surrounding blanks are trimmed and the text is read as base 10, so " 42 " gives 42.
    const int value = n.toElement().text().trimmed().toInt(&ok, 10);
    return ok ? value : 0;
}

QString CAppConfig::readAttribute(const QString& path, const QString& attribute, const QString& def,
                                  const QDomNode& context) const
{
    const CDomNode n = node(path, context);
    // An attribute that is present with an empty value returns "", not def, because only its
    // absence is checked.
    if (!n.isElement() || !n.toElement().hasAttribute(attribute))
        return def;
    return n.toElement().attribute(attribute);
}

QStringList CAppConfig::readListEntry(const QString& path, const QString& def, const QDomNode& context) const
{
    QStringList list;
    // Matches that are not elements are skipped; each element's text is translated separately.
    for (const CDomNode& n : nodes(path, context)) {
        if (n.isElement())
            list << translate(n.toElement().text());
    }
    // With no element matched, the list holds exactly one item, def, even when def is empty.
    if (list.isEmpty())
        list << def;
    return list;
}

QStringList CAppConfig::readAttributeList(const QString& path, const QString& attribute, const QString& def,
                                          const QDomNode& context) const
{
    QStringList list;
    for (const CDomNode& n : nodes(path, context)) {
        if (n.isElement() && n.toElement().hasAttribute(attribute))
            list << n.toElement().attribute(attribute);
    }
    if (list.isEmpty())
        list << def;
    return list;
}

QString CAppConfig::elementText(const QDomElement& element, const QString& def)
{
    const QString text = element.text();
    // Unlike nodeText, the text is not translated, and an empty text falls back to def.
    return text.isEmpty() ? def : text;
}

QString CAppConfig::elementAttribute(const QDomElement& element, const QString& attribute, const QString& def)
{
    return element.hasAttribute(attribute) ? element.attribute(attribute) : def;
}

QString CAppConfig::readEntryBelow(const QDomNode& node, const QString& path, const QString& def)
{
    // The temporary instance has no root and no localisation, so only a non-null node is searched
    // (a null one resolves to the null root and gives def), and any tr form is handled by
    // translate() without a localisation.
    CAppConfig temporary;
    return temporary.readEntry(path, def, node);
}

QString CAppConfig::translate(const QString& text) const
{
    // Under the host service every text stays as written.
    if (isHostService())
        return text;
    // Only the form tr("...") is translated: "tr(", a quote mark, the text, a
    // quote mark and ")".
    if (!text.startsWith(QLatin1String("tr(\"")) || !text.endsWith(QLatin1String("\")")) || text.size() < 6)
        return text;
    // Example: tr("Save") has 10 characters, and mid(4, 4) gives "Save". The size check keeps
    // tr(") unchanged: its 5 characters match both the prefix and the suffix.
    QString inner = text.mid(4, text.size() - 6);

    if (m_localisation.isNull()) {
        // Qt's translate returns the source text when no translator knows it, so equality means no
        // translation. The lookup is then retried with CRLF turned into LF, for texts whose line
        // breaks came from the file as "\r\n".
        QString translation = QCoreApplication::translate("configuration", inner.toUtf8().constData());
        if (translation == inner) {
            inner.replace(QLatin1String("\r\n"), QLatin1String("\n"));
            translation = QCoreApplication::translate("configuration", inner.toUtf8().constData());
        }
        // An empty translation falls back to the text inside the quotes.
        return translation.isEmpty() ? inner : translation;
    }

    // Each message is read as an element whose first child holds the source and whose next sibling
    // holds the translation; the scan stops at the first child of the localisation that is not an
    // element.
    for (QDomNode n = m_localisation.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (!n.isElement())
            break;
        if (n.toElement().tagName() != QLatin1String("message"))
            continue;
        const QDomNode source = n.firstChild();
        if (textOf(source) != inner)
            continue;
        const QDomNode translation = source.nextSibling();
        if (!translation.isElement())
            continue; // a message without its translation element translates nothing
        // A translation marked type="unfinished" is passed over and the search goes on with later
        // messages; when none qualifies, the untranslated inner text is returned with its CRLFs
        // kept.
        if (translation.toElement().attribute(QStringLiteral("type")) != QLatin1String("unfinished"))
            return textOf(translation);
    }
    return inner;
}
