// The replay driver of a fuzz target in builds without libFuzzer: runs
// LLVMFuzzerTestOneInput once over every regular file below the folders (or
// files) named on the command line (the target's own corpus folder when none
// is named), in name order, so the test build replays each target's seeds
// and past crash inputs. A crash, a sanitizer report or a
// hang fails the test that runs it; an empty corpus fails it too.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

void collect(const std::filesystem::path& path, std::vector<std::filesystem::path>* files)
{
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error)) {
        files->push_back(path);
        return;
    }
    for (std::filesystem::recursive_directory_iterator it(path, error), end; !error && it != end;
         it.increment(error)) {
        if (it->is_regular_file(error))
            files->push_back(it->path());
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::filesystem::path> files;
    // Absolute names: a target may change the working folder (the host
    // service works in its file tree).
    for (int i = 1; i < argc; ++i)
        collect(std::filesystem::absolute(argv[i]), &files);
#ifdef CV_FUZZ_DEFAULT_CORPUS
    // Without arguments: the target's own seeds and past crash inputs.
    if (argc < 2)
        collect(CV_FUZZ_DEFAULT_CORPUS, &files);
#endif
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::fprintf(stderr, "fuzz replay: no input below the given folders\n");
        return 1;
    }
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    for (const std::filesystem::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in.is_open()) {
            std::fprintf(stderr, "fuzz replay: cannot open %s\n", file.c_str());
            return 1;
        }
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) {
            std::fprintf(stderr, "fuzz replay: cannot read %s\n", file.c_str());
            return 1;
        }
        std::fprintf(stderr, "fuzz replay: %s (%zu bytes)\n", file.c_str(), bytes.size());
        // A copy of exactly the input's size, so a read past its end shows.
        std::vector<std::uint8_t> input(bytes.begin(), bytes.end());
        std::uint8_t* data = input.empty() ? nullptr : input.data();
        LLVMFuzzerTestOneInput(data, input.size());
    }
    std::fprintf(stderr, "fuzz replay: %zu inputs, no failure\n", files.size());
    return 0;
}
