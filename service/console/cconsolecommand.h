#pragma once

#include "service/console/ccommandparameter.h"
#include "service/console/cconsoleobject.h"

#include <QMap>

// A command or a command group of the console tree.
//
// A command class declares its parameters in its constructor (addParameter),
// and its execute override first calls CConsoleCommand::execute with its
// argument line and runs its own body only when that returned 0: the common
// parsing has then stored every given parameter as a text property of the
// command (read with value() or hasProperty()/property()). A command built by
// the declarative API (CConsoleObject::command) carries its body as a function
// and needs no class of its own.
class CConsoleCommand : public CConsoleObject
{
    Q_OBJECT
public:
    explicit CConsoleCommand(QObject* parent = nullptr, const char* name = nullptr);
    CConsoleCommand(const QString& description, QObject* parent = nullptr,
                    const char* name = nullptr);
    ~CConsoleCommand() override;

    // The common parameter parsing (parseArguments), then the body when one is
    // set and the parsing gave 0.
    int execute(const QString& args) override;

    // "name: description"; with full, the syntax line and the parameter block.
    virtual void printHelp(bool full);
    virtual void setDescription(const QString& description);
    virtual QString description() const;
    // Declares a parameter; a declaration of the same name is replaced.
    virtual void addParameter(const QString& name, const QString& syntax,
                              const QString& description, bool mandatory);
    virtual bool hasParameter(const QString& name) const;
    virtual bool isMandatory(const QString& name) const;
    virtual int mandatoryCount() const;
    virtual void setGroup(bool group);
    virtual bool isGroup() const;

    // Sub-commands and built-in words first (for a group, or when words are
    // given), then the words as declared parameters: an unknown bare word is
    // 2, an unknown name=value word 3, a missing mandatory parameter 4.
    // A value beginning with '$' is replaced by the console variable named by
    // the rest. For a command that is no group, ".." and "exit" are ordinary
    // words, so they never leave a group nor run the body.
    int parseArguments(const QString& args);

    // The body of a declared command (see CConsoleObject::command).
    void setBody(Body body, bool rawArguments = false);
    bool hasBody() const { return bool(m_body); }
    // The argument line of the call in progress (or the last one).
    QString arguments() const { return m_arguments; }
    // A parameter of this call as text; empty when not given.
    QString value(const QString& name) const;

    const QMap<QString, CCommandParameter>& parameters() const { return m_parameters; }

private:
    bool m_group = false;
    QString m_description;
    QMap<QString, CCommandParameter> m_parameters;
    Body m_body;
    bool m_rawArguments = false;
    QString m_arguments;
};
