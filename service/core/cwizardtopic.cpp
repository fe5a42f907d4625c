/*
 * Parses the wizard section line by line. Each pgadd line adds a page name, and each def line
 * becomes a definition placed into a group by its key. Every line, comments included, is also kept
 * so that content() can write the section back.
 */
#include "service/core/cwizardtopic.h"

CWizardTopic::CWizardTopic(CProfile* profile, const QString& name)
    : CTopic(profile, name)
{
}

CWizardTopic::~CWizardTopic() = default;

bool CWizardTopic::parseLine(const QString& line)
{
    const CCommand command(line, true);
    if (!command.isComment()) {
        const QString word = command.name();
        if (word == QLatin1String("pgadd")) {
            const QString page = command.tag(1).value();
            // A pgadd whose first tag value is empty adds no page, but its line is still kept.
            if (!page.isEmpty())
                m_pages.append(page);
        } else if (word == QLatin1String("def")) {
            addDefinition(CWizardDef(command));
        }
    }
    // The line is kept whether or not it was understood, so unknown words and comments survive a
    // write.
    m_lines.append(command);
    return true;
}

// A definition joins the first group whose first definition has the same
// group key, or opens a new group.
void CWizardTopic::addDefinition(const CWizardDef& def)
{
    const QString key = def.group();
    for (QList<CWizardDef>& group : m_groups) {
        // Keys are compared only with each group's first definition; for example, keys a, b, a
        // give the groups [a, a] and [b], in first-seen order.
        if (group.first().group() == key) {
            group.append(def);
            return;
        }
    }
    m_groups.append(QList<CWizardDef>() << def);
}

QString CWizardTopic::content(const QString& separator, bool, bool) const
{
    QString text;
    for (const CCommand& line : m_lines)
        text += line.toString() + separator;
    return text;
}

CTopic* CWizardTopic::clone() const
{
    // The default copy also copies the pages and groups, so the clone needs no re-parse.
    return new CWizardTopic(*this);
}
