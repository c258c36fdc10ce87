// levelc.cpp -- the level compiler: text grids to level images, and the level list check
#include "levelc.h"
#include "kinds.h"
#include "level.h"
#include "levelfile.h"
#include "names.h"
#include "titles.h"
#include <cstdlib>
#include <filesystem>

// Compiles text grids into level images, and checks, stages or extracts titles from level lists;
// main picks one mode per run from the argument count and the first argument. Text comes in
// through open_input and read_line, and output leaves through write_output, or through
// write_level_png for an image. Problems found in the input end in fail, which does not return, so
// code after a check may rely on what was checked. Lists pass through read_checked_list as a whole
// before anything is written from them.
static const char usage[] =
    "usage: levelc OUT.png IN.txt         compile a text grid into a level image\n"
    "       levelc --list OUT_LIST IN_LIST  check a level list and copy it\n"
    "       levelc --stage BUILT GAME RECORD  stage built levels into a game's levels folder\n"
    "       levelc --titles OUT IN_LIST     the titles of the listed levels, from their grids' first lines\n";

void fail(const char *file, int line, const std::string &message)
{
    if (line > 0)
        std::fprintf(stderr, "%s:%d: %s\n", file, line, message.c_str());
    else
        std::fprintf(stderr, "%s: %s\n", file, message.c_str());
    // exit does not unwind the stack: destructors of the callers' locals do not run, so no cleanup
    // may depend on them.
    std::exit(1);
}

void write_output(const char *path, const std::string &bytes)
{
    std::string temp, error;
    FILE *f = open_output(path, temp, error);
    if (!f)
        fail(path, 0, error);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    if (!commit_output(f, temp, path, error))
        fail(path, 0, error);
}

std::ifstream open_input(const char *path)
{
    // Binary mode leaves line ends untouched on every platform; read_line takes off the CR itself.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        fail(path, 0, "cannot open");
    return in;
}

bool read_line(std::ifstream &in, std::string &line)
{
    // A last line without LF still counts as a line, and a final LF adds no empty one.
    if (!std::getline(in, line))
        return false;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

// The index in kinds is also the cell value stored in the image. Test for -1 before storing it: as
// an unsigned char it would become 255.
static int kind_of_symbol(char c)
{
    for (int i = 0; i < KIND_COUNT; i++)
        if (kinds[i].symbol == c)
            return i;
    return -1;
}

// Taking the byte as unsigned keeps one above 127 positive, so 0xC3 prints as "byte 0xc3" and not
// as a sign-extended number.
static std::string unknown_tile(unsigned char c, size_t column)
{
    std::string legend;
    for (const tile_kind &k : kinds)
        legend += std::string(" ") + k.symbol + " " + k.name + ",";
    // Each entry ended with a comma; the last one goes.
    legend.pop_back();
    char shown[16];
    std::snprintf(shown, sizeof shown, c > ' ' && c < 127 ? "'%c'" : "byte 0x%02x", c);
    return "unknown tile " + std::string(shown) + " in column " + std::to_string(column + 1) +
           " (legend:" + legend + ")";
}

// A grid file: leading lines that start with ';' are comments, then one line per tile row.
static void compile_level(const char *out, const char *path)
{
    std::ifstream in = open_input(path);
    std::vector<unsigned char> cells;
    std::string line;
    int lineno = 0, first_row_line = 0, w = 0, h = 0;
    while (read_line(in, line)) {
        lineno++;
        // Once a tile row has been read, a line starting with ';' is treated as a row like the
        // others.
        if (h == 0 && line.starts_with(';'))
            continue;
        // This also rejects a blank line after the last row, and keeps w above 0.
        if (line.empty())
            fail(path, lineno, "empty row");
        if (h == 0) {
            if (line.size() > SCREEN_W)
                fail(path, lineno, "row is " + std::to_string(line.size()) + " tiles wide, at most " +
                                       std::to_string(SCREEN_W) + " fit the screen");
            w = int(line.size());
            first_row_line = lineno;
        } else if (int(line.size()) != w) {
            fail(path, lineno, "row is " + std::to_string(line.size()) + " tiles wide, the first row (line " +
                                   std::to_string(first_row_line) + ") is " + std::to_string(w));
        }
        if (++h > SCREEN_H)
            fail(path, lineno, "more than " + std::to_string(SCREEN_H) + " rows, the screen's height");
        for (size_t i = 0; i < line.size(); i++) {
            int kind = kind_of_symbol(line[i]);
            if (kind < 0)
                fail(path, lineno, unknown_tile(line[i], i));
            // Cells are stored row by row: with w = 20, column 5 of row 2 (both from 0) is cell
            // 45.
            cells.push_back(kind);
        }
    }
    if (h == 0)
        fail(path, lineno + 1, "empty grid: no tile rows");
    std::string error;
    if (!write_level_png(out, cells.data(), w, h, error))
        fail(out, 0, error);
}

std::vector<std::string> read_checked_list(const char *path)
{
    std::ifstream in = open_input(path);
    std::vector<std::string> names;
    std::string line;
    int lineno = 0;
    while (read_line(in, line)) {
        lineno++;
        if (line.empty())
            fail(path, lineno, "empty line");
        if (!valid_level_name(line.data(), line.size()))
            fail(path, lineno, "bad level name \"" + line + "\": 1 to " + std::to_string(LEVEL_NAME_MAX) +
                                   " characters, no '/', not starting with '.'");
        names.push_back(line);
    }
    if (names.empty())
        fail(path, 1, "empty level list");
    return names;
}

std::string list_text(const std::vector<std::string> &names)
{
    std::string text;
    for (const std::string &name : names)
        text += name + "\n";
    return text;
}

// The game reads the list line by line, so every line is a name and the copy ends each with LF.
static void check_list(const char *out, const char *path)
{
    // The list is read and checked in full before write_output is called, so a bad list leaves an
    // existing output as it was.
    write_output(out, list_text(read_checked_list(path)));
}

// A grid's first line "; name: TITLE" gives its level's title; a level without one has none.
static void write_titles(const char *out, const char *list)
{
    static const std::string mark = "; name: ";
    std::string text;
    for (const std::string &name : read_checked_list(list)) {
        // Grids are looked up beside the list, and a listed level whose grid cannot be opened
        // fails the run.
        std::string source = (std::filesystem::path(list).parent_path() / (name + ".txt")).string(), first;
        std::ifstream in = open_input(source.c_str());
        // The first space in an output line ends the name, so a name containing a space gets no
        // title line.
        if (name.find(' ') == std::string::npos && read_line(in, first) && first.rfind(mark, 0) == 0 &&
            first.size() > mark.size())
            text += name + " " + first.substr(mark.size()).substr(0, TITLE_MAX) + "\n";
    }
    write_output(out, text);
}

int main(int argc, char **argv)
{
    // The count is tested before argv[1] is read. An unknown option with one argument falls
    // through to the usage text instead of becoming an output file name.
    if (argc == 4 && std::string(argv[1]) == "--list")
        check_list(argv[2], argv[3]);
    else if (argc == 4 && std::string(argv[1]) == "--titles")
        write_titles(argv[2], argv[3]);
    else if (argc == 5 && std::string(argv[1]) == "--stage")
        stage_levels(argv[2], argv[3], argv[4]);
    else if (argc == 3 && argv[1][0] != '-')
        compile_level(argv[1], argv[2]);
    else {
        std::fputs(usage, stderr);
        return 1;
    }
    return 0;
}
