#pragma once

#include <QString>

#include <cstdint>

class CCv740Service;

// The start-up of the host service cv740srv and its service frame.
//
// main -> cv740srvMain: builds the system core, reads the command line
// ("-service", "-config <file>", "-output <file>"), takes the single-instance
// lock, initialises the driver library, creates the application object and
// loads the configuration; then runs the body (ServiceThread) directly, or
// under the service manager (ServiceMain) with "-service".
//
// Threads: the Qt event loop runs on the main thread in both modes; the stop
// control (SIGTERM, SIGINT) arrives on a signal-waiting thread and only sets
// the system core's stop flag. No control is acted on once the body has
// ended. The action thread is joined before the system core and the
// application object are deleted.
//
// Exit codes: 0 after a normal stop; 1 when the command line is rejected, the
// dispatcher cannot start (no service manager) or the file tree cannot be
// made; 183 when another instance runs; 0 at once for "-h" or "--help".
// A refusal (an option without its value, another instance, "-service"
// without systemd) also says why in one line "cv740srv: ..." on standard
// error.

int cv740srvMain(int argc, char** argv);

// Whether "-h" or "--help" stands where an option may stand (not as the
// value of "-output" or "-config"): the program then prints its usage on
// standard output and ends with 0 before anything starts.
bool helpRequested(int argc, char** argv);
// The usage text of the command line.
const char* usageText();

// Reads the options into the core's properties; false when "-output" or
// "-config" has no value.
bool parseCommandLine(CCv740Service* core, int argc, char** argv);
bool parseCommandLine(int argc, char** argv);

// The body shared by both modes; the event loop's exit code.
int ServiceThread(int argc, char** argv);
void ServiceMain(int argc, char** argv);
void ServiceCtrlHandler(std::uint32_t control);
bool UpdateServiceStatus(std::uint32_t state, std::uint32_t win32ExitCode,
                         std::uint32_t specificExitCode, std::uint32_t checkpoint,
                         std::uint32_t waitHint);

// The program file, absolute: argv[0] when it names a path, else the running
// executable.
QString programFilePath(const char* argv0);
// The default configuration file: <program directory>/<program name>.config.
QString defaultConfigFile(const QString& programFile);

// The process-wide system core while it exists (tests may set their own).
CCv740Service* systemCore();
void setSystemCore(CCv740Service* core);
// Sets the process-wide core's stop flag when the core still exists.
void stopSystemCore();
