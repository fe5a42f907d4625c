/*
 * Keeps the environment section as a list of CEnvSet lines. parseLine stores each input line
 * twice: once as a CEnvSet and once as a kept CCommand. content writes only the CEnvSet list back.
 * names, value and setValue find a variable by the first line whose variable name matches, and
 * setValue edits only m_env, so a value it sets shows in content but not in the kept command
 * lines.
 */
#include "service/core/cenvtopic.h"

CEnvTopic::CEnvTopic(CProfile* profile, const QString& name)
    : CTopic(profile, name)
{
}

CEnvTopic::~CEnvTopic() = default;

bool CEnvTopic::parseLine(const QString& line)
{
    // Every line is accepted, named or not, so the return value never reports a parse failure.
    m_env.append(CEnvSet(line));
    m_lines.append(CCommand(line, true));
    return true;
}

QString CEnvTopic::content(const QString& separator, bool keepTr, bool) const
{
    QString text;
    for (const CEnvSet& line : m_env)
        text += line.toString(keepTr) + separator;
    return text;
}

CTopic* CEnvTopic::clone() const
{
    return new CEnvTopic(*this);
}

QStringList CEnvTopic::names() const
{
    QStringList result;
    for (const CEnvSet& line : m_env) {
        // Lines with an empty variable name are left out, so the list can be shorter than m_env,
        // and a name defined twice appears twice.
        if (!line.variableName().isEmpty())
            result.append(line.variableName());
    }
    return result;
}

int CEnvTopic::indexOf(const QString& name) const
{
    // An empty name is refused first so it cannot match a line that has no variable.
    if (name.isEmpty())
        return -1;
    for (int i = 0; i < m_env.size(); ++i) {
        if (m_env.at(i).variableName() == name)
            return i;
    }
    return -1;
}

QString CEnvTopic::value(const QString& name) const
{
    const int i = indexOf(name);
    if (i < 0)
        return QString();
    // Never null for a defined variable, so "defined but empty" stays apart
    // from "not defined".
    const QString v = m_env.at(i).variable().value();
    return v.isNull() ? QString(QLatin1String("")) : v;
}

void CEnvTopic::setValue(const QString& name, const QString& value)
{
    if (name.isEmpty())
        return;     // a line without a name would define nothing
    const int i = indexOf(name);
    // An existing variable keeps its place and only its first line changes; later duplicates stay
    // as they were, and a new one goes at the end tagged TranslatedNoId.
    if (i >= 0)
        m_env[i].setValue(value);
    else
        m_env.append(CEnvSet(name, value, CTag::TranslatedNoId));
}
