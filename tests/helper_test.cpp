// helper_test.cpp -- the game that plays loads no network or archive library: the board client and the
// pack files are in tilerun-net, which the game starts in place of itself for their commands
#include "support.h"
#include <cstdio>
#include <gtest/gtest.h>
#include <set>
#include <sys/wait.h>

namespace {

// A command's standard output, and whether it ran and ended with status 0.
std::string output_of(const std::string &command, bool *ok)
{
    std::string text;
    FILE *pipe = popen(command.c_str(), "r");
    char buffer[4096];
    size_t n;
    while (pipe && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, n);
    int status = pipe ? pclose(pipe) : -1;
    *ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return text;
}

// The libraries a program names in its dynamic section, as "libcurl" for "libcurl.so.4".
std::set<std::string> needed_libraries(const fs::path &program)
{
    bool ok;
    std::string text = output_of("readelf -d '" + program.string() + "'", &ok);
    EXPECT_TRUE(ok) << program;
    std::set<std::string> names;
    const std::string mark = "Shared library: [";
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
        size_t start = at + mark.size(), dot = text.find(".so", start);
        names.insert(text.substr(start, dot - start));
    }
    return names;
}

// The whole set the loader maps for a program on this machine, as ldd lists it.
std::string loaded_libraries(const fs::path &program)
{
    bool ok;
    std::string text = output_of("ldd '" + program.string() + "'", &ok);
    EXPECT_TRUE(ok) << text;
    return text;
}

TEST(Helper, OnlyTheHelperLinksTheNetworkAndArchiveLibraries)
{
    struct {
        const char *program, *library;
        bool linked;
    } cases[] = {
        {"tilerun", "libcurl", false},     {"tilerun", "libarchive", false},
        {"tilerun-net", "libcurl", true},  {"tilerun-net", "libarchive", true},
        {"tilerun", "libSDL-1.2", true}, // the reading itself finds what play does link
    };
    for (const auto &c : cases) {
        fs::path program = staged_game() / c.program;
        EXPECT_EQ(needed_libraries(program).count(c.library), c.linked ? 1u : 0u) << c.program << " " << c.library;
        // Nor through another library: what the loader maps, where this machine can run the program.
        if (!PROGRAM_RUNNER[0] && !c.linked) {
            EXPECT_EQ(loaded_libraries(program).find(std::string(c.library) + "."), std::string::npos)
                << c.program << " " << c.library;
        }
    }
}

// The game's commands reach the helper from a player's folder, where the game is a link to the
// program beside its helper; a copy of the game away from it says so and fails, without playing.
TEST(Helper, TheGameFindsItsHelperBesideItsProgram)
{
    if (PROGRAM_RUNNER[0])
        GTEST_SKIP() << "the emulator is the process here, not the game's program";
    struct {
        const char *name;
        bool link;
        int status;
        const char *said;
    } cases[] = {
        {"link", true, 1, "none.zip: cannot be read"},
        {"copy", false, 127, "tilerun-net cannot be started"},
    };
    for (const auto &c : cases) {
        fs::path game = scratch_game();
        if (c.link)
            fs::create_symlink(staged_game() / "tilerun", game / "tilerun");
        else
            fs::copy_file(staged_game() / "tilerun", game / "tilerun");
        std::string command = "cd '" + game.string() + "' && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "
                              "timeout -s KILL 30 ./tilerun --add-pack none.zip > out.txt 2>&1";
        int status = std::system(command.c_str());
        std::string out = read_text(game / "out.txt");
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << c.name << ": " << out;
        EXPECT_NE(out.find(c.said), std::string::npos) << c.name << ": " << out;
    }
}

} // namespace
