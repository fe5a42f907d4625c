// Linked into every test program by cv_add_test (cmake/CvTest.cmake). Before
// main, whether ctest or a shell started the program:
// - every variable whose value names the private directory (the homes: HOME,
//   the XDG homes and configuration folders, the registry's machine hive) is
//   set to a fresh temporary directory of the program's own, whatever the
//   caller had set, and that directory is removed when the program ends; a
//   settings store, a registry hive or an autostart entry of the user is
//   never touched;
// - every other variable (offscreen widgets, time scale...) gets its value
//   only where the caller has not set it;
// - variables that would lead a test to the user's running programs (the
//   simulated modem's control socket and scenario, systemd's notification
//   socket) are removed; a test that needs one sets its own.
// A test program started by a test program (a peer of itself) shares the
// private directory of the one that started it.
//
// cvTestEnvironment (a generated source of cv_add_test) lists "NAME=value"
// entries; "@CV_TEST_HOME@" in a value stands for the private directory.

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

extern const char* const cvTestEnvironment[];

// The sanitizer build reports no leaks, as under ctest: this program reads
// its options before any constructor runs, so they are given here too (an
// ASAN_OPTIONS of the caller still wins); the programs it starts inherit the
// variable set below.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options()
{
    return "detect_leaks=0";
}

namespace {

const char* const HomeMarker = "@CV_TEST_HOME@";
// Names the private directory for the test programs this one starts.
const char* const HomeVariable = "CV_TEST_PRIVATE_HOME";

// Plain data, set before any constructor of this program runs (a std::string
// here would be constructed, and emptied, after setTestEnvironment).
char g_home[PATH_MAX];
pid_t g_owner = 0;

int removeEntry(const char* path, const struct stat*, int, struct FTW*)
{
    ::remove(path);
    return 0;
}

// Only the process that made the directory removes it: a forked child that
// exits must not take it from its parent, a peer not from the program that
// started it.
void removeHome()
{
    if (g_home[0] && ::getpid() == g_owner)
        ::nftw(g_home, removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

bool makeHome()
{
    const char* tmp = std::getenv("TMPDIR");
    const int n = std::snprintf(g_home, sizeof g_home, "%s/%s-XXXXXX", tmp && *tmp ? tmp : "/tmp",
                                program_invocation_short_name);
    if (n <= 0 || std::size_t(n) >= sizeof g_home || !::mkdtemp(g_home)) {
        std::fprintf(stderr, "test environment: cannot make a private directory in %s: %s\n",
                     tmp && *tmp ? tmp : "/tmp", std::strerror(errno));
        g_home[0] = '\0';
        return false;
    }
    g_owner = ::getpid();
    std::atexit(removeHome);
    return true;
}

bool namesHome(const char* entry)
{
    return std::strstr(entry, HomeMarker) != nullptr;
}

std::string nameOf(const char* entry)
{
    const char* equals = std::strchr(entry, '=');
    return equals ? std::string(entry, std::size_t(equals - entry)) : std::string();
}

// The value of an entry with the private directory home.
std::string valueOf(const char* entry, const char* home)
{
    std::string value(std::strchr(entry, '=') + 1);
    for (std::size_t at; (at = value.find(HomeMarker)) != std::string::npos;)
        value.replace(at, std::strlen(HomeMarker), home);
    return value;
}

// The environment is that of a test program that made its private directory
// already (this program is its peer): the directory is there and every home
// variable names it as that program set it.
bool inheritedHome()
{
    const char* home = std::getenv(HomeVariable);
    struct stat st;
    if (!home || home[0] != '/' || std::strlen(home) >= sizeof g_home || ::lstat(home, &st) != 0
        || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    for (const char* const* entry = cvTestEnvironment; *entry; ++entry) {
        if (!namesHome(*entry) || nameOf(*entry).empty())
            continue;
        const char* value = std::getenv(nameOf(*entry).c_str());
        if (!value || valueOf(*entry, home) != value)
            return false;
    }
    std::strcpy(g_home, home);
    return true;
}

// The home directory and the runtime directory exist, the latter private as
// the XDG rules ask; the others are made by whoever writes there.
void makeDirectory(const std::string& name, const std::string& value)
{
    if ((name == "HOME" || name == "XDG_RUNTIME_DIR") && ::mkdir(value.c_str(), 0700) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "test environment: cannot make %s: %s\n", value.c_str(), std::strerror(errno));
        std::exit(1);
    }
}

const char* const OutsideVariables[] = {"RAVONLIB_CONTROL", "RAVONLIB_SCENARIO", "NOTIFY_SOCKET"};

// Before every other constructor of the program: nothing may read these
// variables before they are set.
__attribute__((constructor(101))) void setTestEnvironment()
{
    for (const char* name : OutsideVariables)
        ::unsetenv(name);
    bool homes = false;
    for (const char* const* entry = cvTestEnvironment; *entry; ++entry)
        homes = homes || (namesHome(*entry) && !nameOf(*entry).empty());
    if (homes && !inheritedHome()) {
        if (!makeHome())
            std::exit(1);
        ::setenv(HomeVariable, g_home, 1);
        for (const char* const* entry = cvTestEnvironment; *entry; ++entry) {
            const std::string name = nameOf(*entry);
            if (name.empty() || !namesHome(*entry))
                continue;
            const std::string value = valueOf(*entry, g_home);
            ::setenv(name.c_str(), value.c_str(), 1);
            makeDirectory(name, value);
        }
    }
    for (const char* const* entry = cvTestEnvironment; *entry; ++entry) {
        const std::string name = nameOf(*entry);
        if (!name.empty() && !namesHome(*entry))
            ::setenv(name.c_str(), std::strchr(*entry, '=') + 1, 0);
    }
}

} // namespace
