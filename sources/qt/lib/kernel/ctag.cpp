/*
 * Holds one name/value tag and parses a tr(...) value into plain text plus a translation id.
 * value(true) and toString() write that id back in two different spellings.
 */
#include "sources/qt/lib/kernel/ctag.h"

#include <climits>

CTag::CTag() = default;

CTag::CTag(const QString& name)
    : m_name(name)
{
}

CTag::CTag(const QString& name, const QString& value)
    : m_name(name)
{
    setValue(value);
}

CTag::~CTag() = default;

// "tr(text)" keeps text with id -1; "tr(id,text)" keeps text with that id.
// Anything else is the value as it stands and leaves the id alone.
void CTag::setValue(const QString& text)
{
    if (!text.startsWith(QLatin1String("tr(")) || !text.endsWith(QLatin1Char(')'))) {
        m_value = text;
        return;
    }
    // Example: "tr(12, Hello )" has its comma at index 5 and its close at 13, which gives the
    // value "Hello" and id 12.
    const int close = text.size() - 1;
    const int comma = text.indexOf(QLatin1Char(','));
    // With no comma at all, the whole inside is the text. Any comma, even one inside the text,
    // splits off an id.
    if (comma < 0) {
        m_value = text.mid(3, close - 3).trimmed();
        m_trId = TranslatedNoId;
        return;
    }
    m_value = text.mid(comma + 1, close - comma - 1).trimmed();

    int pos = 3;
    while (pos < text.size() && text.at(pos).isSpace())
        ++pos;
    // Leading digits only; "tr(abc,x)" gets id 0.
    long long id = 0;
    while (pos < text.size() && text.at(pos) >= QLatin1Char('0') && text.at(pos) <= QLatin1Char('9')) {
        id = id * 10 + (text.at(pos).unicode() - '0');
        if (id > INT_MAX)
            id = INT_MAX;   // an absurd id is kept at the largest one
        ++pos;
    }
    m_trId = static_cast<int>(id);
}

QString CTag::value(bool withTr) const
{
    if (!withTr || m_trId == NotTranslated)
        return m_value;
    // Written with a comma and a blank, e.g. "tr(12, Hello)". TranslatedNoId gives "tr(-1, ...)".
    return QLatin1String("tr(") + QString::number(m_trId) + QLatin1String(", ") + m_value
           + QLatin1Char(')');
}

QString CTag::toString() const
{
    QString text = m_name;
    if (m_value.isEmpty() && !m_quoted)
        return text;
    const QChar quote(0x22);
    // Only a non-negative id is written in tr form; TranslatedNoId falls through to the plain
    // value.
    if (m_trId >= 0) {
        text += QLatin1Char('=') + quote + QLatin1String("tr(") + QString::number(m_trId)
                + QLatin1Char(',') + m_value + QLatin1Char(')') + quote;
        return text;
    }
    bool blank = false;
    for (const QChar c : m_value) {
        if (c.isSpace()) {
            blank = true;
            break;
        }
    }
    // A value containing white space is quoted so that it reads back as one tag.
    if (m_quoted || blank)
        text += QLatin1Char('=') + quote + m_value + quote;
    else
        text += QLatin1Char('=') + m_value;
    return text;
}

const CTag& CTag::empty()
{
    // Built on first use and shared by all callers.
    static const CTag tag;
    return tag;
}
