#include "sources/qt/lib/kernel/ctagtoken.h"

namespace {

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

int skipBlanks(const QString& text, int pos)
{
    while (pos < text.size() && isBlank(text.at(pos)))
        ++pos;
    return pos;
}

} // namespace

CTagToken::CTagToken(const QString& text)
    : m_rest(text.trimmed())
{
}

CTagToken::~CTagToken() = default;

// One tag from the front of the rest: name, optional '=' and value, the value
// either up to the next space or between quote marks (a backslash makes the
// next character ordinary; both stay in the value). Names and unquoted values
// are cut at MaxLength characters; the scan goes on with what follows.
CTag CTagToken::nextTag()
{
    const QString& s = m_rest;
    const int size = s.size();
    int pos = skipBlanks(s, 0);

    const int nameStart = pos;
    while (pos < size && pos - nameStart < MaxLength && !isBlank(s.at(pos))
           && s.at(pos) != QLatin1Char('='))
        ++pos;
    CTag tag(s.mid(nameStart, pos - nameStart));

    pos = skipBlanks(s, pos);
    if (pos >= size || s.at(pos) != QLatin1Char('=')) {
        m_rest = s.mid(pos);
        return tag;
    }
    pos = skipBlanks(s, pos + 1);

    if (pos < size && s.at(pos) == QChar(0x22)) {
        const int start = pos + 1;
        int i = start;
        int close = -1;
        while (i < size) {
            const QChar c = s.at(i);
            if (c == QLatin1Char('\\')) {
                i += 2;
                continue;
            }
            if (c == QChar(0x22)) {
                close = i;
                break;
            }
            ++i;
        }
        if (close < 0) {
            // Unterminated quote: the value and the rest of the line are lost.
            m_rest.clear();
            return tag;
        }
        tag.setValue(s.mid(start, qMin(close - start, int(MaxLength))));
        tag.setQuoted(true);
        m_rest = s.mid(close + 1);
        return tag;
    }

    const int valueStart = pos;
    while (pos < size && pos - valueStart < MaxLength && s.at(pos) != QLatin1Char(' '))
        ++pos;
    tag.setValue(s.mid(valueStart, pos - valueStart));
    if (pos < size && s.at(pos) == QLatin1Char(' '))
        ++pos;
    m_rest = s.mid(pos);
    return tag;
}
