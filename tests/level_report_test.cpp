// level_report_test.cpp -- the shipped levels keep the HUD's timer on black, the committed levels
// report (fewest frames, leeway, dead ends) still describes the level files, the replays and the
// README's level table, and the list grows harder in a teaching order
#include "support.h"
#include "level.h"
#include "play.h"
#include "shell.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <climits>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

namespace {

const fs::path LEVELS = fs::path(SOURCE_DIR) / "data/levels";

std::vector<std::string> level_names()
{
    std::vector<std::string> names;
    std::ifstream list(LEVELS / "level-list");
    for (std::string name; std::getline(list, name);)
        names.push_back(name);
    return names;
}

// The rows of a level's text grid, its comment lines left out.
std::vector<std::string> grid_rows(const std::string &name)
{
    std::vector<std::string> rows;
    std::ifstream in(LEVELS / (name + ".txt"));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (rows.empty() && !line.empty() && line[0] == ';')
            continue;
        rows.push_back(line);
    }
    return rows;
}

// The screen rectangle the run timer's text covers, read back from the HUD as the game draws it:
// every pixel that draw_sprites paints on a black screen, over timer readings of every digit.
SDL_Rect timer_text_area()
{
    int left = SCREEN_W, top = SCREEN_H, right = -1, bottom = -1;
    const int readings[][3] = {{0, 0, 0}, {11, 11, 125}, {22, 22, 250}, {33, 33, 375}, {44, 44, 475},
                               {55, 55, 550}, {66, 16, 675}, {77, 17, 775}, {88, 28, 875}, {99, 59, 975}};
    for (const auto &reading : readings) {
        FillScreen(nullptr, 0, 0, 0);
        data.x = -1000; // the player far off the screen
        data.y = -1000;
        data.power = data.power_time = 0;
        data.pickups_left = 1; // in play: the clock shows the timer's fields
        data.minutes = reading[0], data.seconds = reading[1], data.millis = reading[2];
        draw_sprites();
        for (int y = 0; y < SCREEN_H; y++)
            for (int x = 0; x < SCREEN_W; x++)
                if (get_pixel(screen, x, y) != 0) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
    }
    return {(Sint16)left, (Sint16)top, (Uint16)(right - left + 1), (Uint16)(bottom - top + 1)};
}

TEST(ShippedLevels, TheRunTimerStandsOnEmptyTiles)
{
    ASSERT_EQ(chdir(scratch_game().c_str()), 0);
    LoadFont(12); // the play loop's HUD font
    ASSERT_NE(font, nullptr);
    SDL_Rect text = timer_text_area();
    CloseFont();
    ASSERT_GT(text.w, 20);
    ASSERT_GT(text.h, 5);
    std::vector<std::string> names = level_names();
    ASSERT_FALSE(names.empty());
    for (const std::string &name : names) {
        std::vector<std::string> rows = grid_rows(name);
        ASSERT_FALSE(rows.empty()) << name;
        int tile_w = SCREEN_W / (int)rows[0].size(), tile_h = SCREEN_H / (int)rows.size();
        // A level with a flip tile is also played upside down: its bottom rows come to the top.
        bool turns = std::any_of(rows.begin(), rows.end(),
                                 [](const std::string &row) { return row.find('~') != std::string::npos; });
        for (int r = text.y / tile_h; r <= (text.y + text.h - 1) / tile_h; r++)
            for (int c = text.x / tile_w; c <= (text.x + text.w - 1) / tile_w; c++)
                for (int row : {r, turns ? (int)rows.size() - 1 - r : r})
                    EXPECT_EQ(rows[(size_t)row][(size_t)c], '.')
                        << name << ": tile (" << c << ", " << row << ") lies under the timer at " << text.x << ","
                        << text.y << " " << text.w << "x" << text.h;
    }
}

struct report_line {
    std::string checksum;
    int frames = -1;
    // The figures are "?" when the search was not complete. Leeway is measured on the most forgiving
    // route found, whose script claims it; recovery lets the player recover from a slip in any way.
    std::string proven, leeway, dead_ends, recovery;
};

std::map<std::string, report_line> read_report()
{
    std::map<std::string, report_line> report;
    std::ifstream in(fs::path(SOURCE_DIR) / "tools/solver/levels-report.txt");
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        std::string name;
        report_line entry;
        words >> name >> entry.checksum >> entry.frames >> entry.proven >> entry.leeway >> entry.dead_ends >>
            entry.recovery;
        report[name] = entry;
    }
    return report;
}

std::string cksum_of(const fs::path &file)
{
    std::string command = "cksum < '" + file.string() + "'";
    FILE *pipe = popen(command.c_str(), "r");
    char out[64] = "";
    if (pipe) {
        if (!fgets(out, sizeof out, pipe))
            out[0] = '\0';
        pclose(pipe);
    }
    std::istringstream words(out);
    std::string sum;
    words >> sum;
    return sum;
}

// The README's level table row of a level: its cells between the bars.
std::vector<std::string> readme_row(const std::string &name)
{
    std::ifstream in(fs::path(SOURCE_DIR) / "README.md");
    for (std::string line; std::getline(in, line);) {
        if (line.find("(`" + name + "`)") == std::string::npos || line[0] != '|')
            continue;
        std::vector<std::string> cells;
        std::istringstream parts(line.substr(1));
        for (std::string cell; std::getline(parts, cell, '|');)
            cells.push_back(cell.substr(cell.find_first_not_of(' '), cell.find_last_not_of(' ') -
                                                                        cell.find_first_not_of(' ') + 1));
        return cells;
    }
    return {};
}

std::string game_time(int frames)
{
    int ms = frames * 25;
    char text[32];
    snprintf(text, sizeof text, "%02d:%02d.%03d", ms / 60000, ms / 1000 % 60, ms % 1000);
    return text;
}

// Regenerated with tools/solver/make-replays.sh whenever a level changes: a stale report fails here.
TEST(ShippedLevels, TheReportDescribesEveryLevelAsItIs)
{
    std::map<std::string, report_line> report = read_report();
    std::vector<std::string> names = level_names();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(report.size(), names.size()) << "the report should list exactly the shipped levels";
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(report.count(name)) << "no report line";
        const report_line &entry = report[name];
        EXPECT_EQ(entry.checksum, cksum_of(LEVELS / (name + ".txt"))) << "the level changed since the report was made";
        EXPECT_FALSE(entry.dead_ends.empty());
        EXPECT_TRUE(entry.proven == "yes" || entry.proven == "no") << entry.proven;

        std::ifstream expect(fs::path(SOURCE_DIR) / "tests/replays" / (name + ".expect"));
        std::string word;
        int frames = -1;
        expect >> word >> frames;
        EXPECT_EQ(frames, entry.frames) << "the replay is not the fewest-frames route";
        // The forgiving route's own first line claims the figure the replay test plays it by.
        std::ifstream forgiving(fs::path(SOURCE_DIR) / "tests/replays" / (name + ".forgiving.txt"));
        std::string claim;
        std::getline(forgiving, claim);
        int claimed = -1;
        EXPECT_EQ(sscanf(claim.c_str(), "# leeway %d:", &claimed), 1) << claim;
        EXPECT_EQ(std::to_string(claimed) + (claimed == 30 ? "+" : ""), entry.leeway) << "the forgiving route";

        std::vector<std::string> row = readme_row(name);
        ASSERT_GE(row.size(), 8u) << "no README table row";
        EXPECT_EQ(row[0], std::to_string(&name - &names[0] + 1)) << "README level number";
        EXPECT_EQ(row[4], game_time(entry.frames) + (entry.proven == "yes" ? "" : " (not proven)")) << "README par";
        EXPECT_EQ(row[5], entry.leeway) << "README leeway";
        // A shipped level has no dead ends, unless the README names them and says why; one too large
        // to search whole says that it is undecided.
        if (entry.dead_ends == "0")
            EXPECT_EQ(row[6], "none");
        else if (entry.dead_ends == "?")
            EXPECT_EQ(row[6], "?");
        else
            EXPECT_EQ(row[6].rfind("yes: ", 0), 0u) << entry.dead_ends << " dead-end states: " << row[6];
        EXPECT_EQ(row[7], entry.recovery) << "README recovery";
    }
}

// A figure of a report line in frames, "30+" counting as 30; -1 when it is undecided.
int frames_of(const std::string &figure)
{
    return figure == "?" ? -1 : atoi(figure.c_str());
}

// A newcomer meets forgiving levels first: every level is proven and has no dead end, and the first
// ten leave at least 4 frames by hand (leeway) and with recovery. From level 11 on the leeway a player
// can feel never grows from one level to the next, levels 11 to 20 leave at least 2 frames and every
// level at least 1, so no level asks for a press on one exact frame. Each one-time item (flip, shield,
// boost) appears alone on the level that introduces it, before any level combines it with another.
TEST(ShippedLevels, TheListGrowsHarderInTeachingOrder)
{
    std::map<std::string, report_line> report = read_report();
    std::vector<std::string> names = level_names();
    ASSERT_FALSE(names.empty());
    std::string introduced;
    for (size_t i = 0; i < names.size(); i++) {
        SCOPED_TRACE(names[i]);
        const report_line &entry = report[names[i]];
        EXPECT_EQ(entry.proven, "yes");
        EXPECT_EQ(entry.dead_ends, "0");
        int leeway = frames_of(entry.leeway), recovery = frames_of(entry.recovery);
        EXPECT_GE(leeway, i < 10 ? 4 : i < 20 ? 2 : 1) << "level " << i + 1 << ": leeway";
        EXPECT_GE(recovery, i < 10 ? 4 : 1) << "level " << i + 1 << ": recovery";
        if (i > 10) {
            EXPECT_LE(leeway, frames_of(report[names[i - 1]].leeway))
                << "level " << i + 1 << " leaves more leeway than the one before it";
        }

        std::string items;
        for (const std::string &row : grid_rows(names[i]))
            for (char item : {'~', 'S', 'B'})
                if (row.find(item) != std::string::npos && items.find(item) == std::string::npos)
                    items += item;
        for (char item : items)
            if (introduced.find(item) == std::string::npos) {
                EXPECT_EQ(items.size(), 1u) << "level " << i + 1 << " introduces " << item << " beside " << items;
                introduced += item;
            }
    }
    EXPECT_EQ(introduced.size(), 3u) << "flip, shield and boost should all appear: " << introduced;
}

} // namespace
