#pragma once

#include <QString>

// One declared parameter of a console command: the text shown in the syntax
// line (for example "var=<name>"), the text shown in the parameter block of the
// full help, and whether the command refuses to run without it. The name under
// which the parser accepts the parameter is the key the command stores it by.
class CCommandParameter
{
public:
    enum Need { Optional = 0, Mandatory = 1 };

    // One row of a command's parameter table, as the declarative API of the
    // console tree takes it:
    //     {"var", "var=<name>", "The name of the variable.", CCommandParameter::Mandatory}
    struct Decl
    {
        QString name;
        QString syntax;
        QString description;
        Need need;
    };

    CCommandParameter();
    CCommandParameter(const QString& syntax, const QString& description, bool mandatory);
    CCommandParameter(const CCommandParameter& other) = default;
    CCommandParameter& operator=(const CCommandParameter& other) = default;
    virtual ~CCommandParameter();

    QString description() const { return m_description; }
    QString syntax() const { return m_syntax; }
    bool isMandatory() const { return m_mandatory; }

private:
    QString m_description;
    QString m_syntax;
    bool m_mandatory = false;
};
