#pragma once

#include "service/core/ccommand.h"

#include "sources/qt/lib/kernel/ctag.h"

// One line of the "env.ini" section: the line as read (unparsed), and the
// variable it defines, taken from its "var" and "value" tags whatever its
// command word. A line that names no variable, a comment line and a line
// starting with ';' have an empty variable name.
class CEnvSet : public CCommand
{
public:
    explicit CEnvSet(const QString& line);
    // A new variable line; a value in the tr() form sets its own id.
    CEnvSet(const QString& name, const QString& value, int trId);
    CEnvSet(const CEnvSet& other) = default;
    CEnvSet& operator=(const CEnvSet& other) = default;
    ~CEnvSet() override;

    using CCommand::toString;
    // "set var=NAME value="VALUE"" for a variable, with the value in its
    // tr(id,text) or tr(text) form when keepTr is set and the value is
    // translatable; the line as read otherwise.
    virtual QString toString(bool keepTr) const;

    QString variableName() const { return m_variable.name(); }
    const CTag& variable() const { return m_variable; }
    // Through CTag::setValue: a tr() form sets the translation id as well.
    void setValue(const QString& value) { m_variable.setValue(value); }

private:
    CTag m_variable;
};
