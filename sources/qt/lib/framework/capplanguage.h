#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

class CAppConfig;
class QTranslator;

// The parts of the application object's language choice that need no
// widgets: the configuration's language table, the mapping of Windows-style
// codes ("win0413") through it, the list form of the `language` entry and the
// translators of a language.
class CAppLanguage
{
public:
    // code -> display name, from the attributes iso and name of the elements
    // LanguageCodes/code.
    static QMap<QString, QString> languageTable(const CAppConfig& config);

    // A code that contains "win" (any case) becomes the iso of the first
    // LanguageCodes/code element whose win attribute equals "0x" followed by
    // the last two characters of the code; any other code stays.
    static QString resolveCode(const QString& code, const CAppConfig& config);

    // The codes of a `language` entry, split at ",", ";" and blanks.
    static QStringList splitCodes(const QString& text);

    // The entries of dir that match "*_<language>.qm", in name order.
    static QStringList translationFiles(const QString& dir, const QString& language);

    // Loads each translation file of the language from dir into a new
    // translator and installs it in the application, with the trace lines
    // "Installed translator: ", "Unable to load translator: " and, when no
    // file matched, "No translators found!". The caller owns the result.
    static QList<QTranslator*> installTranslators(const QString& dir, const QString& language);
    // Removes each translator from the application, deletes it, empties the list.
    static void removeTranslators(QList<QTranslator*>& translators);
};
