#pragma once

#include "sources/qt/lib/kernel/cdomnode.h"

#include <QDomDocument>
#include <QDomElement>
#include <QDomNode>
#include <QString>
#include <QStringList>

// The XML configuration file of a program: found next to the program or in
// its resource directory, loaded with a status code, and read by path
// queries. Texts of the form tr("...") are translated through a localisation
// section of the file or through the application's translators.
//
// The host service uses the reduced form: open() with the root element's tag,
// findChild() and node(), and no translation.
class CAppConfig
{
public:
    enum Status {
        NotLoaded = 0,   // nothing loaded yet
        NotFound = 1,    // the file does not exist (load/open succeed)
        Loaded = 2,
        OpenFailed = 3,  // exists but cannot be read (also: no regular file, or too large)
        ParseFailed = 4, // not well-formed XML; message and line kept
        NoRoot = 5,      // no root element "configuration"
    };
    // Largest configuration file read.
    static constexpr qint64 MaxFileSize = 16 * 1024 * 1024;

    CAppConfig();
    virtual ~CAppConfig();

    // fullName is the program's full path; looks for <resourcePath>/<base>.config,
    // <dir>/<base>.config and <dir>/<base>.xml, takes the first that exists
    // (the last when none does) and opens it.
    bool load(const QString& fullName, const QString& resourcePath, const QString& language);
    bool open(const QString& fileName, const QString& language);
    bool open(const QString& fileName, const QString& language, const QString& rootTag);
    // Chooses the localisation element of language below "localization".
    void setLanguage(const QString& language);

    int status() const { return m_status; }
    QString errorMessage() const { return m_errorMessage; }
    int errorLine() const { return m_errorLine; }
    QString fileName() const { return m_fileName; }
    QString resourcePath() const { return m_resourcePath; }
    QString language() const { return m_language; }
    QDomNode root() const { return m_root; }
    QDomNode localisation() const { return m_localisation; }
    QDomDocument document() const { return m_document; }

    // Finders; a null parent or context means the root.
    QDomNode findChild(const QDomNode& parent, const QString& tag) const;
    QDomElement childElement(const QString& tag, const QDomNode& parent = QDomNode()) const;
    CDomNode node(const QString& path, const QDomNode& context = QDomNode()) const;
    CDomNodeList nodes(const QString& path, const QDomNode& context = QDomNode()) const;
    bool exists(const QString& path) const;
    CDomNode element(const QString& path, const QDomNode& context = QDomNode()) const;

    // Readers: texts are translated, attribute values are not; every missing
    // element or attribute gives the default.
    QString readEntry(const QString& path, const QString& def, const QDomNode& context = QDomNode()) const;
    QString nodeText(const QDomNode& node, const QString& def) const;
    int readNumEntry(const QString& path, int def, const QDomNode& context = QDomNode()) const;
    QString readAttribute(const QString& path, const QString& attribute, const QString& def,
                          const QDomNode& context = QDomNode()) const;
    QStringList readListEntry(const QString& path, const QString& def, const QDomNode& context = QDomNode()) const;
    QStringList readAttributeList(const QString& path, const QString& attribute, const QString& def,
                                  const QDomNode& context = QDomNode()) const;

    // Readers that need no loaded file.
    static QString elementText(const QDomElement& element, const QString& def);
    static QString elementAttribute(const QDomElement& element, const QString& attribute, const QString& def);
    // readEntry below node through a temporary instance without localisation.
    static QString readEntryBelow(const QDomNode& node, const QString& path, const QString& def);

    // The text of a tr("...") form, translated; any other text unchanged.
    QString translate(const QString& text) const;

private:
    QDomNode contextOf(const QDomNode& context) const;

    QDomNode m_root;
    QDomNode m_localisation;
    QString m_fileName;
    QString m_resourcePath;
    int m_status = NotLoaded;
    QString m_errorMessage;
    int m_errorLine = 0;
    QString m_language;
    QDomDocument m_document;
};
