// levelc_test.cpp -- the level compiler run as a program on tiny grids and lists, and the name rule
#include "imagefile.h"
#include "kinds.h"
#include "names.h"
#include "support.h"
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <png.h>
#include <sstream>
#include <stdlib.h>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

// Result of one compiler run: the exit code, or -1 when the process did not exit normally, and
// everything it wrote to stderr.
struct levelc_run {
    int status;
    std::string err;
};

// The defaults are also what decode returns for a file it cannot open or read: zero size and no
// pixels, so a caller's size checks fail before it indexes anything.
struct decoded_png {
    png_uint_32 w = 0, h = 0;
    int bit_depth = 0, colour_type = 0, interlace = 0;
    std::vector<png_color> palette;
    std::vector<unsigned char> pixels; // one byte per pixel, rows one after another
};

// N lines holding ROW each.
std::string rows(int n, const std::string &row)
{
    std::string text;
    for (int i = 0; i < n; i++)
        text += row + "\n";
    return text;
}

// The leading space lets calls be chained straight onto the program path or onto each other, and
// the single quotes keep a path with spaces one shell word. The path itself must hold no single
// quote.
std::string quoted(const fs::path &p)
{
    return " '" + p.string() + "'";
}

// Reads the image without expanding its palette, so pixels holds the stored palette indexes and
// not colours. A test can then check which kind each tile was given.
decoded_png decode(const fs::path &path)
{
    decoded_png d;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return d;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error handler passed in, libpng reports a bad file by jumping back to this point, so
    // it has to be set before the first read call. The error path returns a fresh, empty result
    // instead of a half-filled one.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        fclose(f);
        ADD_FAILURE() << "libpng cannot decode " << path;
        return decoded_png();
    }
    png_init_io(png, f);
    png_read_info(png, info);
    png_get_IHDR(png, info, &d.w, &d.h, &d.bit_depth, &d.colour_type, &d.interlace, nullptr, nullptr);
    png_colorp plte = nullptr;
    int n = 0;
    // The palette belongs to the png structures, so it is copied before they are destroyed. An
    // image without one leaves d.palette empty.
    if (png_get_PLTE(png, info, &plte, &n))
        d.palette.assign(plte, plte + n);
    png_set_packing(png); // so that a wrong, smaller bit depth still decodes to one byte per pixel
    // Puts the packing request into effect, so it has to come after that request and before any
    // row is read. d.bit_depth was taken earlier and still tells the depth stored in the file.
    png_read_update_info(png, info);
    d.pixels.resize(size_t(d.w) * d.h);
    // libpng wants one pointer per row. They all point into d.pixels, which must not be resized
    // again before the image is read.
    std::vector<png_bytep> rows(d.h);
    for (png_uint_32 y = 0; y < d.h; y++)
        rows[y] = &d.pixels[size_t(y) * d.w];
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(f);
    return d;
}

// Gives each test its own empty directory and removes it afterwards. Tests write their input
// there, call run, then compare files() with an exact list, which works because run deletes its
// own stderr capture before returning.
class Levelc : public testing::Test {
protected:
    fs::path dir;

    void SetUp() override
    {
        // mkdtemp replaces the six X's in place, so it needs a writable string, and the result is
        // the real directory name.
        std::string tmpl = testing::TempDir() + "levelc_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }

    // ARGS goes directly after the program path, so it must be empty or begin with a space, as the
    // strings from quoted do.
    levelc_run run(const std::string &args)
    {
        fs::path err = dir / "stderr";
        int status = std::system((LEVELC_PATH + args + " 2>" + quoted(err)).c_str());
        // An abnormal end becomes -1, which matches neither the 0 nor the 1 that the tests expect,
        // so a crash is not mistaken for a refusal.
        levelc_run r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_text(err)};
        fs::remove(err);
        return r;
    }

    // The names in dir, so that a refused run is seen to leave no output and no temporary file.
    std::vector<std::string> files()
    {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(dir))
            names.push_back(e.path().filename());
        // Directory iteration has no fixed order; the expected lists in the tests are written in
        // ascending order.
        std::sort(names.begin(), names.end());
        return names;
    }
};

struct good_grid {
    const char *what;
    std::string text;
    png_uint_32 w, h;
    // Pixels are numbered row by row from 0, so in a grid 3 wide, pixel 5 is column 2 of row 1.
    std::vector<std::pair<int, unsigned char>> cells; // pixel number, palette index
};

TEST_F(Levelc, CompilesGridsToEightBitPalettePngs)
{
    // The last two cases sit exactly on the size limits: 319 '#' and one 'B' make 320 columns, and
    // 1 + 238 + 1 rows make 240. Comment lines add no row: five lines of text in the first case
    // give an image 3 high.
    const good_grid cases[] = {
        {"every kind, comments", "; name: tiny\n;\n.#x\no~S\nB..\n", 3, 3,
         {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 0}, {8, 0}}},
        {"CR LF, no final line break", ".#x\r\no~S\r\nB.#", 3, 3, {{0, 0}, {2, 2}, {6, 6}, {8, 1}}},
        {"widest", std::string(319, '#') + "B\n", 320, 1, {{0, 1}, {318, 1}, {319, 6}}},
        {"highest", "o\n" + rows(238, ".") + "x\n", 1, 240, {{0, 3}, {1, 0}, {238, 0}, {239, 2}}},
    };
    for (const good_grid &c : cases) {
        SCOPED_TRACE(c.what);
        write_text(dir / "in.txt", c.text);
        levelc_run r = run(quoted(dir / "out.png") + quoted(dir / "in.txt"));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // An exact list, so a temporary file left beside the image fails the test too.
        EXPECT_EQ(files(), (std::vector<std::string>{"in.txt", "out.png"}));
        decoded_png d = decode(dir / "out.png");
        EXPECT_EQ(d.w, c.w);
        EXPECT_EQ(d.h, c.h);
        EXPECT_EQ(d.colour_type, PNG_COLOR_TYPE_PALETTE);
        EXPECT_EQ(d.bit_depth, 8);
        EXPECT_EQ(d.interlace, PNG_INTERLACE_NONE);
        // Stops the test here on a wrong size, since the loop below indexes the palette up to
        // KIND_COUNT.
        ASSERT_EQ(d.palette.size(), size_t(KIND_COUNT));
        for (int i = 0; i < KIND_COUNT; i++) {
            EXPECT_EQ(d.palette[i].red, kinds[i].r) << kinds[i].name;
            EXPECT_EQ(d.palette[i].green, kinds[i].g) << kinds[i].name;
            EXPECT_EQ(d.palette[i].blue, kinds[i].b) << kinds[i].name;
        }
        ASSERT_EQ(d.pixels.size(), size_t(c.w) * c.h);
        for (auto [at, index] : c.cells)
            EXPECT_EQ(d.pixels[at], index) << "pixel " << at;
        // Without this, a later run that wrote nothing could pass on the image of the case before.
        fs::remove(dir / "out.png");
    }
}

TEST_F(Levelc, GameFindsEachKindInACompiledLevel)
{
    // The grid holds the kinds in the order of the kinds table, three to a row, and the pixel
    // check below relies on that order.
    write_text(dir / "in.txt", ".#x\no~S\nB..\n");
    ASSERT_EQ(run(quoted(dir / "out.png") + quoted(dir / "in.txt")).status, 0);
    SDL_Surface *image = load_level_image((dir / "out.png").c_str());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->format->BitsPerPixel, 8);
    const Uint8 *pixels = static_cast<const Uint8 *>(image->pixels);
    for (int i = 0; i < KIND_COUNT; i++) {
        // Looks the kind's colour up through the loaded surface's palette. Getting i back shows
        // that the colour is found at the kind's own index.
        Uint32 value = map_key_colour(image->format, kinds[i].r, kinds[i].g, kinds[i].b);
        EXPECT_EQ(value, Uint32(i)) << kinds[i].name;
        // Rows are stepped by pitch because SDL may pad them beyond the image width. For i = 5
        // this reads row 1, column 2.
        EXPECT_EQ(pixels[(i / 3) * image->pitch + i % 3], value) << kinds[i].name;
    }
    SDL_FreeSurface(image);
}

// One rejected input, for grids and level lists alike: the 1-based line the message must name and
// a fragment of its wording.
struct refused {
    const char *what;
    std::string text;
    int line;
    const char *says;
};

TEST_F(Levelc, RefusesBadGridsWithFileAndLine)
{
    const refused cases[] = {
        {"longer row", "; c\n...\n....\n...\n", 3, "4 tiles wide"},
        {"shorter last row, no line break", "...\n...\n..", 3, "2 tiles wide"},
        {"unknown character", "...\n.q.\n", 2, "'q' in column 2"},
        {"symbols are case-sensitive", "..s\n", 1, "'s' in column 3"},
        {"tab", ".\t.\n", 1, "byte 0x09"},
        {"empty file", "", 1, "empty grid"},
        {"only comments", "; a\n; b\n", 3, "empty grid"},
        {"blank line inside the grid", "...\n\n...\n", 2, "empty row"},
        {"comment below the first row", "...\n;..\n", 2, "';' in column 1"},
        {"321 wide", std::string(321, '.') + "\n", 1, "at most 320"},
        {"241 high", "; tall\n" + rows(241, "."), 242, "more than 240 rows"},
    };
    for (const refused &c : cases) {
        SCOPED_TRACE(c.what);
        write_text(dir / "in.txt", c.text);
        levelc_run r = run(quoted(dir / "out.png") + quoted(dir / "in.txt"));
        EXPECT_EQ(r.status, 1);
        std::string where = (dir / "in.txt").string() + ":" + std::to_string(c.line) + ": ";
        // rfind with position 0 only matches at the start, so the message has to begin with file
        // and line.
        EXPECT_EQ(r.err.rfind(where, 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // One line break means one message: the compiler stops at the first error.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(files(), std::vector<std::string>{"in.txt"});
    }
}

TEST_F(Levelc, RefusedRunLeavesThePreviousImage)
{
    // The old content need not be an image; it only has to survive the refused run byte for byte,
    // then give way to the 2 by 2 grid compiled below.
    write_text(dir / "out.png", "previous");
    write_text(dir / "in.txt", "..\n...\n");
    EXPECT_EQ(run(quoted(dir / "out.png") + quoted(dir / "in.txt")).status, 1);
    EXPECT_EQ(read_text(dir / "out.png"), "previous");
    write_text(dir / "in.txt", "..\n..\n");
    EXPECT_EQ(run(quoted(dir / "out.png") + quoted(dir / "in.txt")).status, 0);
    EXPECT_EQ(decode(dir / "out.png").w, 2u);
    EXPECT_EQ(files(), (std::vector<std::string>{"in.txt", "out.png"}));
}

TEST_F(Levelc, FailsOnMissingInputUnwritableOutputAndBadArguments)
{
    levelc_run r = run(quoted(dir / "out.png") + quoted(dir / "absent.txt"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, (dir / "absent.txt").string() + ": cannot open\n");

    write_text(dir / "in.txt", ".\n");
    r = run(quoted(dir / "no-such-dir" / "out.png") + quoted(dir / "in.txt"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind((dir / "no-such-dir" / "out.png").string() + ": cannot write", 0), 0u) << r.err;

    // No arguments, one path, --list with one path missing, and an unknown option with two paths
    // all have to print the usage text.
    for (const char *args : {"", " only-one", " --list a", " --bogus a b"}) {
        r = run(args);
        EXPECT_EQ(r.status, 1) << args;
        EXPECT_NE(r.err.find("usage: levelc"), std::string::npos) << args;
    }
    EXPECT_EQ(files(), std::vector<std::string>{"in.txt"});
}

TEST_F(Levelc, ListCheckCopiesGoodListsWithLfLineBreaks)
{
    // The copy ends each name with a single LF, whether the input used CR LF or left out the last
    // line break. A name of exactly LEVEL_NAME_MAX characters still passes.
    const std::pair<std::string, std::string> cases[] = {
        {"a\nb\n", "a\nb\n"},
        {"a\r\nb\r\n", "a\nb\n"},
        {"a\nb", "a\nb\n"},
        {std::string(LEVEL_NAME_MAX, 'n') + "\n", std::string(LEVEL_NAME_MAX, 'n') + "\n"},
        {"two words.v2\n", "two words.v2\n"},
    };
    for (const auto &[in, out] : cases) {
        SCOPED_TRACE(testing::PrintToString(in));
        write_text(dir / "list.in", in);
        levelc_run r = run(" --list" + quoted(dir / "list") + quoted(dir / "list.in"));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_text(dir / "list"), out);
        EXPECT_EQ(files(), (std::vector<std::string>{"list", "list.in"}));
        fs::remove(dir / "list");
    }
}

// A grid's first line "; name: TITLE" is its level's title; other first lines give none, and a
// title is cut at the bound the game reads.
TEST_F(Levelc, TitlesComeFromTheGridsFirstLines)
{
    const std::string grid = "#\n";
    // The grids are not passed to the compiler: it finds NAME.txt for each listed name in the
    // directory that holds the list and the output.
    write_text(dir / "flip.txt", "; name: Flip Flop -- over, back, and over again\n" + grid);
    write_text(dir / "plain.txt", grid);
    write_text(dir / "other.txt", "; a comment, no title\n" + grid);
    write_text(dir / "empty.txt", "; name: \n" + grid);
    write_text(dir / "long.txt", "; name: " + std::string(150, 't') + "\r\n" + grid);
    write_text(dir / "list.in", "flip\nplain\nother\nempty\nlong\n");
    levelc_run r = run(" --titles" + quoted(dir / "titles") + quoted(dir / "list.in"));
    ASSERT_EQ(r.status, 0) << r.err;
    // Each output line is the level name, a space and the title, in list order. Levels without a
    // title, or with an empty one, get no line, and the 150-character title is cut to 100 with no
    // CR left over.
    EXPECT_EQ(read_text(dir / "titles"),
              "flip Flip Flop -- over, back, and over again\nlong " + std::string(100, 't') + "\n");

    fs::remove(dir / "plain.txt");
    // One missing grid fails the whole run. The new output name matters, because titles still
    // exists from the run above and could not show that nothing was written.
    r = run(" --titles" + quoted(dir / "titles2") + quoted(dir / "list.in"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("plain.txt"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "titles2"));
}

TEST_F(Levelc, ListCheckRefusesBadLinesWithFileAndLine)
{
    // The NUL case gives its length explicitly, since a string built from the bare literal would
    // end at the NUL. A CR is only taken as part of a line break right before LF; elsewhere it
    // makes the name bad.
    const refused cases[] = {
        {"34 characters", "ok\n" + std::string(LEVEL_NAME_MAX + 1, 'n') + "\n", 2, "bad level name"},
        {"empty line", "a\n\nb\n", 2, "empty line"},
        {"empty CR LF line", "a\r\n\r\nb\r\n", 2, "empty line"},
        {"slash", "a\nsub/b\n", 2, "bad level name"},
        {"leading dot", ".hidden\n", 1, "bad level name"},
        {"lone CR", "a\rb\n", 1, "bad level name"},
        {"NUL", std::string("a\0b\n", 4), 1, "bad level name"},
        {"empty list", "", 1, "empty level list"},
    };
    for (const refused &c : cases) {
        SCOPED_TRACE(c.what);
        write_text(dir / "list.in", c.text);
        levelc_run r = run(" --list" + quoted(dir / "list") + quoted(dir / "list.in"));
        EXPECT_EQ(r.status, 1);
        std::string where = (dir / "list.in").string() + ":" + std::to_string(c.line) + ": ";
        EXPECT_EQ(r.err.rfind(where, 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(files(), std::vector<std::string>{"list.in"});
    }
}

TEST(ValidLevelName, AcceptsOnlyNamesThatMakeSafePaths)
{
    // Dots and spaces are fine inside a name, but a leading dot or any slash is not. Line-break
    // characters are refused as well, so a caller has to strip them first.
    const std::pair<std::string, bool> cases[] = {
        {"a", true},
        {"first-steps", true},
        {"two words.v2", true},
        {std::string(LEVEL_NAME_MAX, 'n'), true},
        {std::string(LEVEL_NAME_MAX + 1, 'n'), false},
        {"", false},
        {".hidden", false},
        {".", false},
        {"..", false},
        {"a/b", false},
        {"b/", false},
        {"a\rb", false},
        {"a\r", false},
        {"a\n", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto &[name, valid] : cases)
        EXPECT_EQ(valid_level_name(name.data(), name.size()), valid) << testing::PrintToString(name);
}

} // namespace

// What reaches a terminal from a stranger: no control character survives, and UTF-8 text stays whole.
TEST(PrintableText, DropsControlsAndMarksBrokenUtf8)
{
    const std::pair<std::string, std::string> cases[] = {
        {"quay", "quay"},
        {"caf\xc3\xa9 \xe2\x86\x92 \xf0\x9f\x8f\x81", "caf\xc3\xa9 \xe2\x86\x92 \xf0\x9f\x8f\x81"},
        {"\x1b]0;owned\x07name", "]0;ownedname"},
        {"a\r\nb\tc\x7f", "abc"},
        {"csi \xc2\x9b" "2J", "csi 2J"},        // C1 CSI, UTF-8 encoded
        {"nbsp \xc2\xa0 stays", "nbsp \xc2\xa0 stays"},
        {"raw \x9b" "2J", "raw ?2J"},           // C1 CSI as a lone byte
        {"cut \xe2\x86", "cut ??"},
        {"overlong \xc0\xaf", "overlong ??"},
        {"surrogate \xed\xa0\x80", "surrogate ???"},
        {"", ""},
    };
    for (const auto &[text, shown] : cases)
        EXPECT_EQ(printable_text(text), shown) << testing::PrintToString(text);
}
