// support.cpp -- shared test helpers: grids in every pixel format, game folders, headless runs
#include "support.h"
#include "imagefile.h"
#include "kinds.h"
#include "level.h"
#include "shell.h"
#include <SDL_ttf.h>
#include <gtest/gtest.h>
#include <png.h>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// In-process tests draw on a real 320x240x16 screen from SDL's dummy video driver.
struct sdl_environment : testing::Environment {
    void SetUp() override
    {
        // SDL picks its drivers while it starts, so both variables have to be set before SDL_Init;
        // the 1 replaces whatever the caller's environment held.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER), 0);
        ASSERT_EQ(TTF_Init(), 0);
        SetScreen(SDL_SetVideoMode(SCREEN_W, SCREEN_H, 16, 0));
        ASSERT_NE(screen, nullptr);
    }
};
// The initialiser runs before main, which registers the environment ahead of the first test.
// GoogleTest takes ownership and deletes it, so nothing here may.
[[maybe_unused]] testing::Environment *const sdl = testing::AddGlobalTestEnvironment(new sdl_environment);

// Null means that no kind has the symbol, which grid_surface turns into a grey pixel.
const tile_kind *kind_of_symbol(char symbol)
{
    for (const tile_kind &kind : kinds)
        if (kind.symbol == symbol)
            return &kind;
    return nullptr;
}

int scratch_counter;

} // namespace

// The first row sets the width for all, so no later row may be shorter. The caller owns the
// surface returned.
SDL_Surface *grid_surface(const std::vector<std::string> &rows, int bits)
{
    int h = (int)rows.size(), w = h ? (int)rows[0].size() : 0;
    Uint32 rmask = 0, gmask = 0, bmask = 0, amask = 0;
    if (bits == 16) {
        // Five bits of red, six of green and five of blue; with no mask set, the 8-bit case goes
        // by its palette alone.
        rmask = 0xf800, gmask = 0x07e0, bmask = 0x001f;
    } else if (bits == 24) {
        rmask = 0xff0000, gmask = 0x00ff00, bmask = 0x0000ff;
    } else if (bits == 32) {
        rmask = 0x00ff0000, gmask = 0x0000ff00, bmask = 0x000000ff, amask = 0xff000000;
    }
    SDL_Surface *surface = SDL_CreateRGBSurface(0, w, h, bits, rmask, gmask, bmask, amask);
    // Each kind's colour sits at the kind's own index, with grey after the last. The palette must
    // be filled before the loop below maps colours through surface->format.
    if (bits == 8) {
        SDL_Color colours[KIND_COUNT + 1];
        for (int i = 0; i < KIND_COUNT; i++)
            colours[i] = {kinds[i].r, kinds[i].g, kinds[i].b, 0};
        colours[KIND_COUNT] = {128, 128, 128, 0}; // grey: of no kind
        SDL_SetPalette(surface, SDL_LOGPAL, colours, 0, KIND_COUNT + 1);
        // SDL allocates 256 entries for an 8-bit surface. Cutting the count to those in use also
        // keeps the PLTE chunk that save_png writes down to them.
        surface->format->palette->ncolors = KIND_COUNT + 1;
    }
    for (int r = 0; r < h; r++) {
        for (int c = 0; c < w; c++) {
            const tile_kind *kind = kind_of_symbol(rows[r][c]);
            Uint32 value = kind ? map_key_colour(surface->format, kind->r, kind->g, kind->b)
                                : map_key_colour(surface->format, 128, 128, 128);
            set_pixel(surface, c, r, value);
        }
    }
    return surface;
}

void drop_grid()
{
    if (data.map)
        SDL_FreeSurface(data.map);
    // A second call then finds null and frees nothing.
    data.map = nullptr;
}

void use_grid(const std::vector<std::string> &rows, int bits)
{
    // This has to come first: drop_grid frees whatever data.map points at, so after
    // set_level_image it would free the new level.
    drop_grid();
    set_level_image(grid_surface(rows, bits));
}

std::vector<std::string> walk_to_grid(int column)
{
    // The column must be 0 to 19. With 5, the pickup is in row 13, just above the floor in row 14,
    // and covers pixels 80 to 95 across and 208 to 223 down.
    std::vector<std::string> g(15, std::string(20, '.'));
    g[13][(size_t)column] = 'o';
    g[14] = std::string(20, '#');
    return g;
}

namespace {

pid_t scratch_owner; // the test process whose scratch folders these are: a death test's child is not it

// A test that passed leaves no scratch folder behind: thousands of runs would fill the disk. A failed
// one keeps them, to be looked at.
void remove_scratch_dirs()
{
    // A forked child inherits the exit handler and would delete its parent's folders without the
    // process check. Passed() speaks for the whole test program, so one failed test keeps the
    // folders of all.
    if (getpid() != scratch_owner || !testing::UnitTest::GetInstance()->Passed())
        return;
    // With an error code remove_all reports a failure instead of throwing; an exception leaving an
    // exit handler would terminate the process.
    std::error_code ignored;
    // The names are rebuilt from the process id and the counter, so they must stay in step with
    // those scratch_dir makes.
    for (int i = 0; i < scratch_counter; i++)
        fs::remove_all(fs::temp_directory_path() /
                           ("tilerun-test-" + std::to_string(scratch_owner) + "-" + std::to_string(i)),
                       ignored);
}

} // namespace

fs::path scratch_dir()
{
    // True on a process's first call, since no test process has id 0, and again in a forked child
    // that asks for a folder of its own.
    if (scratch_owner != getpid()) {
        scratch_owner = getpid();
        atexit(remove_scratch_dirs);
    }
    // Null while no test is running, as during an environment's set-up.
    const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "global";
    // Names of parameterised tests contain slashes, which would make nested folders:
    // "Testdata/Sweep" becomes "Testdata_Sweep".
    for (char &ch : name)
        if (ch == '/')
            ch = '_';
    fs::path dir = fs::temp_directory_path() /
                   ("tilerun-test-" + std::to_string(getpid()) + "-" + std::to_string(scratch_counter++)) / name;
    // Process ids are reused, so an earlier run may have left a folder of this name with files in
    // it.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

fs::path staged_game()
{
    return GAME_DIR;
}

fs::path scratch_game()
{
    // Only the font is copied; data/music starts empty. A test may delete or change anything here
    // without touching the staged game.
    fs::path game = scratch_dir();
    fs::create_directories(game / "data/levels");
    fs::create_directories(game / "data/user");
    fs::create_directories(game / "data/font");
    fs::create_directories(game / "data/music");
    fs::copy_file(staged_game() / "data/font/font.ttf", game / "data/font/font.ttf");
    return game;
}

void write_text(const fs::path &path, const std::string &text)
{
    // The temporary stream is closed at the end of the statement, so a program started next reads
    // the whole text.
    std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as empty text; run_program relies on this when a run leaves
// no trace.
std::string read_text(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<Uint16> screen_pixels()
{
    std::vector<Uint16> pixels;
    for (int y = 0; y < screen->h; y++) {
        // The pitch counts bytes and may include padding after the last pixel, so the row is found
        // in bytes before the cast.
        const Uint16 *row = (const Uint16 *)((const Uint8 *)screen->pixels + y * screen->pitch);
        pixels.insert(pixels.end(), row, row + screen->w);
    }
    return pixels;
}

std::vector<Uint32> screen_area(int x, int y, int w, int h)
{
    std::vector<Uint32> out;
    for (int j = y; j < y + h; j++)
        for (int i = x; i < x + w; i++)
            out.push_back(get_pixel(screen, i, j));
    return out;
}

int grey_pixels(const fs::path &shot, int grey, SDL_Rect area)
{
    SDL_Surface *image = SDL_LoadBMP(shot.c_str());
    // ASSERT_NE works only in a function returning void, hence the expectation followed by a
    // return.
    EXPECT_NE(image, nullptr) << shot;
    if (!image)
        return -1;
    int count = 0;
    for (int y = area.y; y < area.y + area.h; y++) {
        for (int x = area.x; x < area.x + area.w; x++) {
            Uint8 r, g, b;
            SDL_GetRGB(get_pixel(image, x, y), image->format, &r, &g, &b);
            // A five-bit channel loses its low three bits, a shift of up to 7: 135 is stored as
            // 128. The tolerance of 8 covers that.
            count += abs(r - grey) <= 8 && abs(g - grey) <= 8 && abs(b - grey) <= 8;
        }
    }
    SDL_FreeSurface(image);
    return count;
}

// A line end at the end of the text adds no empty line: "a\nb\n" gives two lines. Blank lines in
// between are kept.
std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

void save_bmp(SDL_Surface *surface, const fs::path &path)
{
    ASSERT_EQ(SDL_SaveBMP(surface, path.c_str()), 0);
}

void save_png(SDL_Surface *surface, const fs::path &path)
{
    FILE *file = fopen(path.c_str(), "wb");
    // A failed assertion leaves only this helper; the calling test goes on.
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    const SDL_PixelFormat *f = surface->format;
    int w = surface->w, h = surface->h;
    std::vector<png_byte> row;
    // A paletted surface keeps its indices and palette as they are, so the file holds the same key
    // colours in the same order.
    if (f->palette) {
        std::vector<png_color> plte;
        for (int i = 0; i < f->palette->ncolors; i++)
            plte.push_back({f->palette->colors[i].r, f->palette->colors[i].g, f->palette->colors[i].b});
        png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_set_PLTE(png, info, plte.data(), (int)plte.size());
    } else {
        png_set_IHDR(png, info, w, h, 8, f->Amask ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    }
    // This writes the header and palette set above, so both must be complete before it and the
    // pixel rows must follow.
    png_write_info(png, info);
    for (int y = 0; y < h; y++) {
        row.clear();
        for (int x = 0; x < w; x++) {
            Uint32 value = get_pixel(surface, x, y);
            if (f->palette) {
                row.push_back((png_byte)value);
                continue;
            }
            Uint8 r, g, b, a;
            SDL_GetRGBA(value, surface->format, &r, &g, &b, &a);
            // The bytes per pixel must match the colour type declared above: a row of 20 pixels
            // takes 60 bytes, or 80 with alpha.
            row.insert(row.end(), {r, g, b});
            if (f->Amask)
                row.push_back(a);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    fclose(file);
}

void write_level(const fs::path &game, const std::string &name, const std::vector<std::string> &rows)
{
    // Eight bits make save_png write a paletted file. The folder data/levels must exist already,
    // as in scratch_game.
    SDL_Surface *surface = grid_surface(rows, 8);
    save_png(surface, game / "data/levels" / (name + ".png"));
    SDL_FreeSurface(surface);
}

// The order numbers the levels: the first name is started as level 1 on the command line and
// appears as level 0 in the trace.
void write_list(const fs::path &game, const std::vector<std::string> &names)
{
    std::string text;
    for (const std::string &name : names)
        text += name + "\n";
    write_text(game / "data/levels/level-list", text);
}

std::string program_command(const fs::path &binary)
{
    // The single quotes keep spaces in a path within one shell word; a path containing a single
    // quote would end the word early.
    std::string quoted = "'" + binary.string() + "'";
    return PROGRAM_RUNNER[0] ? "'" + std::string(PROGRAM_RUNNER) + "' " + quoted : quoted;
}

// Replaces the calling process, so it returns only if execv fails.
void exec_program(const fs::path &binary, const std::vector<std::string> &args)
{
    std::vector<const char *> argv;
    if (PROGRAM_RUNNER[0])
        argv.push_back(PROGRAM_RUNNER);
    // The array borrows the strings' own storage, so binary and args must stay unchanged until the
    // exec.
    argv.push_back(binary.c_str());
    for (const std::string &arg : args)
        argv.push_back(arg.c_str());
    argv.push_back(NULL);
    execv(argv[0], const_cast<char *const *>(argv.data()));
}

void place_program(const fs::path &at, const std::string &program)
{
    if (!PROGRAM_RUNNER[0]) {
        fs::create_symlink(staged_game() / program, at);
        return;
    }
    // "$@" hands the arguments on unsplit, and exec lets the program take the shell's place, so
    // its exit status reaches the starter directly.
    write_text(at, "#!/bin/sh\nexec " + program_command(staged_game() / program) + " \"$@\"\n");
    fs::permissions(at, fs::perms::owner_all);
}

void use_threadsafe_death_tests()
{
    GTEST_FLAG_SET(death_test_style, PROGRAM_RUNNER[0] ? "fast" : "threadsafe");
}

static std::vector<trace_row> parse_trace(const std::string &text)
{
    std::vector<trace_row> rows;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        trace_row t;
        // A line cut short, as by a killed run, converts fewer than 12 fields and is dropped, so
        // no half-filled row gets out.
        if (sscanf(line.c_str(), "%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d", &t.step, &t.level, &t.x, &t.y, &t.vx, &t.vy,
                   &t.jumping, &t.result, &t.pickups_left, &t.power, &t.power_time, &t.time) == 12)
            rows.push_back(t);
    }
    return rows;
}

std::vector<trace_row> level_frames(const std::vector<trace_row> &trace, int level)
{
    std::vector<trace_row> rows;
    for (const trace_row &row : trace) {
        if (row.level != level)
            continue;
        rows.push_back(row);
        // Results of 0, -1, 0, 1, 0 give the first four rows: failed attempts stay in, and play
        // after the completion is left out. A level never completed gives all its rows.
        if (row.result == 1)
            break;
    }
    return rows;
}

void expect_same_frames(const std::vector<trace_row> &got, const std::vector<trace_row> &want)
{
    // Stops here on different lengths, since the loop indexes both lists by the length of want.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
        const trace_row &g = got[i], &w = want[i];
        // The step is left out on purpose, as the same frame may carry another step number in
        // another run.
        EXPECT_TRUE(g.level == w.level && g.x == w.x && g.y == w.y && g.vx == w.vx && g.vy == w.vy &&
                    g.jumping == w.jumping && g.result == w.result && g.pickups_left == w.pickups_left &&
                    g.power == w.power && g.power_time == w.power_time && g.time == w.time)
            << "frame " << i + 1;
    }
}

run_result run_program(const std::string &program, const fs::path &game, const std::string &script,
                       const std::vector<std::string> &args, const std::string &env, int seconds)
{
    fs::path script_path = game / "input.txt", trace_path = game / "trace.csv", out_path = game / "stdout.txt";
    write_text(script_path, script);
    // Without this, a run that writes no trace would be credited with the rows of the run before
    // it in the same folder.
    fs::remove(trace_path);
    // The caller's variables come last, so that they can override the defaults.
    std::string command = "cd '" + game.string() +
                          "' && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy TILERUN_FAST=1 TILERUN_INPUT=input.txt"
                          " TILERUN_TRACE=trace.csv " +
                          env + " timeout -s KILL " + std::to_string(seconds) + " " +
                          program_command(staged_game() / program);
    // Arguments are quoted one by one, while env goes in bare so that it can hold several
    // assignments.
    for (const std::string &arg : args)
        command += " '" + arg + "'";
    // Error output is merged in, so result.out holds both streams.
    command += " > stdout.txt 2>&1";
    int status = std::system(command.c_str());
    run_result result;
    // A run stopped by the time limit gives 137, which is 128 + 9 for SIGKILL, whether the shell
    // reports it as an exit status or is itself killed.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = read_text(out_path);
    result.trace = parse_trace(read_text(trace_path));
    return result;
}

run_result run_game(const fs::path &game, const std::string &script, const std::vector<std::string> &args,
                    const std::string &env, int seconds)
{
    return run_program("tilerun", game, script, args, env, seconds);
}

// Gives the same rows as walk_to_grid for the same column, so a change to one has to be made in
// the other to keep them alike.
std::vector<std::string> walk_to(int column)
{
    std::vector<std::string> g(15, std::string(20, '.'));
    g[13][(size_t)column] = 'o';
    g[14] = std::string(20, '#');
    return g;
}
