/*
 * Every handler follows the same path. It fetches the service from the command and stops with
 * eConsoleOk when there is none, looks the entry up by the name the command gives, then reads or
 * sets its properties. Phonebook entries and ATM interfaces are tied together by two properties:
 * an interface's "destination" holds a phonebook name, and the entry's "use" flag marks it as
 * taken. ifconfig sets both, ifdelete clears the flag, and ifattach checks that the destination
 * still resolves. The "attached" flag set here is what lookupAtmInterface in the adapter commands
 * requires before a modem adapter is bound.
 */
#include "service/console/atmcommands.h"

#include "service/console/cconsolecommand.h"
#include "service/console/ctelnetconsole.h"
#include "service/core/ccv740service.h"

#include <QStringList>
#include <QVariant>

// The atm group with its phonebook group. The two tables belong to the
// system core; the commands reach them through the console's service, read
// and write the entries' named properties, and report every refusal as a
// printed message with result 0.

namespace {

using P = CCommandParameter;

// Reads a named property through its text form; used for table rows, info lines and phonebook
// lookups.
QString text(const CPropertyObject* entry, const char* name)
{
    return entry->property(name).toString();
}

// Integer reading of a property, used here for the "use" flag.
int intValue(const CPropertyObject* entry, const char* name)
{
    return entry->property(name).toInt();
}

// A text padded with blanks on the right to width characters, never cut.
QString pad(const QString& value, int width)
{
    // Columns shift when a value is longer than its width: a 20-character name pushes the rest of
    // its row five places to the right.
    return value.leftJustified(width, QLatin1Char(' '));
}

// "label: value" with the label padded to 15.
QString infoLine(const QString& label, const QString& value)
{
    // For example, infoLine("fcs", "auto") gives "fcs" followed by twelve blanks, then ": auto"
    // and a newline.
    return pad(label, 15) + QLatin1String(": ") + value + QLatin1Char('\n');
}

// A flag is cleared as a null child, which stores the integer 0.
void clearFlag(CPropertyObject* entry, const char* name)
{
    entry->setChild(name, nullptr);
}

// The ATM interface the command's "intf" names; null, with the not-found
// message printed, when there is none.
CPropertyObject* findAtmIf(CConsoleCommand& command, CCv740Service* service)
{
    // The name comes from the command's "intf" value. Callers return at once on null, since the
    // message has already been printed.
    CPropertyObject* atmIf = service->atmIfFind(command.value(QStringLiteral("intf")));
    if (!atmIf)
        command.output(QStringLiteral("ATM interface not found.\n"));
    return atmIf;
}

// A given parameter that must be one of the choices: stored in the entry's
// property when it is, else refused with the text.
void setChoice(CConsoleCommand& command, const char* parameter, CPropertyObject* entry,
               const char* property, const QStringList& choices, const QString& refusal)
{
    // An absent parameter leaves the property as it was and prints nothing.
    if (!command.hasProperty(parameter))
        return;
    const QString choice = command.value(QLatin1String(parameter));
    // The match is exact and case-sensitive, so "LLC" is refused for encaps.
    if (choices.contains(choice))
        entry->setProperty(property, QVariant(choice));
    else
        command.output(refusal);
}

using Row = QString (*)(const QString& name, const CPropertyObject* entry);

// A listing of one table: the header and a row per entry, or the empty text;
// a blank line after either.
void printTable(CConsoleCommand& command, CCv740Service::AtmTable::const_iterator begin,
                CCv740Service::AtmTable::const_iterator end, const QString& empty,
                const QString& header, Row row)
{
    // begin equal to end means the table has no entries.
    if (begin == end) {
        command.output(empty);
    } else {
        command.output(header + QLatin1Char('\n'));
        for (auto it = begin; it != end; ++it)
            command.output(row(it.key(), it.value()) + QLatin1Char('\n'));
    }
    command.output(QStringLiteral("\n"));
}

// ---------------------------------------------------------------- phonebook

int phonebookAdd(CConsoleCommand& command)
{
    CCv740Service* service = CTelnetConsole::serviceOf(&command);
    if (!service)
        return eConsoleOk;
    // "vpi.vci"; a missing or non-numeric piece is 0, empty pieces are dropped.
    const QStringList pieces =
        command.value(QStringLiteral("addr")).split(QLatin1Char('.'), Qt::SkipEmptyParts);
    // "1.32" gives vpi 1 and vci 32. "1..32" gives the same, because empty pieces are skipped.
    // ".32" gives vpi 32 and vci 0, and "x.y" gives 0 and 0.
    const int vpi = pieces.value(0).toInt();
    const int vci = pieces.value(1).toInt();
    // Any non-zero result from the service prints the same single message, whatever its cause.
    if (service->phonebookAdd(command.value(QStringLiteral("desc")), vpi, vci) != 0)
        command.output(QStringLiteral("Failed to add entry\n"));
    return eConsoleOk;
}

int phonebookDelete(CConsoleCommand& command)
{
    CCv740Service* service = CTelnetConsole::serviceOf(&command);
    if (!service)
        return eConsoleOk;
    if (service->phonebookDelete(command.value(QStringLiteral("desc"))) != 0)
        command.output(QStringLiteral("Failed to delete entry\n"));
    return eConsoleOk;
}

int phonebookFlush(CConsoleCommand& command)
{
    CCv740Service* service = CTelnetConsole::serviceOf(&command);
    if (!service)
        return eConsoleOk;
    // A non-zero result means some entries were kept.
    if (service->phonebookFlush() != 0)
        command.output(QStringLiteral("Some phonebook entries are still in use. Entries that are "
                                      "in use cannot be deleted.\n"));
    return eConsoleOk;
}

int phonebookList(CConsoleCommand& command)
{
    CCv740Service* service = CTelnetConsole::serviceOf(&command);
    if (!service)
        return eConsoleOk;
    // The header pads 15, 5 and 10 match the pads of each row, so the columns line up.
    printTable(command, service->phonebookBegin(), service->phonebookEnd(),
               QStringLiteral("No phonebook entries found\n"),
               pad(QStringLiteral("name"), 15) + pad(QStringLiteral("Use"), 5)
                   + pad(QStringLiteral("Address"), 10),
               [](const QString& name, const CPropertyObject* entry) {
                   const QString address =
                       text(entry, "vpi") + QLatin1Char('.') + text(entry, "vci");
                   // The address is rebuilt as "vpi.vci" from the two stored numbers.
                   return pad(name, 15) + pad(text(entry, "use"), 5) + pad(address, 10);
               });
    return eConsoleOk;
}

// ---------------------------------------------------------------- ATM interfaces

int atmIfAdd(CConsoleCommand& command)
{
    CCv740Service* service = CTelnetConsole::serviceOf(&command);
    if (!service)
        return eConsoleOk;
    if (service->atmIfAdd(command.value(QStringLiteral("intf"))) != 0)
        command.output(QStringLiteral("Failed to add entry\n"));
    return eConsoleOk;
}

int atmIfDelete(CConsoleCommand& command)
{
    CCv740Service* service = CTelnetConsole::serviceOf(&command);
    if (!service)
        return eConsoleOk;
    CPropertyObject* atmIf = findAtmIf(command, service);
    if (!atmIf)
        return eConsoleOk;
    // The interface's phonebook entry is free again.
    if (CPropertyObject* entry = service->phonebookFind(text(atmIf, "destination")))
        clearFlag(entry, "use");
    // The destination is read before the interface is deleted. A destination that names no
    // phonebook entry simply skips the flag clearing.
    service->atmIfDelete(command.value(QStringLiteral("intf")));
    return eConsoleOk;
}

int atmFlush(CConsoleCommand& command)
{
    CCv740Service* service = CTelnetConsole::serviceOf(&command);
    if (!service)
        return eConsoleOk;
    if (service->atmIfFlush() != 0)
        command.output(QStringLiteral("Some ATM interfaces are still in use. Interfaces that are "
                                      "in use cannot be deleted.\n"));
    return eConsoleOk;
}

int atmIfList(CConsoleCommand& command)
{
    CCv740Service* service = CTelnetConsole::serviceOf(&command);
    if (!service)
        return eConsoleOk;
    printTable(command, service->atmIfBegin(), service->atmIfEnd(),
               QStringLiteral("No ATM interfaces found\n"),
               pad(QStringLiteral("name"), 15) + pad(QStringLiteral("Destination"), 15)
                   + pad(QStringLiteral("Use"), 5) + pad(QStringLiteral("State"), 15),
               [](const QString& name, const CPropertyObject* atmIf) {
                   // The State column always shows "-".
                   return pad(name, 15) + pad(text(atmIf, "destination"), 15)
                          + pad(text(atmIf, "use"), 5) + pad(QStringLiteral("-"), 15);
               });
    return eConsoleOk;
}

// Each given parameter is applied on its own; a refused one does not stop
// the others.
int atmIfConfig(CConsoleCommand& command)
{
    CCv740Service* service = CTelnetConsole::serviceOf(&command);
    if (!service)
        return eConsoleOk;
    CPropertyObject* atmIf = findAtmIf(command, service);
    if (!atmIf) {
        command.output(QStringLiteral("\n"));
        return eConsoleOk;
    }

    // Without dest, the current destination and both use flags stay as they are.
    if (command.hasProperty("dest")) {
        const QString dest = command.value(QStringLiteral("dest"));
        CPropertyObject* entry = service->phonebookFind(dest);
        if (!entry) {
            command.output(QStringLiteral("Phonebook entry not found.\n"));
        } else if (intValue(entry, "use") != 0) {
            command.output(QStringLiteral("Warning : Phonebook is in use.\n"));
        } else {
            // An entry is bound to one interface at a time: the one this
            // interface used before is released, so it can be given to
            // another interface or deleted.
            CPropertyObject* former = service->phonebookFind(text(atmIf, "destination"));
            // When the former entry and the new one are the same, the flag is not cleared before
            // it is set to 1 below.
            if (former && former != entry)
                clearFlag(former, "use");
            // The integer 1 is what intValue and the flush and delete checks see as taken.
            entry->setProperty("use", QVariant(int(1)));
            atmIf->setProperty("destination", QVariant(dest));
        }
    }

    // encaps and fcs are applied independently of each other. The stored texts are the ones
    // encapsulationCodes in the adapter commands maps to driver codes.
    setChoice(command, "encaps", atmIf, "encapsulation",
              {QStringLiteral("llc"), QStringLiteral("vcmux"), QStringLiteral("none")},
              QStringLiteral("Encapsulation type invalid.\n"));
    setChoice(command, "fcs", atmIf, "fcs",
              {QStringLiteral("disabled"), QStringLiteral("enabled"), QStringLiteral("auto")},
              QStringLiteral("Fcs type invalid.\n"));

    // A blank line ends every ifconfig, refusals included.
    command.output(QStringLiteral("\n"));
    return eConsoleOk;
}

int atmIfInfo(CConsoleCommand& command)
{
    CCv740Service* service = CTelnetConsole::serviceOf(&command);
    if (!service)
        return eConsoleOk;
    const CPropertyObject* atmIf = findAtmIf(command, service);
    if (!atmIf)
        return eConsoleOk;
    // The name is printed from the command's value, not from the table.
    command.output(infoLine(QStringLiteral("name"), command.value(QStringLiteral("intf"))));
    command.output(infoLine(QStringLiteral("destination"), text(atmIf, "destination")));
    command.output(infoLine(QStringLiteral("encapsulation"), text(atmIf, "encapsulation")));
    command.output(infoLine(QStringLiteral("fcs"), text(atmIf, "fcs")));
    return eConsoleOk;
}

int atmIfAttach(CConsoleCommand& command)
{
    CCv740Service* service = CTelnetConsole::serviceOf(&command);
    if (!service)
        return eConsoleOk;
    CPropertyObject* atmIf = findAtmIf(command, service);
    if (!atmIf)
        return eConsoleOk;
    // Attaching needs a destination that still names a phonebook entry; otherwise the flag stays
    // unchanged.
    if (!service->phonebookFind(text(atmIf, "destination"))) {
        command.output(QStringLiteral("ATM interface has invalid destination.\n"));
        return eConsoleOk;
    }
    // Stored as the integer 1, which lookupAtmInterface reads through toInt.
    atmIf->setProperty("attached", QVariant(int(1)));
    return eConsoleOk;
}

int atmIfDetach(CConsoleCommand& command)
{
    CCv740Service* service = CTelnetConsole::serviceOf(&command);
    if (!service)
        return eConsoleOk;
    CPropertyObject* atmIf = findAtmIf(command, service);
    if (!atmIf)
        return eConsoleOk;
    // Detaching checks no destination. The flag then reads 0, which lookupAtmInterface treats as
    // not usable.
    clearFlag(atmIf, "attached");
    return eConsoleOk;
}

} // namespace

void addAtmCommands(CConsoleObject* console)
{
    CConsoleCommand* atm = console->group("atm", "atm.");

    // phonebook is a group inside atm, so its commands sit one level below the atm commands.
    CConsoleCommand* phonebook = atm->group("phonebook", "phonebook.");
    phonebook->command("add", "Add a new phonebook entry.",
                       {{"desc", "desc=<string>",
                         "The phonebook description for this destination.", P::Mandatory},
                        {"addr", "addr=<atmchannel format : vpi.vci>",
                         "Address for this destination.", P::Mandatory}},
                       phonebookAdd);
    phonebook->command("delete", "Deletes a phonebook entry.",
                       {{"desc", "desc=<string>", "The name of the entry to delete.",
                         P::Mandatory}},
                       phonebookDelete);
    phonebook->command("flush", "Flush all phonebook entries.", {}, phonebookFlush);
    phonebook->command("list", "Display all phonebook entries.", {}, phonebookList);

    atm->command("ifadd", "Create a new ATM interface.",
                 {{"intf", "intf=<string>", "The name of the new ATM interface.", P::Mandatory}},
                 atmIfAdd);
    atm->command("ifdelete", "Deletes a ATM interface.",
                 {{"intf", "name=<string>", "The name of the new ATM interface.", P::Mandatory}},
                 atmIfDelete);
    atm->command("ifconfig", "Modify an ATM interface.",
                 {{"intf", "name=<string>", "The name of the ATM interface to configure.",
                   P::Mandatory},
                  {"dest", "dest=<string>",
                   "The WAN destination for this ATM interface (Phonebook entry).", P::Optional},
                  {"encaps", "encaps=<none|llc|vcmux>",
                   "The WAN protocol encapsulation to be used on this interface.", P::Optional},
                  {"fcs", "fcs=<disabled|enabled|auto>",
                   "Wheter or not to include the Ethernet FCS in the packet header (only used "
                   "for llc encapsulation for mac).",
                   P::Optional}},
                 atmIfConfig);
    atm->command("iflist", "Display all phonebook entries.", {}, atmIfList);
    atm->command("flush", "Flush all ATM interfaces.", {}, atmFlush);
    atm->command("ifinfo", "Display information about an ATM interface.",
                 {{"intf", "intf=<string>", "The name of the ATM interface.", P::Mandatory}},
                 atmIfInfo);
    atm->command("ifattach", "Attach an ATM interface.",
                 {{"intf", "intf=<string>", "The name of the ATM interface.", P::Mandatory}},
                 atmIfAttach);
    atm->command("ifdetach", "Detach an ATM interface.",
                 {{"intf", "name=<string>", "The name of the ATM interface.", P::Mandatory}},
                 atmIfDetach);
}
