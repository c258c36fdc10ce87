// page.cpp -- the board's one web page: levels drawn large from their own images, top times, run links
#include "board.h"
#include "records.h"
#include <httplib.h>

namespace {

enum { LEVELS_A_PAGE = 50 };

const char STYLE[] =
    "body{font-family:sans-serif;background:#111;color:#ddd;margin:2em}"
    "a{color:#8cf}h1{font-weight:normal}"
    ".level{display:flex;flex-wrap:wrap;gap:2em;margin:2em 0;align-items:flex-start}"
    // The images hold one pixel a tile: scaled up without smoothing they show the level's tiles.
    ".level img{width:640px;height:480px;max-width:100%;image-rendering:pixelated;image-rendering:crisp-edges;"
    "border:1px solid #444;background:#000}"
    "table{border-collapse:collapse}td,th{padding:.2em .8em;text-align:left;white-space:nowrap}"
    "td.time{font-family:monospace}";

std::string level_section(const db_row &level, int top)
{
    // level: image, name, format
    const std::string &key = level[0];
    std::string html = "<section class=\"level\" id=\"" + key + "\">\n<img src=\"/levels/" + key + "." + level[2] +
                       "\" alt=\"the level " + html_escape(level[1]) + "\">\n<div><h2>" + html_escape(level[1]) +
                       "</h2>\n<p><a href=\"/api/levels/" + key + "\">" + key + "</a></p>\n";
    std::vector<db_row> times = db_query("SELECT player, time, added FROM runs WHERE image = $1"
                                         " ORDER BY time, added, player LIMIT $2",
                                         {key, std::to_string(top)});
    if (times.empty())
        return html + "<p>No times yet.</p></div></section>\n";
    html += "<table><tr><th>#</th><th>player</th><th>time</th><th>date</th><th>run</th></tr>\n";
    int rank = 1;
    for (const db_row &row : times) {
        html += "<tr><td>" + std::to_string(rank++) + "</td><td class=\"player\">" + html_escape(row[0]) +
                "</td><td class=\"time\">" + clock_text(std::stoi(row[1])) + "</td><td>" +
                date_of(std::stoll(row[2])).substr(0, 10) + "</td><td><a class=\"run\" href=\"/api/levels/" + key +
                "/run?player=" + html_escape(httplib::detail::encode_query_param(row[0])) + "\" download>run</a></td></tr>\n";
    }
    return html + "</table></div></section>\n";
}

} // namespace

std::string board_page(int page, int top)
{
    std::vector<db_row> levels = db_query("SELECT image, name, format FROM levels ORDER BY name, image LIMIT $1 OFFSET $2",
                                          {std::to_string(LEVELS_A_PAGE + 1), std::to_string(page * LEVELS_A_PAGE)});
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width\">\n<title>tilerun board</title>\n"
                       "<style>" + std::string(STYLE) + "</style></head><body>\n<h1>tilerun board</h1>\n"
                       "<p>Every time here was verified by replaying its run through the game.</p>\n";
    if (levels.empty() && page == 0)
        html += "<p>No levels yet: send a run with <code>tilerun --board URL --send</code>.</p>\n";
    for (size_t i = 0; i < levels.size() && i < LEVELS_A_PAGE; i++)
        html += level_section(levels[i], top);
    html += "<nav>";
    if (page > 0)
        html += "<a href=\"/?page=" + std::to_string(page - 1) + "\">previous levels</a> ";
    if (levels.size() > LEVELS_A_PAGE)
        html += "<a href=\"/?page=" + std::to_string(page + 1) + "\">more levels</a>";
    return html + "</nav>\n</body></html>\n";
}
