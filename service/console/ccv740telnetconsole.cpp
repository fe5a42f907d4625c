/*
 * Specializes the telnet console for the host service. The constructor sets the prompt, fills the
 * system variables and builds the command tree, and the banner and prompt are built from those
 * variables and the group path. The user profile is read into m_profile, and its sections are
 * replayed as absolute command lines through CCVConsole::execute, with the user's group path
 * restored afterwards. Adapter sections replay only the lines whose intf word names the adapter's
 * interface, and a hook runs before each such line. loadUserProfile, loadUserProfileFrom,
 * runProfileSection and loadAdapterProfile check onConsoleThread; called from another thread, each
 * queues itself onto the console's thread and answers true at once.
 */
#include "service/console/ccv740telnetconsole.h"

#include "service/console/adaptercommands.h"
#include "service/console/adslcommands.h"
#include "service/console/atmcommands.h"
#include "service/console/configcommands.h"
#include "service/console/envcommands.h"
#include "service/console/interfacecommands.h"
#include "service/console/systemcommands.h"
#include "service/core/ccv740service.h"
#include "service/core/ctopic.h"
#include "service/device/ccvadapter.h"
#include "service/device/ccvusb.h"
#include "sources/qt/lib/kernel/trace.h"

#include <QFile>
#include <QMetaObject>
#include <QPointer>

#include <memory>

#ifndef CV_CONSOLE_BUILD
// Build text used when the build defines no CV_CONSOLE_BUILD; buildText returns it, and it becomes
// the "_BUILD" variable that the banner prints.
#define CV_CONSOLE_BUILD "1.0.0.0 build 0"
#endif

namespace {

// Source tag of every trace line written from this file.
const char TraceSource[] = "CV740TELNET";
// Number of dashes in each rule drawn above and below the banner.
const int BannerWidth = 75;
// The device state in which an adapter's link is checked before its line runs.
const int ShowTimeState = 5;
// The device state that makes the device layer reset the modem.
const int NeedRebootState = 6;

} // namespace

CCv740TelnetConsole::CCv740TelnetConsole(QObject* parent, const char* name)
    : CTelnetConsole(parent, name)
{
    // printPrompt appends this prompt to the bracketed group path.
    setPrompt(QStringLiteral("=>"));
    setSystemVariables();
    buildTree();
}

CCv740TelnetConsole::~CCv740TelnetConsole() = default;

QString CCv740TelnetConsole::companyName()
{
    return QStringLiteral("Corvane");
}

QString CCv740TelnetConsole::buildText()
{
    return QStringLiteral(CV_CONSOLE_BUILD);
}

// The system variables are stored as console properties through setEnvVariable. The two
// product-number entries are set to empty strings so that the names exist but read as empty.
void CCv740TelnetConsole::setSystemVariables()
{
    setEnvVariable(QStringLiteral("_COMPANY_NAME"), companyName());
    setEnvVariable(QStringLiteral("_BUILD"), buildText());
    setEnvVariable(QStringLiteral("_COMPANY_URL"), QStringLiteral("http://www.corvane.com"));
    setEnvVariable(QStringLiteral("_PROD_NAME"), QStringLiteral("Host Service"));
    setEnvVariable(QStringLiteral("_PROD_URL"), QStringLiteral("http://www.corvane.com/cv740"));
    setEnvVariable(QStringLiteral("_PROD_FRIENDLY_NAME"),
                   QStringLiteral("Corvane Usb Devices Management"));
    setEnvVariable(QStringLiteral("_PROD_DESCRIPTION"),
                   QStringLiteral("DSL-USB Internet Gateway Devices"));
    setEnvVariable(QStringLiteral("_PROD_NUMBER"), QString());
    setEnvVariable(QStringLiteral("_PROD_SERIAL_NBR"), QString());
}

// The tree of the host service. The group "system" with its "config" exists
// already (telnet console); each family adds its groups from its own file.
void CCv740TelnetConsole::buildTree()
{
    addSystemCommands(this);
    addAdslCommands(this);
    addEnvCommands(this);
    addConfigCommands(this);
    addInterfaceCommands(this);
    addAtmCommands(this);
    addAdapterCommands(this);
}

void CCv740TelnetConsole::printBanner()
{
    // The syslog line is written only when a service is present; the banner is printed either way.
    if (CCv740Service* s = service())
        s->syslog(QStringLiteral("Telnet session started"));

    const QString rule = QString(BannerWidth, QLatin1Char('-'));
    QString text = rule + QLatin1Char('\n');
    text += QStringLiteral("    ____\n"
                           "   / ___|  ___   _ __ __   __  __ _  _ __    ___\n"
                           "  | |     / _ \\ | '__|\\ \\ / / / _` || '_ \\  / _ \\\n"
                           "  | |___ | (_) || |    \\ V / | (_| || | | ||  __/\n"
                           "   \\____| \\___/ |_|     \\_/   \\__,_||_| |_| \\___|\n"
                           "\n");
    // These values are read back from the variables rather than the constants, so a variable
    // changed with the env commands shows its new value here.
    text += QStringLiteral("  %1 - %2\n")
                .arg(envVariable(QStringLiteral("_PROD_FRIENDLY_NAME")),
                     envVariable(QStringLiteral("_PROD_NAME")));
    text += QStringLiteral("  %1\n").arg(envVariable(QStringLiteral("_PROD_DESCRIPTION")));
    text += QStringLiteral("  Version %1\n").arg(envVariable(QStringLiteral("_BUILD")));
    // The company name comes from companyName() directly, so editing "_COMPANY_NAME" does not
    // change this line.
    text += QStringLiteral("  Copyright (c) %1. All rights reserved.\n").arg(companyName());
    // The closing rule has no line end: the first prompt follows it.
    text += QLatin1Char('\n') + rule;
    output(text);
    printPrompt();
}

void CCv740TelnetConsole::printPrompt()
{
    // The stored path ends with a blank, so it is trimmed. For example, "atm phonebook " gives
    // "[atm phonebook]=>", and the root gives "=>".
    const QString path = groupPath().trimmed();
    if (path.isEmpty())
        output(prompt());
    else
        output(QLatin1Char('[') + path + QLatin1Char(']') + prompt());
}

// Example: a rootPath of "/opt/svc" gives "/opt/svc/filesystem/configuration/user.ini". With no
// service object or no rootPath property, the result is empty.
QString CCv740TelnetConsole::userProfilePath() const
{
    CPropertyObject* s = serviceObject();
    if (!s || !s->hasProperty("rootPath"))
        return QString();
    return s->property("rootPath").toString() + QLatin1String("/filesystem")
           + QLatin1String("/configuration/user.ini");
}

bool CCv740TelnetConsole::loadUserProfile()
{
    // The queued call captures this and its result is discarded, so an off-thread caller always
    // gets true.
    if (!onConsoleThread()) {
        // Lines run on the console's thread only; the caller (the system
        // loop) does not wait for them.
        QMetaObject::invokeMethod(
            this, [this]() { loadUserProfile(); }, Qt::QueuedConnection);
        return true;
    }
    const QString path = userProfilePath();
    // Without a path nothing is loaded or replayed, and this is still reported as success.
    if (path.isEmpty())
        return true;
    return loadUserProfileFrom(path);
}

bool CCv740TelnetConsole::loadUserProfileFrom(const QString& path)
{
    if (!onConsoleThread()) {
        QMetaObject::invokeMethod(
            this, [this, path]() { loadUserProfileFrom(path); }, Qt::QueuedConnection);
        return true;
    }
    QFile file(path);
    // An unopenable or missing file counts as success, and m_profile keeps whatever it held
    // before.
    if (!file.open(QIODevice::ReadOnly))
        return true;

    int error = 0;
    // load reports failure through its return value and a numeric code in error; the profile's own
    // error list is traced line by line.
    if (!m_profile.load(&file, &error)) {
        // The sections read are replayed all the same.
        trace(TraceSource) << "User profile " << path << " is incomplete (error " << error << ")";
        const QStringList errors = m_profile.errors();
        for (const QString& message : errors)
            trace(TraceSource) << message;
    }
    // Replay runs after both a full load and a partial one.
    replayUserSections();
    return true;
}

void CCv740TelnetConsole::replayUserSections()
{
    // Sections run in a fixed order: env.ini, then phone.ini into "atm phonebook", then atm.ini. A
    // missing section is skipped, and the results are ignored.
    runProfileSection(QStringLiteral("env.ini"), QStringLiteral("env"));
    runProfileSection(QStringLiteral("phone.ini"), QStringLiteral("atm phonebook"));
    runProfileSection(QStringLiteral("atm.ini"), QStringLiteral("atm"));
}

bool CCv740TelnetConsole::runProfileSection(const QString& section, const QString& group)
{
    // The topic is looked up before the thread check, so a missing section returns false even
    // off-thread. A found one is queued, and the queued call looks it up again.
    const CTopic* topic = m_profile.topic(section);
    if (!topic)
        return false;
    if (!onConsoleThread()) {
        QMetaObject::invokeMethod(
            this, [this, section, group]() { runProfileSection(section, group); },
            Qt::QueuedConnection);
        return true;
    }
    const QStringList lines = topic->commandLines();
    // Each absolute line that selects a group moves the group path, so it is saved here and put
    // back after the loop. Example: group "atm", line "add vpi=0" runs ":atm add vpi=0". The
    // qualified call runs CCVConsole's line handling and skips any override further down the
    // hierarchy; results of individual lines are ignored.
    const QString saved = groupPath();
    for (const QString& line : lines)
        CCVConsole::execute(QLatin1Char(':') + group + QLatin1Char(' ') + line);
    setGroupPath(saved);
    return true;
}

bool CCv740TelnetConsole::replayAdapterSection(int adapterType, const QString& interfaceName,
                                               const std::function<void()>& beforeLine)
{
    QString section;
    QString group;
    // Maps the adapter type to its profile section and command group; any other type returns false
    // before the profile is read.
    switch (adapterType) {
    case CCvAdapter::Ethernet:
        section = QStringLiteral("eth.ini");
        group = QStringLiteral("eth");
        break;
    case CCvAdapter::PPPoA:
        section = QStringLiteral("pppoa.ini");
        group = QStringLiteral("pppoa");
        break;
    case CCvAdapter::PPPoE:
        section = QStringLiteral("pppoe.ini");
        group = QStringLiteral("pppoe");
        break;
    default:
        return false;
    }

    const CTopic* topic = m_profile.topic(section);
    // A missing section is not a failure: there is simply nothing to replay.
    if (!topic)
        return true;

    const QStringList lines = topic->commandLines();
    const QString saved = groupPath();
    bool ok = true;
    for (const QString& line : lines) {
        // The intf word the command will see: the parser keeps the last one.
        bool haveIntf = false;
        QString intf;
        // The loop does not stop at the first match, so the last intf word on the line wins. A
        // value starting with '$' is replaced by the variable it names: "intf=$WAN" with WAN set
        // to "eth0" compares as "eth0".
        const QList<CTag> list = words(line);
        for (const CTag& word : list) {
            if (word.name() != QLatin1String("intf"))
                continue;
            haveIntf = true;
            intf = word.value();
            if (intf.startsWith(QLatin1Char('$')))
                intf = envVariable(intf.mid(1));
        }
        // Lines without an intf word, or naming another interface, are skipped without running the
        // hook.
        if (!haveIntf || intf != interfaceName)
            continue;
        if (beforeLine)
            beforeLine();
        // The first failing line ends the replay. The group path is still restored below, and the
        // result is false.
        if (CCVConsole::execute(QLatin1Char(':') + group + QLatin1Char(' ') + line) != eConsoleOk) {
            ok = false;
            break;
        }
    }
    setGroupPath(saved);
    return ok;
}

bool CCv740TelnetConsole::loadAdapterProfile(CCvUsb* device, CCvAdapter* adapter)
{
    if (!adapter)
        return false;
    // Off-thread, the replay works on a freshly created adapter with the same type, tag, interface
    // name and hardware id. The shared_ptr keeps that copy alive until the queued lambda runs; if
    // it cannot be created, false is returned at once.
    if (!onConsoleThread()) {
        // Lines run on the console's thread only, and this thread is not
        // made to wait for it. The adapter handed in lives only as long as
        // the caller's call: the replay works on a copy (adapters are
        // snapshots that reach the driver by tag), and a failure is handled
        // there as the system core handles it, by resetting the device.
        std::shared_ptr<CCvAdapter> copy(CCvAdapter::create(
            adapter->adapterType(), adapter->tag(), adapter->interfaceName(), adapter->hardwareId()));
        if (!copy)
            return false;
        // If the device is deleted before the queued call runs, the QPointer turns null. The hook
        // then skips the link check, and no state is set.
        QPointer<CCvUsb> target(device);
        QMetaObject::invokeMethod(
            this,
            [this, target, copy]() {
                // Only a queued replay that fails resets the device; a failure on the console's
                // thread is simply returned to the caller.
                if (!runAdapterProfile(target.data(), copy.get())) {
                    trace(TraceSource) << "load profile failed";
                    if (target)
                        target->setState(NeedRebootState);
                }
            },
            Qt::QueuedConnection);
        return true;
    }
    return runAdapterProfile(device, adapter);
}

// adapter must be non-null; loadAdapterProfile checks this before calling.
bool CCv740TelnetConsole::runAdapterProfile(CCvUsb* device, CCvAdapter* adapter)
{
    return replayAdapterSection(adapter->adapterType(), adapter->interfaceName(), [device, adapter]() {
        // The link check runs only while the device is in ShowTimeState; otherwise matching lines
        // run without it.
        if (!device || device->state() != ShowTimeState)
            return;
        // Starts at 1 so that a linkState call that fails, or leaves state unwritten, never
        // disconnects. Only a zero return together with a reported state of 0 disconnects the
        // link.
        int state = 1;
        if (adapter->linkState(state) == 0 && state == 0)
            adapter->disconnectLink();
    });
}

// The device argument is ignored. A null text or a missing service object writes nothing;
// otherwise the bytes are shown as Latin-1 only when the service's "dbgtrace" property reads
// exactly "enabled".
void CCv740TelnetConsole::slotKDSLEchoString(CCvUsb* device, char* msgString)
{
    Q_UNUSED(device);
    CPropertyObject* s = serviceObject();
    if (!s || !msgString)
        return;
    if (s->property("dbgtrace").toString() == QLatin1String("enabled"))
        output(QString::fromLatin1(msgString));
}
