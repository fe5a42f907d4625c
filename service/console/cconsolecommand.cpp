/*
 * Implements the command node. execute either passes the raw line to a declared body or runs
 * parseArguments first. parseArguments tries sub-commands and built-in words through the node
 * dispatch, then checks the remaining words against the declared parameter map and stores each one
 * as a text property.
 */
#include "service/console/cconsolecommand.h"

#include <QVariant>

CConsoleCommand::CConsoleCommand(QObject* parent, const char* name)
    : CConsoleObject(parent, name)
    , m_description(QStringLiteral("No description available"))
{
}

CConsoleCommand::CConsoleCommand(const QString& description, QObject* parent, const char* name)
    : CConsoleObject(parent, name)
    , m_description(description)
{
}

CConsoleCommand::~CConsoleCommand() = default;

int CConsoleCommand::execute(const QString& args)
{
    m_arguments = args;
    if (m_body && m_rawArguments) {
        // The body is called through a copy, so it stays alive even if it replaces this command's
        // body with setBody while it runs.
        const Body body = m_body;
        return body(*this);
    }
    const int result = parseArguments(args);
    if (result != eConsoleOk || !m_body)
        return result;
    const Body body = m_body;
    return body(*this);
}

int CConsoleCommand::parseArguments(const QString& args)
{
    // A command given an empty line skips the dispatch and goes straight to the parameter checks;
    // a group always dispatches, so an empty line gives it 7 (group selected).
    if (!args.isEmpty() || m_group) {
        // Only a group navigates: a command given ".." or "exit" takes them
        // as words of its own and refuses them below.
        const int result = dispatch(args, m_group);
        // A child's result, help output or navigation is final; only an unknown first word falls
        // through to the parameter parsing.
        if (result != eConsoleUnknownWord)
            return result;
    }

    // No parameter of an earlier call survives.
    clear();

    const QList<CTag> list = words(args);
    for (const CTag& word : list) {
        QString value = word.value();
        // Taken before the '$' substitution, so a reference to an unset variable still counts as a
        // given value; a quoted empty value counts too.
        const bool hadValue = !value.isEmpty() || word.isQuoted();
        if (value.startsWith(QLatin1Char('$')))
            value = envVariable(value.mid(1));
        // The first unknown word ends the parsing, before the mandatory check, so an unknown word
        // wins over a missing parameter.
        if (!hasParameter(word.name()))
            return hadValue ? eConsoleInvalidParameter : eConsoleSyntaxError;
        setProperty(word.name().toLatin1().constData(), QVariant(value));
    }

    // The map is walked in name order, and the first missing mandatory parameter ends the check
    // with 4.
    for (auto it = m_parameters.constBegin(); it != m_parameters.constEnd(); ++it) {
        if (it.value().isMandatory() && !hasProperty(it.key().toLatin1().constData()))
            return eConsoleMissingParameter;
    }
    return eConsoleOk;
}

void CConsoleCommand::printHelp(bool full)
{
    const QString name = objectName();
    output(name.leftJustified(16, QLatin1Char(' ')) + QLatin1String(": ") + m_description
           + QLatin1Char('\n'));
    if (!full)
        return;

    QString text = QLatin1String("Syntax : ") + name + QLatin1Char(' ');
    // Parameters come in name order, not declaration order: a mandatory syntax is followed by a
    // blank, an optional one is bracketed with none, so mandatory "a=<x>" and optional "b=<y>"
    // give "Syntax : cmd a=<x> [b=<y>]".
    for (auto it = m_parameters.constBegin(); it != m_parameters.constEnd(); ++it) {
        if (it.value().isMandatory())
            text += it.value().syntax() + QLatin1Char(' ');
        else
            text += QLatin1Char('[') + it.value().syntax() + QLatin1Char(']');
    }
    text += QLatin1String("\n\nParameters : \n");
    for (auto it = m_parameters.constBegin(); it != m_parameters.constEnd(); ++it)
        text += QLatin1Char('\t') + it.value().syntax() + QLatin1String("\n\t   ")
                + it.value().description() + QLatin1Char('\n');
    text += QLatin1Char('\n');
    output(text);
}

void CConsoleCommand::setDescription(const QString& description)
{
    m_description = description;
}

QString CConsoleCommand::description() const
{
    return m_description;
}

void CConsoleCommand::addParameter(const QString& name, const QString& syntax,
                                   const QString& description, bool mandatory)
{
    m_parameters.insert(name, CCommandParameter(syntax, description, mandatory));
}

bool CConsoleCommand::hasParameter(const QString& name) const
{
    return m_parameters.contains(name);
}

bool CConsoleCommand::isMandatory(const QString& name) const
{
    const auto it = m_parameters.constFind(name);
    return it != m_parameters.constEnd() && it.value().isMandatory();
}

int CConsoleCommand::mandatoryCount() const
{
    int count = 0;
    for (const CCommandParameter& p : m_parameters) {
        if (p.isMandatory())
            ++count;
    }
    return count;
}

void CConsoleCommand::setGroup(bool group)
{
    m_group = group;
}

bool CConsoleCommand::isGroup() const
{
    return m_group;
}

void CConsoleCommand::setBody(Body body, bool rawArguments)
{
    m_body = std::move(body);
    m_rawArguments = rawArguments;
}

QString CConsoleCommand::value(const QString& name) const
{
    return property(name.toLatin1().constData()).toString();
}
