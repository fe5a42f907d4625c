#include "service/core/ccommand.h"

#include "sources/qt/lib/kernel/ctagtoken.h"

CCommand::CCommand() = default;

CCommand::CCommand(const QString& line, bool parse)
{
    if (line.startsWith(QLatin1Char('\''))) {
        m_isComment = true;
        m_comment = line.mid(1);
    } else if (parse) {
        CTagToken token(line);
        while (token.hasMoreTokens())
            m_tags.append(token.nextTag());
    } else {
        m_raw = line;
    }
}

CCommand::~CCommand() = default;

QString CCommand::toString() const
{
    if (m_isComment)
        return QLatin1Char('\'') + m_comment;
    if (!m_raw.isEmpty())
        return m_raw;
    QString text;
    for (const CTag& tag : m_tags)
        text += tag.toString() + QLatin1Char(' ');
    return text.trimmed();
}

const CTag& CCommand::tag(int i) const
{
    if (i < 0 || i >= m_tags.count())
        return CTag::empty();
    return m_tags.at(i);
}

QString CCommand::name() const
{
    return m_tags.isEmpty() ? QString() : m_tags.first().name();
}

// The scanner ends a quoted value at the first quote mark that no backslash
// makes ordinary, and keeps backslashes in the value.
bool CCommand::readsBackQuoted(const QString& value)
{
    const int n = value.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('\\')) {
            if (i + 1 >= n)
                return false;       // would make the closing quote ordinary
            ++i;
        } else if (c == QLatin1Char('"')) {
            return false;
        }
    }
    return true;
}

// An unquoted value ends at the first space; blanks after '=' are skipped and
// a line loses its trailing white space when read.
bool CCommand::readsBackPlain(const QString& value)
{
    if (value.isEmpty() || value.contains(QLatin1Char(' ')))
        return false;
    const QChar first = value.at(0);
    if (first == QLatin1Char('"') || first.isSpace())
        return false;
    return !value.at(value.size() - 1).isSpace();
}

QString CCommand::quotedValue(const QString& value)
{
    if (!readsBackQuoted(value) && readsBackPlain(value))
        return value;
    return QLatin1Char('"') + value + QLatin1Char('"');
}

QString CCommand::plainValue(const QString& value)
{
    if (readsBackPlain(value) || !readsBackQuoted(value))
        return value;
    return QLatin1Char('"') + value + QLatin1Char('"');
}
