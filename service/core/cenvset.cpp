#include "service/core/cenvset.h"

#include "sources/qt/lib/kernel/ctagtoken.h"

CEnvSet::CEnvSet(const QString& line)
    : CCommand(line, false)
{
    // A line commented out with ';' defines nothing and stays as read, so a
    // replay still sees it as a comment.
    if (isComment() || line.startsWith(QLatin1Char(';')))
        return;
    CTagToken token(line);
    while (token.hasMoreTokens()) {
        const CTag tag = token.nextTag();
        if (tag.name() == QLatin1String("var")) {
            m_variable.setName(tag.value());
        } else if (tag.name() == QLatin1String("value")) {
            m_variable.setValue(tag.value());
            m_variable.setTrId(tag.trId());
        }
    }
}

CEnvSet::CEnvSet(const QString& name, const QString& value, int trId)
    : m_variable(name)
{
    m_variable.setTrId(trId);
    m_variable.setValue(value);
}

CEnvSet::~CEnvSet() = default;

QString CEnvSet::toString(bool keepTr) const
{
    const QString name = m_variable.name();
    if (name.isEmpty())
        return CCommand::toString();

    QString text = m_variable.value();
    if (keepTr && m_variable.isTr()) {
        // tr(text) for a text without an id, so that it reads back as such.
        if (m_variable.trId() < 0)
            text = QStringLiteral("tr(") + text + QLatin1Char(')');
        else
            text = QStringLiteral("tr(") + QString::number(m_variable.trId()) + QLatin1Char(',')
                   + text + QLatin1Char(')');
    }
    return QStringLiteral("set var=") + plainValue(name) + QStringLiteral(" value=")
           + quotedValue(text);
}
