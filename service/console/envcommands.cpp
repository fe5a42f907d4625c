/*
 * Registers the "env" group and its handlers. Each handler takes the command's console parent as
 * the root and treats the root's properties as variables: set adds or overwrites one, get prints
 * one, unset removes one, flush removes all names not beginning with '_', and list prints the
 * root's config() lines. Every handler answers eConsoleOk on every path, even when it did nothing,
 * such as when there is no console parent.
 */
#include "service/console/envcommands.h"

#include "service/console/cconsolecommand.h"

#include <QVariant>

// The console variables are the console root's own named properties; every
// command reaches them through its Qt parent, the root.

namespace {

using P = CCommandParameter;

CConsoleObject* rootOf(CConsoleCommand& command)
{
    return command.consoleParent();
}

int envList(CConsoleCommand& command)
{
    CConsoleObject* root = rootOf(command);
    if (!root)
        return eConsoleOk;
    const QStringList entries = root->config();
    // Each config() entry is printed on its own line, in the order returned.
    for (const QString& entry : entries)
        command.output(entry + QLatin1Char('\n'));
    return eConsoleOk;
}

int envSet(CConsoleCommand& command)
{
    CConsoleObject* root = rootOf(command);
    const QString var = command.value(QStringLiteral("var"));
    // An empty name is skipped without a message. An existing variable is overwritten, and the
    // value is stored as a string under the Latin-1 name.
    if (root && !var.isEmpty())
        root->setProperty(var.toLatin1().constData(),
                          QVariant(command.value(QStringLiteral("value"))));
    return eConsoleOk;
}

int envGet(CConsoleCommand& command)
{
    CConsoleObject* root = rootOf(command);
    if (!root)
        return eConsoleOk;
    const QByteArray var = command.value(QStringLiteral("var")).toLatin1();
    // An empty name and an unknown name print the same error line, and both still answer
    // eConsoleOk.
    if (!var.isEmpty() && root->hasProperty(var.constData()))
        command.output(root->property(var.constData()).toString() + QLatin1Char('\n'));
    else
        command.output(QStringLiteral("Error : %1 - Unknown variable\n").arg(1));
    return eConsoleOk;
}

int envUnset(CConsoleCommand& command)
{
    CConsoleObject* root = rootOf(command);
    const QByteArray var = command.value(QStringLiteral("var")).toLatin1();
    // The result of the removal is not checked, so an unknown name passes silently.
    if (root && !var.isEmpty())
        root->removeProperty(var.constData());
    return eConsoleOk;
}

// Every variable goes except those whose names begin with '_' (the system
// variables); the object's own properties stay.
int envFlush(CConsoleCommand& command)
{
    CConsoleObject* root = rootOf(command);
    if (!root)
        return eConsoleOk;
    // The names are taken once before any removal, so removing properties does not disturb the
    // loop.
    const QStringList names = root->propertyNames();
    for (const QString& name : names) {
        if (!name.startsWith(QLatin1Char('_')))
            root->removeProperty(name.toLatin1().constData());
    }
    return eConsoleOk;
}

} // namespace

void addEnvCommands(CConsoleObject* console)
{
    CConsoleCommand* env = console->group("env", "Environment variable command group");
    // env list ignores its words altogether.
    env->command("list", "List all variables with there value.", {}, envList, true);
    env->command("set", "Gets an environment variable.",
                 {{"var", "var=<name>", "The name of the variable.", P::Mandatory},
                  {"value", "value=<value>",
                   "A translated quoted string defining the variable value.", P::Mandatory}},
                 envSet);
    env->command("get", "Gets an environment variable.",
                 {{"var", "var=<name>", "The name of the variable.", P::Mandatory}}, envGet);
    env->command("flush", "Remove all none system environment variables.", {}, envFlush);
    env->command("unset", "Deletes an environment variable.",
                 {{"var", "var=<name>", "The name of the variable.", P::Mandatory}}, envUnset);
}
