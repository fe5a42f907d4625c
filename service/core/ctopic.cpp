/*
 * Holds one named section of a profile as stored lines. read() collects non-empty trimmed lines up
 * to the next line starting with '[', which goes back to the reader for the next section. write()
 * renders a "[ name ]" header followed by the lines, and commandLines() gives the lines without
 * comments.
 */
#include "service/core/ctopic.h"

#include "service/core/creader.h"

CTopic::CTopic(CProfile* profile, const QString& name)
    : m_name(name)
    , m_profile(profile)
{
}

CTopic::~CTopic() = default;

void CTopic::read(CReader& reader)
{
    while (!reader.atEnd()) {
        const QString line = reader.readLine().trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Pushing the header back lets the caller's reader see it again as the start of the
            // next topic.
            reader.unreadLine(line);
            break;
        }
        parseLine(line);
    }
}

bool CTopic::parseLine(const QString& line)
{
    m_lines.append(CCommand(line, false));
    return false;
}

QString CTopic::write(const QString& separator, bool keepTr, bool withComments) const
{
    // Example: name "Setup", separator "\n" and one line "A" give "[ Setup ]\nA\n\n"; an empty
    // body gives "[ Setup ]\n\n".
    QString text = QStringLiteral("[ ") + m_name + QStringLiteral(" ]") + separator;
    const QString body = content(separator, keepTr, withComments);
    if (!body.isEmpty())
        text += body;
    return text + separator;
}

QString CTopic::content(const QString& separator, bool, bool withComments) const
{
    QString text;
    for (const CCommand& line : m_lines) {
        if (line.isComment() && !withComments)
            continue;
        text += line.toString() + separator;
    }
    return text;
}

CTopic* CTopic::clone() const
{
    return new CTopic(*this);
}

QStringList CTopic::commandLines() const
{
    QStringList result;
    // Comments are already dropped by content(); empty parts vanish in the split, and trimmed
    // lines starting with ' or ; are skipped below.
    const QStringList lines = content(QStringLiteral("\n"), false, false)
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('\''))
            || line.startsWith(QLatin1Char(';')))
            continue;
        result.append(line);
    }
    return result;
}
