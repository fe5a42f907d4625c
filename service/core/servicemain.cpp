/*
 * Starts the host service in one of two modes and tears it down in a fixed order. cv740srvMain
 * builds the process-wide core, held in g_core behind g_coreLock, and fills its properties from
 * defaults and then the command line. It then takes the single-instance lock, creates the
 * application object and loads the configuration. With the isService property it hands control to
 * svc::startDispatcher, whose ServiceMain reports each state through UpdateServiceStatus.
 * Otherwise it runs ServiceThread directly, with a signal waiter that calls stopSystemCore.
 * Controls reach the core only through systemCore and stopSystemCore, so once ServiceThread has
 * deleted the core they find null.
 */
#include "service/core/servicemain.h"

#include "platform/ravonlib/ravonlib.h"
#include "platform/service/cinstancelock.h"
#include "platform/service/cnotifyclient.h"
#include "platform/service/cstopsignalwaiter.h"
#include "platform/service/servicecontrol.h"
#include "service/core/cactionservice.h"
#include "service/core/ccv740service.h"
#include "sources/qt/lib/kernel/cvtime.h"
#include "sources/qt/lib/kernel/programvariant.h"
#include "sources/qt/lib/kernel/trace.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include <sys/resource.h>

namespace {

const char* const TraceSource = "main";
// Also names the lock file that tellAnotherInstance reports.
const char* const LockName = "cv740srv";

// The system core, guarded: controls arrive on another thread.
QMutex g_coreLock;
// Owned here from setSystemCore until ServiceThread or the cleanup lambda deletes it; it is read
// and cleared only under g_coreLock.
CCv740Service* g_core = nullptr;

// Deleted by ServiceThread or by the cleanup lambda; each one nulls it, so when both run the
// second delete does nothing.
QCoreApplication* g_app = nullptr;
// Kept in a global because QCoreApplication keeps a reference to the argc it is given, which must
// outlive the object.
int g_argc = 0;

CInstanceLock g_instance;
// The result of g_instance.acquire, taken once before the mode is chosen; anotherInstance and
// tellAnotherInstance read it in both modes.
std::uint32_t g_mutexError = 0;

svc::StatusHandle g_statusHandle = 0;
// Atomic because controls arrive on another thread; a control other than stop or shutdown
// re-reports this state unchanged.
std::atomic<std::uint32_t> g_currentState{0};
// Carries ServiceMain's result back to cv740srvMain after the dispatcher returns; starting at 1
// makes an early return from ServiceMain a failure.
int g_serviceExitCode = 1;

bool anotherInstance()
{
    // A lock that cannot be made or opened counts as a held one, so no instance starts when the
    // lock cannot be checked.
    return g_mutexError == CInstanceLock::AlreadyExists || g_mutexError == CInstanceLock::AccessDenied;
}

// One plain line on standard error, for whoever started the program: why it
// ends or runs without what was asked for. The trace says the rest.
void tell(const std::string& text)
{
    std::fprintf(stderr, "cv740srv: %s\n", text.c_str());
    std::fflush(stderr);
}

void tellAnotherInstance()
{
    // An empty path means there is no private directory for the lock, which selects the second
    // message below.
    const std::string lock = CInstanceLock::lockFilePath(LockName);
    if (g_mutexError == CInstanceLock::AlreadyExists)
        tell("another instance is already running (it holds the lock " + lock + ")");
    else if (lock.empty())
        tell("no private directory for the single-instance lock; ending as if another instance were running");
    else
        tell("the single-instance lock " + lock
             + " cannot be made or opened; ending as if another instance were running");
}

// NOTIFY_SOCKET is set, but the service manager cannot be reached through it.
void tellUnusableNotifySocket()
{
    // When no error text is available, the parentheses are left out of the line.
    const std::string why = svc::lastErrorText();
    tell("-service: cannot use NOTIFY_SOCKET " + CNotifyClient::environmentSocket()
         + (why.empty() ? std::string() : " (" + why + ")"));
}

// The system log's line for a configuration file that did not load.
QString configLoadFailure(const CCv740Service* core)
{
    const CAppConfig& config = core->appConfig();
    QString reason;
    switch (config.status()) {
    case CAppConfig::ParseFailed:
        reason = QStringLiteral("%1, line %2").arg(config.errorMessage(), QString::number(config.errorLine()));
        break;
    case CAppConfig::NoRoot:
        reason = QStringLiteral("no configuration element");
        break;
    default:
        reason = QStringLiteral("it cannot be read");
        break;
    }
    return QStringLiteral("Configuration file %1 not loaded : %2 - running with an empty configuration")
        .arg(core->mainConfigPath(), reason);
}

} // namespace

CCv740Service* systemCore()
{
    QMutexLocker lock(&g_coreLock);
    return g_core;
}

void setSystemCore(CCv740Service* core)
{
    QMutexLocker lock(&g_coreLock);
    g_core = core;
}

void stopSystemCore()
{
    QMutexLocker lock(&g_coreLock);
    // Holding the lock across stop() keeps ServiceThread from deleting the core during the call;
    // with a null core this does nothing, which is what every control after the body sees.
    if (g_core)
        g_core->stop();
}

QString programFilePath(const char* argv0)
{
    // An argv[0] containing a slash is a path, relative or absolute, and is resolved against the
    // current directory. A bare name that was found on PATH would resolve wrongly that way, so the
    // kernel's link to the executable is tried instead.
    if (argv0 && std::strchr(argv0, '/'))
        return QFileInfo(QString::fromLocal8Bit(argv0)).absoluteFilePath();
    const QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    if (!executable.isEmpty())
        return executable;
    // Last resort when the link cannot be read: the name is taken as relative to the current
    // directory.
    return QFileInfo(QString::fromLocal8Bit(argv0 ? argv0 : "cv740srv")).absoluteFilePath();
}

QString defaultConfigFile(const QString& programFile)
{
    const QFileInfo info(programFile);
    // completeBaseName drops only the last suffix: /opt/bin/srv.v2.bin gives
    // /opt/bin/srv.v2.config.
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".config");
}

bool helpRequested(int argc, char** argv)
{
    // The positions are those of parseCommandLine: a value taken by
    // "-output" may itself be "-config", which then takes the next one.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0)
            return true;
        // With "-output -h", the -h is skipped as the value of -output, so no help is requested.
        if (std::strcmp(argv[i], "-output") == 0 && i + 1 < argc)
            ++i;
        if (std::strcmp(argv[i], "-config") == 0 && i + 1 < argc)
            ++i;
    }
    return false;
}

const char* usageText()
{
    return "usage: cv740srv [-service] [-config <file>] [-output <file>]\n"
           "  -service        run under systemd as a Type=notify service; without it the\n"
           "                  program runs in the foreground until SIGTERM or Ctrl-C\n"
           "  -config <file>  the XML configuration file (default: the program's name\n"
           "                  with .config, beside the program)\n"
           "  -output <file>  accepted; the host service writes no trace file (its\n"
           "                  trace goes to standard error)\n"
           "  -h, --help      print this text\n";
}

bool parseCommandLine(CCv740Service* core, int argc, char** argv)
{
    // With no arguments, the defaults that cv740srvMain set stay in place.
    if (argc < 2)
        return true;
    for (int i = 1; i < argc; ++i) {
        trace(TraceSource) << "argumet " << i << " [" << QString::fromLocal8Bit(argv[i]) << "]";
        if (std::strcmp(argv[i], "-service") == 0)
            core->setProperty("isService", true);
        // With "-output -config x.xml", -output takes "-config" as its file, and i then stands on
        // "-config", which takes "x.xml" as the configuration file.
        if (std::strcmp(argv[i], "-output") == 0) {
            // A trailing option without its value rejects the whole line; cv740srvMain then names
            // argv[argc - 1] in its message.
            if (i + 1 >= argc)
                return false;
            core->setProperty("outputFile", QString::fromLocal8Bit(argv[i + 1]));
            ++i;
        }
        // The current argument may be the value just consumed.
        if (std::strcmp(argv[i], "-config") == 0) {
            if (i + 1 >= argc)
                return false;
            core->setProperty("configFile", QString::fromLocal8Bit(argv[i + 1]));
            ++i;
        }
    }
    return true;
}

bool parseCommandLine(int argc, char** argv)
{
    CCv740Service* core = systemCore();
    // Having no core gives the same false as a rejected command line.
    return core && parseCommandLine(core, argc, argv);
}

int ServiceThread(int argc, char** argv)
{
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    CCv740Service* core = systemCore();
    CActionService* action = new CActionService(g_app, core, "manager");
    trace(TraceSource) << "Starting service thread";
    // invoke runs the configuration step whose result is read next; execute and the event loop
    // follow only when that result is 0.
    action->invoke();

    // Stays 1 when the file tree cannot be made, which is the exit code for that case.
    int exitCode = 1;
    if (action->configureResult() != 0) {
        // Nothing may run from wherever the process happens to stand.
        trace(TraceSource) << "Start-up stopped: the file tree "
                           << (core ? core->fileSystemRoot() : QString()) << " cannot be made.";
    } else {
        action->execute();
        trace(TraceSource) << "Service thread started";
        trace(TraceSource) << "Starting message app";
        exitCode = g_app->exec();
    }

    // The system loop ends before anything it uses goes away.
    stopSystemCore();
    action->wait();

    {
        // Cleared under the lock, so a control arriving from now on finds null through systemCore
        // and is ignored instead of reaching a deleted core.
        QMutexLocker lock(&g_coreLock);
        delete g_core;
        g_core = nullptr;
    }
    delete g_app;
    g_app = nullptr;
    trace(TraceSource) << "Message app ended";
    trace(TraceSource) << "Application ended with exit code " << exitCode;
    delete action;
    return exitCode;
}

bool UpdateServiceStatus(std::uint32_t state, std::uint32_t win32ExitCode,
                         std::uint32_t specificExitCode, std::uint32_t checkpoint,
                         std::uint32_t waitHint)
{
    trace(TraceSource) << "UpdateServiceStatus : current state = " << state;
    svc::Status status;
    status.serviceType = svc::ServiceWin32OwnProcess;
    status.currentState = state;
    // No control is accepted while start is pending; every other state accepts stop and shutdown.
    status.controlsAccepted = state == svc::StartPending ? 0u : (svc::AcceptStop | svc::AcceptShutdown);
    // A nonzero specific code replaces the generic code with ErrorServiceSpecificError: Stopped
    // with result 1 reports that error with specific code 1.
    status.win32ExitCode = specificExitCode != 0 ? std::uint32_t(svc::ErrorServiceSpecificError)
                                                 : win32ExitCode;
    status.serviceSpecificExitCode = specificExitCode;
    status.checkPoint = checkpoint;
    status.waitHint = waitHint;
    // A failed report also stops the core, so the body ends instead of running unreported.
    if (!svc::setStatus(g_statusHandle, status)) {
        // Said once: the service ends with the first report that fails.
        static std::atomic<bool> told{false};
        if (!told.exchange(true))
            tellUnusableNotifySocket();
        stopSystemCore();
        return false;
    }
    return true;
}

void ServiceCtrlHandler(std::uint32_t control)
{
    if (!systemCore()) {
        // The body has ended and the core is gone.
        trace(TraceSource) << "Control " << control << " ignored: the service has stopped.";
        return;
    }
    switch (control) {
    case svc::ControlStop:
    case svc::ControlShutdown:
        // Set before the report, so a later control of another kind re-reports StopPending.
        g_currentState = svc::StopPending;
        UpdateServiceStatus(svc::StopPending, 0, 0, 1, 3000);
        stopSystemCore();
        break;
    default:
        UpdateServiceStatus(g_currentState.load(), 0, 0, 0, 0);
        break;
    }
}

void ServiceMain(int argc, char** argv)
{
    g_serviceExitCode = 1;
    // A zero handle means registration failed: nothing is reported and the exit code stays 1.
    g_statusHandle = svc::registerHandler("Cv740 Management", ServiceCtrlHandler);
    if (!g_statusHandle)
        return;
    if (!UpdateServiceStatus(svc::StartPending, 0, 0, 1, 3000))
        return;
    // The lock was taken before the dispatcher started. The refusal is reported as Stopped with
    // the AlreadyExists code, which also becomes the process exit code.
    if (anotherInstance()) {
        tellAnotherInstance();
        UpdateServiceStatus(svc::Stopped, svc::ErrorServiceSpecificError, CInstanceLock::AlreadyExists, 0, 0);
        g_serviceExitCode = CInstanceLock::AlreadyExists;
        return;
    }
    // Set before the report, so a control arriving in between sees Running.
    g_currentState = svc::Running;
    if (!UpdateServiceStatus(svc::Running, 0, 0, 0, 0))
        return;

    const int result = ServiceThread(argc, argv);
    g_serviceExitCode = result;

    // StopPending is reported first, then after 3 s Stopped carries the body's exit code as the
    // specific code, and 1 s more passes before returning to the dispatcher.
    UpdateServiceStatus(svc::StopPending, 0, 0, 1, 3000);
    cvtime::sleepMs(3000);
    UpdateServiceStatus(svc::Stopped, 0, std::uint32_t(result), 0, 0);
    cvtime::sleepMs(1000);
}

int cv740srvMain(int argc, char** argv)
{
    // Help is no error and starts nothing: no lock, no file tree, no driver.
    if (helpRequested(argc, argv)) {
        std::fputs(usageText(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    setProgramVariant(ProgramVariant::HostService);
    // Before any thread exists: every thread inherits the blocked stop
    // signals, which the signal-waiting thread then takes.
    CStopSignalWaiter::blockStopSignals();

    // Made before the command line is read, because parseCommandLine writes into its properties.
    CCv740Service* core = new CCv740Service;
    setSystemCore(core);
    // With argc 0, argv[0] is not read and the executable's link is used instead.
    const QString program = programFilePath(argc > 0 ? argv[0] : nullptr);
    core->setProperty("rootPath", QFileInfo(program).absolutePath());
    // Stored as 0, which toBool reads as false until "-service" sets true.
    core->setProperty("isService", 0);
    core->setProperty("outputFile", QString());
    core->setProperty("configFile", defaultConfigFile(program));
    core->setObjectName(QCoreApplication::translate("QApplication", "Corvane Management."));

    // A higher priority needs privileges; without them the default stays.
    if (::setpriority(PRIO_PROCESS, 0, -10) != 0)
        trace(TraceSource) << "Process priority not raised.";

    // Taken in both modes before the command line is checked and held until the program exits;
    // each mode tests the result later.
    g_mutexError = g_instance.acquire(LockName);

    if (!parseCommandLine(core, argc, argv)) {
        // Only an option that ends the command line lacks its value.
        tell(std::string("option ") + argv[argc - 1] + " needs a file name (cv740srv -h shows the options)");
        setSystemCore(nullptr);
        delete core;
        return 1;
    }
    // Made absolute before anything changes the working directory.
    const QString configFile = core->property("configFile").toString();
    if (!configFile.isEmpty())
        core->setProperty("configFile", QFileInfo(configFile).absoluteFilePath());

    USB_Initialize();

    g_argc = argc;
    g_app = new QCoreApplication(g_argc, argv);

    const QString outputFile = core->property("outputFile").toString();
    if (!outputFile.isEmpty()) {
        setTraceFileName(outputFile);
        enableTraceFile(3);
    }

    // A failed load does not end the program: the core runs with an empty configuration.
    if (!core->openConfiguration(core->property("configFile").toString())) {
        trace(TraceSource) << "Failed to load/parse configuration: " << core->appConfig().errorMessage()
                           << ", line " << core->appConfig().errorLine();
        // The system log starts later, with the system loop: the line waits
        // for it there.
        core->syslogStartup(configLoadFailure(core));
    }

    // After ServiceThread both pointers are already null, so these deletes do nothing; on the
    // earlier exit paths the lambda frees what cv740srvMain made.
    auto cleanup = [] {
        delete g_app;
        g_app = nullptr;
        QMutexLocker lock(&g_coreLock);
        delete g_core;
        g_core = nullptr;
    };

    if (core->property("isService").toBool()) {
        trace(TraceSource) << "Starting as service";
        // The null entry ends the table.
        const svc::TableEntry table[] = {{"Cv740srv", ServiceMain}, {nullptr, nullptr}};
        int result;
        if (!svc::startDispatcher(table, argc, argv)) {
            const std::uint32_t error = svc::lastError();
            trace(TraceSource) << "Failed to start service, error code = " << error;
            // Only the no-service-manager error gets a line on standard error; any other error
            // goes only to the trace.
            if (error == svc::ErrorFailedServiceControllerConnect) {
                if (CNotifyClient::environmentSocket().empty())
                    tell("-service: not started by systemd (no usable NOTIFY_SOCKET); run cv740srv without "
                         "-service to run it in the foreground");
                else
                    tellUnusableNotifySocket();
            }
            result = 1;
        } else {
            // On success the result is whatever ServiceMain left in g_serviceExitCode.
            result = g_serviceExitCode;
        }
        cleanup();
        g_instance.release();
        return result;
    }

    trace(TraceSource) << "Starting as application";
    // A second instance is refused before the waiter or the body starts, with AlreadyExists as the
    // exit code.
    if (anotherInstance()) {
        tellAnotherInstance();
        cleanup();
        return CInstanceLock::AlreadyExists;
    }
    CStopSignalWaiter waiter;
    // Runs on the waiter's thread, which takes the stop signals blocked at start and only asks the
    // core to stop.
    waiter.start([](int signalNumber) {
        trace(TraceSource) << "Stop requested (signal " << signalNumber << ")";
        stopSystemCore();
    });
    const int result = ServiceThread(argc, argv);
    // Stopped before the lock is released and the core deleted.
    waiter.stop();
    g_instance.release();
    cleanup();
    return result;
}
