/*
 * Parses the host wizard section into three groups. Install lines become maps of tags keyed by tag
 * name, includefile lines give the value of their first tag, and every other line, comments
 * included, is kept as a command. content writes the groups back in that order, so the original
 * interleaving of lines is lost.
 */
#include "service/core/chostwizardtopic.h"

CHostwizardTopic::CHostwizardTopic(CProfile* profile, const QString& name)
    : CTopic(profile, name)
{
}

CHostwizardTopic::~CHostwizardTopic() = default;

bool CHostwizardTopic::parseLine(const QString& line)
{
    const CCommand command(line, true);
    const QString word = command.isComment() ? QString() : command.name();

    if (word == QLatin1String("install")) {
        QMap<QString, CTag> entry;
        // A later tag with the same name replaces an earlier one, as QMap::insert does.
        for (int i = 1; i < command.count(); ++i)
            entry.insert(command.tag(i).name(), command.tag(i));
        if (entry.contains(QStringLiteral("software")))
            m_installs.append(entry);
    } else if (word == QLatin1String("includefile")) {
        const QString file = command.tag(1).value();
        // An includefile line with an empty value is dropped without an error.
        if (!file.isEmpty())
            m_includes.append(file);
    } else {
        m_lines.append(command);
    }
    return true;
}

QString CHostwizardTopic::content(const QString& separator, bool keepTr, bool) const
{
    QString text;
    for (const CCommand& line : m_lines)
        text += line.toString() + separator;
    // Entries are written in list order and their tags in map key order, which may differ from the
    // order they were read in.
    for (const QMap<QString, CTag>& entry : m_installs) {
        text += QStringLiteral("install");
        for (const CTag& tag : entry)
            text += QLatin1Char(' ') + tag.toString();
        text += separator;
    }
    if (keepTr) {
        for (const QString& file : m_includes)
            text += QStringLiteral("includefile name=") + CCommand::plainValue(file) + separator;
    }
    return text;
}

CTopic* CHostwizardTopic::clone() const
{
    return new CHostwizardTopic(*this);
}
