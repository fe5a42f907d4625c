/*
 * Builds a wizard definition from one parsed command line, storing its tags by name and deriving
 * its group key.
 */
#include "service/core/cwizarddef.h"

CWizardDef::CWizardDef() = default;

CWizardDef::CWizardDef(const CCommand& line)
{
    // A comment line leaves the definition empty, so its variable and group key are empty.
    if (line.isComment())
        return;
    // Starts at index 1, so the tag at index 0 is not stored.
    for (int i = 1; i < line.count(); ++i) {
        const CTag& tag = line.tag(i);
        m_tags.insert(tag.name(), tag);
        // When several var tags occur, the last one sets the variable.
        if (tag.name() == QLatin1String("var"))
            m_variable = tag.value();
    }
}

QString CWizardDef::tagValue(const QString& name) const
{
    const auto it = m_tags.constFind(name);
    return it == m_tags.constEnd() ? QString() : it->value();
}

QString CWizardDef::group() const
{
    if (tagValue(QStringLiteral("type")) == QLatin1String("grp"))
        return m_variable;
    return tagValue(QStringLiteral("grp"));
}
