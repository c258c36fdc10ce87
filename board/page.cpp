// page.cpp -- the board's one web page: levels drawn large from their own images, top times, run links
#include "board.h"
#include "records.h"
#include <httplib.h>

namespace {

// The HTML is assembled as one string from database rows. board_page reads one page of levels and
// hands each row to level_section, which queries that level's fastest times itself, so a full page
// takes 51 queries. Neither function handles database errors: front_page calls board_page inside
// reading, which turns an exception into a 503 answer. Names of levels and players pass through
// html_escape before they join the markup.
enum { LEVELS_A_PAGE = 50 };

const char STYLE[] =
    "body{font-family:sans-serif;background:#111;color:#ddd;margin:2em}"
    "a{color:#8cf}h1{font-weight:normal}"
    ".level{display:flex;flex-wrap:wrap;gap:2em;margin:2em 0;align-items:flex-start}"
    // The images hold one pixel a tile: scaled up without smoothing they show the level's tiles.
    ".level img{width:640px;height:480px;max-width:100%;image-rendering:pixelated;image-rendering:crisp-edges;"
    "border:1px solid #444;background:#000}"
    "table{border-collapse:collapse}td,th{padding:.2em .8em;text-align:left;white-space:nowrap}"
    "td.time{font-family:monospace}.by{color:#999}";

std::string level_section(const db_row &level, int top, const std::map<std::string, std::string> &builtin)
{
    // level: key, name, format, sender. A level's name is its sender's word, shown as theirs: another
    // level may bear the same name. Only the built-in levels, known by their tiles, are named by the board.
    const std::string &key = level[0];
    // The lookup goes by key and not by name, so a sent level that merely bears a built-in name is
    // still shown with its sender.
    auto known = builtin.find(key);
    std::string name = html_escape(known != builtin.end() ? known->second : level[1]);
    std::string by = known != builtin.end() ? "built-in level" : "sent by " + html_escape(level[3]);
    // The extension must be the stored format, since level_image answers 404 when the two differ.
    // The id lets a link lead straight to one level.
    std::string html = "<section class=\"level\" id=\"" + key + "\">\n<img src=\"/levels/" + key + "." + level[2] +
                       "\" alt=\"the level " + name + "\">\n<div><h2>" + name + "</h2>\n<p class=\"by\">" + by +
                       "</p>\n<p><a href=\"/api/levels/" + key + "\">" + key + "</a></p>\n";
    // The same order as in level_times and run_file, so the ranks agree with the JSON list and the
    // first row is the run served when no player is named.
    std::vector<db_row> times = db_query("SELECT player, time, added FROM runs WHERE level = $1"
                                         " ORDER BY time, added, player LIMIT $2",
                                         {key, std::to_string(top)});
    if (times.empty())
        return html + "<p>No times yet.</p></div></section>\n";
    html += "<table><tr><th>#</th><th>player</th><th>time</th><th>date</th><th>run</th></tr>\n";
    int rank = 1;
    for (const db_row &row : times) {
        // Equal times get separate ranks, the earlier stored first. added is in milliseconds,
        // hence the division, and ten characters keep only the day. In the link the name is
        // encoded for the URL first, so that an & cannot end the parameter, and then escaped for
        // HTML, because URL encoding leaves an apostrophe as it is.
        html += "<tr><td>" + std::to_string(rank++) + "</td><td class=\"player\">" + html_escape(row[0]) +
                "</td><td class=\"time\">" + clock_text(std::stoi(row[1])) + "</td><td>" +
                date_of(std::stoll(row[2]) / 1000).substr(0, 10) + "</td><td><a class=\"run\" href=\"/api/levels/" + key +
                "/run?player=" + html_escape(httplib::detail::encode_query_param(row[0])) + "\" download>run</a></td></tr>\n";
    }
    return html + "</table></div></section>\n";
}

} // namespace

std::string board_page(int page, int top, const std::map<std::string, std::string> &builtin)
{
    // One row more than is shown is asked for, to learn whether another page follows: page 2 reads
    // 51 rows from offset 100. Names may repeat, so the key settles their order and keeps it the
    // same from page to page.
    std::vector<db_row> levels = db_query("SELECT l.key, l.name, i.format, l.sender FROM levels l JOIN images i ON"
                                          " i.sum = l.image ORDER BY l.name, l.key LIMIT $1 OFFSET $2",
                                          {std::to_string(LEVELS_A_PAGE + 1), std::to_string((long long)page * LEVELS_A_PAGE)});
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width\">\n<title>tilerun board</title>\n"
                       "<style>" + std::string(STYLE) + "</style></head><body>\n<h1>tilerun board</h1>\n"
                       "<p>Every time here was verified by replaying its run through the game.</p>\n";
    // Only an empty first page means an empty board. A page past the end shows no levels, just the
    // link back.
    if (levels.empty() && page == 0)
        html += "<p>No levels yet: send a run with <code>tilerun --board URL --send</code>.</p>\n";
    for (size_t i = 0; i < levels.size() && i < LEVELS_A_PAGE; i++)
        html += level_section(levels[i], top, builtin);
    html += "<nav>";
    if (page > 0)
        html += "<a href=\"/?page=" + std::to_string(page - 1) + "\">previous levels</a> ";
    // True only when the extra row came back; the loop above leaves that row for the next page.
    if (levels.size() > LEVELS_A_PAGE)
        html += "<a href=\"/?page=" + std::to_string(page + 1) + "\">more levels</a>";
    return html + "</nav>\n</body></html>\n";
}
