/*
 * Parses the language section into translation messages keyed by numeric id, each holding one text
 * per language. A langdef line sets the current language and charset that later t lines are filed
 * under, a config line records the configured language, and any other line is kept as a command.
 * content rebuilds one langdef block per language, in first-seen order, each followed by the texts
 * that message ids hold for that language.
 */
#include "service/core/clanguagetopic.h"

CLanguageTopic::CLanguageTopic(CProfile* profile, const QString& name)
    : CTopic(profile, name)
{
}

CLanguageTopic::~CLanguageTopic() = default;

bool CLanguageTopic::parseLine(const QString& line)
{
    const CCommand command(line, true);
    const QString word = command.isComment() ? QString() : command.name();

    if (word == QLatin1String("t")) {
        // r="id, text": the id before the first comma, the text after it.
        const QString value = command.tag(1).value();
        const int comma = value.indexOf(QLatin1Char(','));
        // A value without a comma, such as "12 Hello", is skipped without an error.
        if (!value.isEmpty() && comma >= 0) {
            bool ok = false;
            // An id that does not parse as a decimal number becomes 0, so "x1, Hello" lands in
            // slot 0, shared with every other bad id.
            uint id = value.left(comma).trimmed().toUInt(&ok, 10);
            if (!ok)
                id = 0;
            addTranslation(m_currentLanguage, m_currentCharset, id, value.mid(comma + 1));
        }
    } else if (word == QLatin1String("langdef")) {
        // The charset is reset so a langdef without a charset tag does not inherit the previous
        // one; the language, by contrast, stays as it was when the lang tag is missing.
        m_currentCharset.clear();
        for (const CTag& tag : command.tags()) {
            if (tag.name() == QLatin1String("lang"))
                m_currentLanguage = tag.value();
            else if (tag.name() == QLatin1String("charset"))
                m_currentCharset = tag.value();
        }
    } else if (word == QLatin1String("config")) {
        // config also clears the current charset, so a language first seen after it is recorded
        // with no charset.
        m_currentCharset.clear();
        for (const CTag& tag : command.tags()) {
            if (tag.name() == QLatin1String("language"))
                m_configLanguage = tag.value();
        }
    } else {
        m_lines.append(command);
    }
    return true;
}

void CLanguageTopic::addTranslation(const QString& language, const QString& charset, uint id,
                                    const QString& text)
{
    // The charset is stored only when the language is first seen, which keeps m_charsets
    // index-aligned with m_languages; a later langdef giving another charset for the same language
    // changes nothing.
    if (!m_languages.contains(language)) {
        m_languages.append(language);
        m_charsets.append(charset);
    }
    // operator[] creates an empty message for a new id; an existing id keeps its other languages
    // and only this language's text is replaced.
    CTranslateMsg& message = m_messages[id];
    message.setId(id);
    message.setText(language, text.trimmed());
}

QString CLanguageTopic::content(const QString& separator, bool keepTr, bool) const
{
    QString text;
    for (const CCommand& line : m_lines)
        text += line.toString() + separator;

    for (int i = 0; i < m_languages.size(); ++i) {
        const QString& language = m_languages.at(i);
        const QString& charset = m_charsets.at(i);
        text += QStringLiteral("langdef lang=") + language;
        if (!charset.isEmpty())
            text += QStringLiteral(" charset=") + charset;
        text += separator;
        for (const CTranslateMsg& message : m_messages) {
            if (message.hasText(language))
                text += QStringLiteral("t r=") + message.toString(language) + separator;
        }
    }

    // The config line is written only when keepTr is off, and it ends in CR LF whatever separator
    // was passed.
    if (!keepTr && !m_configLanguage.isEmpty())
        text += QStringLiteral("config language=") + m_configLanguage + QStringLiteral("\r\n");
    return text;
}

CTopic* CLanguageTopic::clone() const
{
    return new CLanguageTopic(*this);
}
