/*
 * Reads the LanguageCodes/code elements of a loaded configuration to build the language table and
 * to map Windows-style codes, splits language lists, and manages the QTranslator objects of a
 * language. installTranslators hands ownership to its caller, who passes the same list back to
 * removeTranslators.
 */
#include "sources/qt/lib/framework/capplanguage.h"

#include "sources/qt/lib/framework/cappconfig.h"
#include "sources/qt/lib/kernel/trace.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomElement>
#include <QRegularExpression>
#include <QTranslator>

namespace {
const char* const kTraceSource = "app";
const QString kCodePath = QStringLiteral("LanguageCodes/code");
} // namespace

QMap<QString, QString> CAppLanguage::languageTable(const CAppConfig& config)
{
    QMap<QString, QString> table;
    for (const CDomNode& node : config.nodes(kCodePath)) {
        if (!node.isElement())
            continue;
        const QDomElement e = node.toElement();
        // A later element with the same iso replaces the earlier name; an element without iso adds
        // the key "".
        table.insert(e.attribute(QStringLiteral("iso")), e.attribute(QStringLiteral("name")));
    }
    return table;
}

QString CAppLanguage::resolveCode(const QString& code, const CAppConfig& config)
{
    QString result = code;
    for (const CDomNode& node : config.nodes(kCodePath)) {
        if (!node.isElement())
            continue;
        // Once a match has replaced the code with an iso code that holds no "win", the search
        // ends, so the first match wins.
        if (!result.contains(QLatin1String("win"), Qt::CaseInsensitive))
            break;
        const QDomElement e = node.toElement();
        // Example: "win0413" takes its last two characters "13" and matches an element with
        // win="0x13".
        if (e.attribute(QStringLiteral("win")) == QStringLiteral("0x") + result.right(2))
            result = e.attribute(QStringLiteral("iso"));
    }
    return result;
}

QStringList CAppLanguage::splitCodes(const QString& text)
{
    // Example: "en, fr;nl" gives "en", "fr", "nl"; runs of separators produce no empty entries.
    return text.split(QRegularExpression(QStringLiteral("[,;\\s]+")), Qt::SkipEmptyParts);
}

QStringList CAppLanguage::translationFiles(const QString& dir, const QString& language)
{
    if (language.isEmpty())
        return QStringList();
    // For "fr" the filter is "*_fr.qm", which matches "app_fr.qm"; only files are listed, sorted
    // by name.
    return QDir(dir).entryList(QStringList() << QStringLiteral("*_") + language + QStringLiteral(".qm"),
                               QDir::Files, QDir::Name);
}

QList<QTranslator*> CAppLanguage::installTranslators(const QString& dir, const QString& language)
{
    QList<QTranslator*> installed;
    const QStringList files = translationFiles(dir, language);
    for (const QString& file : files) {
        QTranslator* translator = new QTranslator;
        // A translator that fails to load is deleted at once, so the returned list holds only
        // installed translators. "No translators found!" appears only when no file matched, not
        // when every load failed.
        if (translator->load(file, dir)) {
            QCoreApplication::installTranslator(translator);
            installed.append(translator);
            trace(kTraceSource) << "Installed translator: " << file;
        } else {
            trace(kTraceSource) << "Unable to load translator: " << file;
            delete translator;
        }
    }
    if (files.isEmpty())
        trace(kTraceSource) << "No translators found!";
    return installed;
}

void CAppLanguage::removeTranslators(QList<QTranslator*>& translators)
{
    for (QTranslator* translator : translators) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    translators.clear();
}
