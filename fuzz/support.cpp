// support.cpp -- the scratch game folder of the fuzz targets, their screen, and fatal ends as exceptions
#include "support.h"
#include "shell.h"
#include "input.h"
#include <SDL.h>
#include <SDL_ttf.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

// Gives a fuzz process its own working directory and turns fatal ends into exceptions.
// enter_scratch_game does this once, a non-empty scratch marking it done, and open_screen builds
// on it with a screen and font. Relative paths given to the file helpers then land in that folder.
// A failed require aborts, which skips exit handlers, so the folder stays on disk.
static fs::path scratch;

void enter_scratch_game()
{
    if (!scratch.empty())
        return;
    std::string pattern = (fs::temp_directory_path() / "tilerun-fuzz-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real folder name only after this
    // call.
    if (!mkdtemp(pattern.data()))
        abort();
    scratch = pattern;
    for (const char *dir : {"data/levels", "data/user", "data/font"})
        fs::create_directories(scratch / dir);
    fs::current_path(scratch);
    // Steps out to the parent before deleting the folder, and takes error codes because an
    // exception leaving an exit handler would terminate the process.
    atexit([] {
        std::error_code ignored;
        fs::current_path(scratch.parent_path(), ignored);
        fs::remove_all(scratch, ignored);
    });
    if (!freopen("/dev/null", "w", stdout))
        abort();
    // The throw unwinds to the catch in survives().
    fatal_hook = [] { throw fatal_end(); };
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("TILERUN_FAST", "1", 1); // no frame waits
    for (const char *name : {"TILERUN_INPUT", "TILERUN_RECORD", "TILERUN_TRACE", "TILERUN_STEP"})
        unsetenv(name);
    input_setup();
}

void open_screen()
{
    enter_scratch_game();
    fs::copy_file(FONT_TTF, "data/font/font.ttf", fs::copy_options::overwrite_existing);
    if (SDL_Init(SDL_INIT_VIDEO) != 0 || TTF_Init() != 0)
        abort();
    SetScreen(SDL_SetVideoMode(320, 240, 16, 0));
    if (!screen)
        abort();
    LoadFont(12);
}

void write_file(const char *path, const uint8_t *bytes, size_t size)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc).write((const char *)bytes, (std::streamsize)size);
}

void write_file(const char *path, const std::string &text)
{
    write_file(path, (const uint8_t *)text.data(), text.size());
}

std::string read_file(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void require(bool holds, const char *what)
{
    if (holds)
        return;
    // Goes to stderr because enter_scratch_game sends stdout to /dev/null.
    fprintf(stderr, "property broken: %s\n", what);
    abort();
}
