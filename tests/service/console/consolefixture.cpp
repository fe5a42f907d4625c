/*
 * Builds a CCVConsole with a small command tree for console tests: top-level list and saveall,
 * then the env, adsl, atm/phonebook and debug/fs groups. Most handlers only log the call into
 * calls through record, and all console output goes to the in-memory buffer out. run feeds one
 * line to the console, and take returns the output gathered since the last take. A few handlers
 * print fixed text or return an error, so the console's answer paths can be checked.
 */
#include "consolefixture.h"

#include "sources/qt/lib/kernel/programvariant.h"

using P = CCommandParameter;

ConsoleFixture::ConsoleFixture()
{
    // Set before the console is constructed.
    setProgramVariant(ProgramVariant::HostService);
    console = new CCVConsole;
    out.open(QIODevice::ReadWrite);
    console->setOutputDevice(&out);

    // Shared by the commands whose only job is to be recorded.
    auto recorded = [this](CConsoleCommand& c) { return record(c); };

    // Prints a device error but still returns eConsoleOk, so output and result can be checked
    // apart.
    console->command("list", "List Corvane USB devices.", {}, [this](CConsoleCommand& c) {
        record(c);
        c.output("Error : 16 - No device available\n");
        return int(eConsoleOk);
    });
    console->command("saveall", "Saves current configuration.", {}, recorded);

    CConsoleCommand* env = console->group("env", "Environment variable command group");
    env->command("set", "Gets an environment variable.",
                 {{"var", "var=<name>", "The name of the variable.", P::Mandatory},
                  {"value", "value=<value>",
                   "A translated quoted string defining the variable value.", P::Mandatory}},
                 [this](CConsoleCommand& c) {
                     record(c);
                     c.setEnvVariable(c.value("var"), c.value("value"));
                     return int(eConsoleOk);
                 });
    env->command("get", "Gets an environment variable.",
                 {{"var", "var=<name>", "The name of the variable.", P::Mandatory}},
                 [this](CConsoleCommand& c) {
                     record(c);
                     // Only names that are properties of the console root are known; any other
                     // name prints the unknown-variable error and still returns eConsoleOk.
                     CConsoleObject* root = c.consoleRoot();
                     if (root->hasProperty(c.value("var").toLatin1().constData()))
                         c.output(c.envVariable(c.value("var")) + "\n");
                     else
                         c.output("Error : 1 - Unknown variable\n");
                     return int(eConsoleOk);
                 });
    env->command(
        "list", "List all variables with there value.", {},
        [this](CConsoleCommand& c) {
            // Logs the raw argument string instead of the parsed parameters, then prints each
            // entry of the root's config.
            calls << "list(raw) " + c.arguments();
            for (const QString& entry : c.consoleRoot()->config())
                c.output(entry + "\n");
            return int(eConsoleOk);
        },
        true);

    CConsoleCommand* adsl = console->group("adsl", "Adsl command group");
    adsl->command("info", "Show current adsl info.", {}, recorded);
    adsl->command("log", "Log adsl info.",
                  {{"state", "state=<on/off>", "Toggle logging.", P::Mandatory},
                   {"file", "file=<true/false>", "Toggle file dumping. Default false", P::Optional}},
                  recorded);

    CConsoleCommand* atm = console->group("atm", "atm.");
    CConsoleCommand* phonebook = atm->group("phonebook", "phonebook.");
    phonebook->command("add", "Add a new phonebook entry.",
                       {{"desc", "desc=<string>",
                         "The phonebook description for this destination.", P::Mandatory},
                        {"addr", "addr=<atmchannel format : vpi.vci>",
                         "Address for this destination.", P::Mandatory}},
                       recorded);
    phonebook->command("list", "Display all phonebook entries.", {}, recorded);
    atm->command("ifadd", "Create a new ATM interface.",
                 {{"intf", "intf=<string>", "The name of the new ATM interface.", P::Mandatory}},
                 recorded);

    // The debug group is only a parent; just its fs subgroup gets commands.
    CConsoleCommand* fs = console->group("debug", "debug")->group("fs", "Virtual file system");
    fs->command("cd", "Displays the name of or changes the current directory.",
                {{"dir", "dir=<path>", "Path to change to.", P::Optional}},
                [this](CConsoleCommand& c) {
                    record(c);
                    // Without dir it prints the current directory. "nowhere" prints a failure and
                    // returns eConsoleInternalError, and any other dir succeeds silently.
                    if (!c.hasProperty("dir")) {
                        c.output("Current directory = /filesystem\n");
                        return int(eConsoleOk);
                    }
                    if (c.value("dir") == "nowhere") {
                        c.output("Failed to set current dir to nowhere\n");
                        return int(eConsoleInternalError);
                    }
                    return int(eConsoleOk);
                });
    fs->command("dump", "Dump content of a ini or tpl file.",
                {{"file", "file=<file name>", "File name", P::Mandatory}}, recorded);
}

ConsoleFixture::~ConsoleFixture()
{
    delete console;
}

int ConsoleFixture::run(const QString& line)
{
    return console->execute(line);
}

QByteArray ConsoleFixture::take()
{
    const QByteArray data = out.data();
    // Clearing the buffer and rewinding to 0 makes the next output start at offset 0 rather than
    // past the old end.
    out.buffer().clear();
    out.seek(0);
    return data;
}

int ConsoleFixture::record(CConsoleCommand& command)
{
    // Builds "<command> name=value ..." from just the parameters given on the line (those with a
    // data field), in the order of parameters().keys(), for example "cd dir=/tmp".
    QString call = command.objectName();
    for (const QString& name : command.parameters().keys()) {
        if (command.hasDataField(name.toLatin1().constData()))
            call += " " + name + "=" + command.value(name);
    }
    calls << call;
    return eConsoleOk;
}
