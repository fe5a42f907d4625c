#pragma once

#include "service/core/ccommand.h"

#include "sources/qt/lib/kernel/ctag.h"

#include <QMap>
#include <QString>

// One "def" line of the "wizard.ini" section: its variable name (the "var"
// tag) and its tags by name (a later tag of a name replaces an earlier one).
class CWizardDef
{
public:
    CWizardDef();
    explicit CWizardDef(const CCommand& line);

    QString variable() const { return m_variable; }
    const QMap<QString, CTag>& tags() const { return m_tags; }

    // Plain value of the tag, empty when absent.
    QString tagValue(const QString& name) const;
    // The group key: the variable name for a definition of type "grp", else
    // the value of its "grp" tag.
    QString group() const;

private:
    QString m_variable;
    QMap<QString, CTag> m_tags;
};
