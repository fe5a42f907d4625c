#pragma once

#include "service/core/ctopic.h"
#include "service/core/ctranslatemsg.h"

#include <QMap>
#include <QStringList>

// The "language.ini" section: translated texts by language ("t" lines under
// the language set by "langdef") and the configured language ("config").
class CLanguageTopic : public CTopic
{
public:
    CLanguageTopic(CProfile* profile, const QString& name);
    CLanguageTopic(const CLanguageTopic& other) = default;
    CLanguageTopic& operator=(const CLanguageTopic& other) = default;
    ~CLanguageTopic() override;

    bool parseLine(const QString& line) override;
    // Kept lines (comments included), then per language its "langdef" line
    // and its "t" lines in id order, then, unless keepTr is set, the
    // "config" line ended by CR LF.
    QString content(const QString& separator, bool keepTr = false,
                    bool withComments = false) const override;
    CTopic* clone() const override;

    void addTranslation(const QString& language, const QString& charset, uint id,
                        const QString& text);

    const QMap<uint, CTranslateMsg>& messages() const { return m_messages; }
    QStringList languages() const { return m_languages; }
    QStringList charsets() const { return m_charsets; }
    QString currentLanguage() const { return m_currentLanguage; }
    QString currentCharset() const { return m_currentCharset; }
    QString configLanguage() const { return m_configLanguage; }

private:
    QMap<uint, CTranslateMsg> m_messages;
    QStringList m_languages;
    QStringList m_charsets;
    QString m_currentLanguage;
    QString m_currentCharset;
    QString m_configLanguage;
};
