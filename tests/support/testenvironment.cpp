// Linked into every test program by cv_add_test (cmake/CvTest.cmake): before
// main, each variable of the environment ctest gives the test that is not set
// already gets that value, so a test program started directly from a shell
// runs as it does under ctest. The test's private homes then lie in a fresh
// temporary directory, removed when the program ends; a settings store, a
// registry hive or an autostart entry of the user is never touched.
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
// exits must not take it from its parent.
void removeHome()
{
    if (g_home[0] && ::getpid() == g_owner)
        ::nftw(g_home, removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

bool makeHome()
{
    if (g_home[0])
        return true;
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

// Before every other constructor of the program: nothing may read these
// variables before they are set.
__attribute__((constructor(101))) void setTestEnvironment()
{
    for (const char* const* entry = cvTestEnvironment; *entry; ++entry) {
        const char* equals = std::strchr(*entry, '=');
        if (!equals)
            continue;
        const std::string name(*entry, std::size_t(equals - *entry));
        if (std::getenv(name.c_str()))
            continue;
        std::string value(equals + 1);
        for (std::size_t at; (at = value.find(HomeMarker)) != std::string::npos;) {
            if (!makeHome())
                std::exit(1);
            value.replace(at, std::strlen(HomeMarker), g_home);
        }
        ::setenv(name.c_str(), value.c_str(), 0);
    }
}

} // namespace
