// testdata_sweep_test.cpp -- every image of the outside test sets played as a level: it loads, or the
// game refuses it with its messages; it never crashes or hangs
#include "support.h"
#include <algorithm>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

// A run that does not end by itself is killed after this long. A machine busy with other work can
// stretch a run of a tenth of a second past it, so a killed run gets one more, longer try: only a
// run that is killed twice has hung.
const int RUN_LIMIT_SECONDS = 5;
const int RETRY_LIMIT_SECONDS = 30;
// Processor time one run may take, which the machine's load hardly changes: a hostile file must be
// refused within it, and a valid one loaded and drawn.
const double RUN_CPU_SECONDS = 1.0;

enum outcome_rule {
    MUST_LOAD,       // exit 0 after drawing a frame
    MUST_BE_REFUSED, // exit 1, the two messages of an image that cannot be loaded ending the output
    LOADS_OR_REFUSED,
};

struct sweep_case {
    const char *name;
    const char *folder;     // under the test data, searched recursively
    const char *extension;  // with the dot
    int corrupt_prefix;     // -1: every file; 0: names not starting with 'x'; 1: names starting with 'x'
    outcome_rule rule;
};

// The PNG conformance suite marks its corrupt files with a leading x.
const sweep_case sweep_cases[] = {
    {"pngsuite_valid", "pngsuite", ".png", 0, MUST_LOAD},
    {"pngsuite_corrupt", "pngsuite", ".png", 1, MUST_BE_REFUSED},
    {"libpng_bad", "libpng-bad", ".png", -1, LOADS_OR_REFUSED},
    {"bmpsuite_good", "bmpsuite/g", ".bmp", -1, MUST_LOAD},
    {"bmpsuite_questionable", "bmpsuite/q", ".bmp", -1, LOADS_OR_REFUSED},
    {"bmpsuite_bad", "bmpsuite/b", ".bmp", -1, LOADS_OR_REFUSED},
    {"bmpsuite_not_windows", "bmpsuite/x", ".bmp", -1, LOADS_OR_REFUSED},
};

std::ostream &operator<<(std::ostream &out, const sweep_case &c)
{
    return out << c.name;
}

std::vector<fs::path> files_of(const sweep_case &c)
{
    std::vector<fs::path> files;
    for (const auto &entry : fs::recursive_directory_iterator(fs::path(TESTDATA_DIR) / c.folder)) {
        std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || entry.path().extension() != c.extension)
            continue;
        if (c.corrupt_prefix >= 0 && (name[0] == 'x') != (c.corrupt_prefix == 1))
            continue;
        files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The width and height a PNG's header declares.
std::string png_size_line(const fs::path &file)
{
    std::string bytes = read_text(file);
    auto be32 = [&](size_t at) {
        return (unsigned)(unsigned char)bytes[at] << 24 | (unsigned)(unsigned char)bytes[at + 1] << 16 |
               (unsigned)(unsigned char)bytes[at + 2] << 8 | (unsigned)(unsigned char)bytes[at + 3];
    };
    return " Map width: " + std::to_string(be32(16)) + " Map height: " + std::to_string(be32(20)) + "\n";
}

// Processor seconds used so far by the children that have ended, theirs included.
double children_cpu_seconds()
{
    rusage usage;
    getrusage(RUSAGE_CHILDREN, &usage);
    return (double)usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

class Sweep : public testing::TestWithParam<sweep_case> {};

TEST_P(Sweep, EveryFileLoadsOrIsRefused)
{
    const sweep_case &c = GetParam();
    if (!fs::is_directory(fs::path(TESTDATA_DIR) / c.folder))
        GTEST_SKIP() << "no test images in " << TESTDATA_DIR << "/" << c.folder;
    std::vector<fs::path> files = files_of(c);
    ASSERT_FALSE(files.empty()) << "no " << c.extension << " files in " << c.folder;

    fs::path game = scratch_game();
    write_list(game, {"t"});
    const std::string refused = "data/levels/t.png does not exist, trying BMP\n"
                                "data/levels/t.bmp does not exist, unable to load level\n";
    int loads = 0, refusals = 0;
    double slowest = 0, most_cpu = 0;
    std::string slowest_file, most_cpu_file;
    auto sweep_start = std::chrono::steady_clock::now();
    for (const fs::path &file : files) {
        fs::remove(game / "data/levels/t.png");
        fs::remove(game / "data/levels/t.bmp");
        fs::copy_file(file, game / "data/levels" / ("t" + std::string(c.extension)));

        auto start = std::chrono::steady_clock::now();
        double cpu_start = children_cpu_seconds();
        run_result run = run_game(game, "1 quit\n", {"1"}, "", RUN_LIMIT_SECONDS);
        if (run.status == 128 + SIGKILL)
            run = run_game(game, "1 quit\n", {"1"}, "", RETRY_LIMIT_SECONDS);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        double cpu = children_cpu_seconds() - cpu_start;
        if (seconds > slowest) {
            slowest = seconds;
            slowest_file = file.filename().string();
        }
        if (cpu > most_cpu) {
            most_cpu = cpu;
            most_cpu_file = file.filename().string();
        }

        bool loaded = run.status == 0 && run.out.find("Map name: t\n") != std::string::npos && run.trace.size() == 1;
        bool cannot_load = run.status == 1 && run.out.ends_with(refused);
        bool too_large = run.status == 1 && run.out.find("pixels, larger than the 320x240 screen") != std::string::npos;
        std::string what = file.lexically_relative(TESTDATA_DIR).string() + ": exit " + std::to_string(run.status) +
                           " after " + std::to_string(seconds) + " s (" + std::to_string(cpu) +
                           " s of processor time), output:\n" + run.out;
        loads += loaded;
        refusals += cannot_load || too_large;
        EXPECT_LT(cpu, RUN_CPU_SECONDS) << what;
        switch (c.rule) {
        case MUST_LOAD:
            EXPECT_TRUE(loaded) << what;
            if (loaded && std::string(c.extension) == ".png") {
                EXPECT_NE(run.out.find(png_size_line(file)), std::string::npos) << what;
            }
            break;
        case MUST_BE_REFUSED:
            EXPECT_TRUE(cannot_load) << what;
            break;
        case LOADS_OR_REFUSED:
            EXPECT_TRUE(loaded || cannot_load || too_large) << what;
            break;
        }
    }
    double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - sweep_start).count();
    std::cout << c.name << ": " << files.size() << " files, " << loads << " loaded, " << refusals << " refused, "
              << total << " s in all; slowest " << slowest_file << " " << slowest << " s, most processor time "
              << most_cpu_file << " " << most_cpu << " s\n";
}

INSTANTIATE_TEST_SUITE_P(Testdata, Sweep, testing::ValuesIn(sweep_cases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
