// page.cpp -- the board's site for players: the front page of levels, a page per level, the tile legend
#include "board.h"
#include "records.h"
#include "kinds.h"
#include <httplib.h>
#include <algorithm>

namespace {

// Builds the board's HTML pages as strings: a page function opens with head(), adds sections made
// by the helpers from database rows and the built-in level list, and closes with tail(), which
// brings the tile legend the header links to. The routes call these functions inside a database
// read, and an empty string from a level's or pack's page becomes their 404. Names are
// HTML-escaped by whoever reads them from a row or list, so helpers that take ready HTML insert it
// unchanged. Page numbers count from 0, and lists ask for one row beyond LEVELS_A_PAGE to learn
// whether another page follows.
enum { LEVELS_A_PAGE = 50 };
// The widths, in CSS pixels, a level's picture is drawn within on a narrow screen (400 px: a phone) and on
// a wide one; each tile is a whole number of pixels.
enum { CARD_NARROW = 160, CARD_WIDE = 240, MAP_NARROW = 360, MAP_WIDE = 640 };

// The --w, --h, --s and --S used here are set inline on each image by picture(), so renaming one
// means changing both places. From 800 px of window width --S replaces --s. Cards use min-content
// width, and because text may break anywhere, a long name wraps under the picture instead of
// widening its card.
const char STYLE[] =
    "body{font-family:sans-serif;background:#111;color:#ddd;margin:0 auto;max-width:72em;padding:0 12px 2em;"
    "line-height:1.4}"
    // A name may be one long word: it breaks anywhere rather than widen the page.
    "h1,h2,h3,p,a,td,li{overflow-wrap:anywhere}a{color:#8cf}h1{font-weight:normal;margin:.6em 0 .2em}"
    "header{padding:.6em 0;border-bottom:1px solid #333}header a{margin-right:1em}.by{color:#999}"
    // The pictures hold one pixel a tile: the browser scales them up without smoothing, by the whole
    // number each one's --s (narrow screens) or --S (wide ones) gives.
    ".map{display:block;image-rendering:pixelated;image-rendering:crisp-edges;background:#000;"
    "border:1px solid #444;width:calc(var(--w)*var(--s)*1px);height:calc(var(--h)*var(--s)*1px)}"
    "@media(min-width:800px){.map{width:calc(var(--w)*var(--S)*1px);height:calc(var(--h)*var(--S)*1px)}}"
    ".cards{list-style:none;padding:0;display:flex;flex-wrap:wrap;gap:1.2em}"
    ".cards li{width:min-content;max-width:100%}.cards h3{margin:.3em 0 0;font-size:1em}.cards p{margin:0}"
    "table{border-collapse:collapse;max-width:100%}td,th{padding:.2em .5em;text-align:left;vertical-align:top}"
    ".time{font-family:monospace,monospace}.time,.date{white-space:nowrap}tr:nth-child(even){background:#1a1a1a}"
    ".legend{list-style:none;padding:0;display:flex;flex-wrap:wrap;gap:.4em 1.5em}"
    ".swatch{display:inline-block;width:1em;height:1em;border:1px solid #666;vertical-align:middle;margin-right:.4em}"
    "nav.pages a{margin-right:1em}";

// What each kind of tile does, for the legend; in the order of kinds[].
const char *const KIND_DOES[KIND_COUNT] = {
    "open space", "solid ground and walls", "fire: touching it ends the attempt",
    "collect every one to finish the level", "turns the world upside down", "makes the fire harmless, for a while",
    "doubles your jump for a moment",
};

// Two hex digits for each channel, zero-padded: 255, 128, 0 gives #ff8000.
std::string hex_colour(unsigned char r, unsigned char g, unsigned char b)
{
    // Exactly '#', six digits and the terminating NUL; an unsigned char never needs more than two
    // hex digits.
    char text[8];
    snprintf(text, sizeof text, "#%02x%02x%02x", r, g, b);
    return text;
}

// The title goes in as it stands, so a caller passes it already escaped. The body is left open for
// tail() to close, and the #tiles link works because tail() puts the legend on the same page.
std::string head(const std::string &title)
{
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
           title + "</title>\n<style>" + STYLE +
           "</style></head><body>\n<header><a href=\"/\">tilerun board</a><a href=\"#tiles\">tile kinds</a>"
           "</header>\n";
}

// The legend of the tiles, in the colours the game fills them with.
std::string legend()
{
    // The id is the target of the link in head(). The loop below pairs kinds[k] with KIND_DOES[k]
    // by index, so a new or moved kind needs its text at the same place. The fr, fg and fb values
    // are also what tiles_png() builds its palette from, which keeps swatches and pictures in the
    // same colours.
    std::string html = "<section id=\"tiles\"><h2>Tile kinds</h2>\n<ul class=\"legend\">\n";
    for (int k = 0; k < KIND_COUNT; k++)
        html += "<li><span class=\"swatch\" style=\"background:" + hex_colour(kinds[k].fr, kinds[k].fg, kinds[k].fb) +
                "\"></span><b>" + kinds[k].name + "</b>: " + KIND_DOES[k] + "</li>\n";
    return html + "</ul></section>\n";
}

// Ends what head() began; call it once, last.
std::string tail()
{
    return legend() + "</body></html>\n";
}

// A level's picture, scaled by whole numbers to fit narrow pixels on a narrow screen and wide on a wide one.
std::string picture(const std::string &key, const std::string &name, int width, int height, int narrow, int wide)
{
    // A pack's level without a stored size arrives as 0 by 0; raising both to 1 keeps the
    // divisions below from dividing by zero.
    int w = std::max(width, 1), h = std::max(height, 1);
    // The box is wide by three quarters as high, and the smaller of the two whole quotients wins.
    // A level of 100 by 50 tiles on its own page gets s = min(360/100, 270/50) = 3 and S =
    // min(640/100, 480/50) = 6, so it shows at 300x150 or 600x300. When a level has more tiles
    // than the box has pixels the quotient is 0, and the outer max draws it at one pixel a tile,
    // larger than the box.
    int s = std::max(1, std::min(narrow / w, narrow * 3 / 4 / h)), S = std::max(1, std::min(wide / w, wide * 3 / 4 / h));
    return "<img class=\"map\" src=\"/levels/" + key + "/tiles.png\" style=\"--w:" + std::to_string(w) +
           ";--h:" + std::to_string(h) + ";--s:" + std::to_string(s) + ";--S:" + std::to_string(S) +
           "\" alt=\"map of " + name + ", " + std::to_string(w) + " by " + std::to_string(h) + " tiles\">";
}

// The player is part of the address because a level keeps one run per player; without it the route
// would send the level's best run.
std::string run_link(const std::string &key, const std::string &player)
{
    // URL encoding comes first, so that the name is one query value (a&b becomes a%26b), then HTML
    // escaping for the attribute. The other way round, the entities themselves would be encoded
    // and the server would look for another name.
    return "<a class=\"run\" href=\"/api/levels/" + key + "/run?player=" +
           html_escape(httplib::detail::encode_query_param(player)) + "\" download>run</a>";
}

// A level's world record: its time, player and run; time < 0 when it has none yet.
std::string record(const std::string &key, const std::string &player, int time)
{
    // The player is not read in this case, so callers without a record may pass an empty one.
    if (time < 0)
        return "<p>No times yet.</p>";
    return "<p>Record <span class=\"time\">" + clock_text(time) + "</span> by <span class=\"player\">" +
           html_escape(player) + "</span> (" + run_link(key, player) + ")</p>";
}

// For lists whose rows carry no record: one query per card. The pack page does without it, since
// its levels come with their records.
std::string record_of(const std::string &key)
{
    // Equal times go to the run stored earlier, then by player name. The level page's table and
    // the run download without a player sort the same way, so the record is the table's first row;
    // change the order in all of them together.
    std::vector<db_row> best =
        db_query("SELECT player, time FROM runs WHERE level = $1 ORDER BY time, added, player LIMIT 1", {key});
    return best.empty() ? record(key, "", -1) : record(key, best[0][0], std::stoi(best[0][1]));
}

// One level in a list of levels: its picture and name, linked to its page, who it is by and its record.
std::string card(const std::string &key, const std::string &name, const std::string &by, int width, int height,
                 const std::string &record_html)
{
    // The name, by and record_html parameters are HTML and go in unchanged: text from a player
    // must be escaped before the call, while markup such as the pack page's time span is welcome.
    std::string link = "<a href=\"/level/" + key + "\">";
    return "<li>" + link + picture(key, name, width, height, CARD_NARROW, CARD_WIDE) + "</a><h3>" + link + name +
           "</a></h3><p class=\"by\">" + by + "</p>" + record_html + "</li>\n";
}

// Falls back to the pack's name when it has no title. The result is already escaped; escaping it
// again would show entities as text.
std::string pack_title(const board_pack &pack)
{
    return html_escape(pack.title.empty() ? pack.name : pack.title);
}

// A page of packs, newest first, each linked to its page with its author, levels and date.
std::string pack_list(int page, bool *more)
{
    // Sets *more as well as returning the rows, so a caller reads its flag only after this
    // function has returned.
    std::vector<board_pack> packs = db_packs(page, LEVELS_A_PAGE, more);
    if (packs.empty())
        return page == 0 ? "<p>None yet: publish yours with <code>tilerun --board URL --send-pack NAME</code>.</p>\n"
                         : "<p>No more packs.</p>\n";
    // Times of storing are in milliseconds and date_of() takes seconds, hence the division by
    // 1000; the table shows the first ten characters of its text.
    std::string html = "<table><tr><th>pack</th><th>author</th><th>levels</th><th>date</th></tr>\n";
    for (const board_pack &pack : packs)
        html += "<tr><td><a href=\"/pack/" + html_escape(pack.name) + "\">" + pack_title(pack) + "</a></td><td>" +
                html_escape(pack.author) + "</td><td>" + std::to_string(pack.levels) + "</td><td class=\"date\">" +
                date_of(pack.added / 1000).substr(0, 10) + "</td></tr>\n";
    return html + "</table>\n";
}

// On page 2 with more to come this links to ?page=1 and ?page=3; page 0 has no link back, and a
// last page none forward.
std::string page_links(const std::string &path, int page, bool more, const char *previous, const char *next)
{
    std::string html = "<nav class=\"pages\">";
    if (page > 0)
        html += "<a href=\"" + path + "?page=" + std::to_string(page - 1) + "\">" + previous + "</a>";
    if (more)
        html += "<a href=\"" + path + "?page=" + std::to_string(page + 1) + "\">" + next + "</a>";
    return html + "</nav>\n";
}

// The pointer leads into the caller's list and lasts only as long as that list is unchanged; NULL
// means the key is not built in.
const builtin_level *builtin_of(const std::string &key, const std::vector<builtin_level> &builtin)
{
    for (const builtin_level &level : builtin)
        if (level.key == key)
            return &level;
    return NULL;
}

} // namespace

std::string board_page(int page, const std::vector<builtin_level> &builtin)
{
    std::string html = head("tilerun board") + "<h1>tilerun board</h1>\n"
                       "<p>Every time here was verified by replaying its run through the game. Send yours with "
                       "<code>tilerun --board URL --send</code>.</p>\n";
    // Only the first page shows this part; later pages continue the players' levels alone.
    if (page == 0 && !builtin.empty()) {
        html += "<section><h2>Built-in levels</h2>\n<ol class=\"cards\">\n";
        for (const builtin_level &level : builtin)
            html += card(level.key, html_escape(level.name), "built-in level", level.width, level.height,
                         record_of(level.key));
        html += "</ol></section>\n";
        bool more;
        // Kept in a variable of its own because the next statement reads more: inside one
        // expression the flag could be read before pack_list() had set it, as C++ does not fix the
        // order in which the operands of + are evaluated.
        std::string packs = pack_list(0, &more);
        // The link starts at page 1 because page 0 is what stands here; /packs cuts its pages to
        // the same size, so no pack is skipped or repeated.
        html += "<section><h2>Packs</h2>\n" + packs +
                (more ? "<nav class=\"pages\"><a href=\"/packs?page=1\">more packs</a></nav>\n" : "") + "</section>\n";
    }
    // Every other level, by name: a level's name is its sender's word, shown as theirs (two may share one).
    std::string sql = "SELECT key, name, sender, width, height FROM levels";
    // These are $1 and $2. One row more than a page is asked for, and the offset is multiplied as
    // long long to stay clear of int overflow: page 2 gives LIMIT 51 OFFSET 100.
    std::vector<std::string> params = {std::to_string(LEVELS_A_PAGE + 1), std::to_string((long long)page * LEVELS_A_PAGE)};
    // Built-in keys take the placeholders from $3 on, in the order they are pushed: two of them
    // make WHERE key NOT IN ($3, $4), the bracket being closed below. With no built-in levels
    // there is neither clause nor bracket, as an empty IN list is not valid SQL.
    for (size_t i = 0; i < builtin.size(); i++) {
        sql += (i ? ", $" : " WHERE key NOT IN ($") + std::to_string(i + 3);
        params.push_back(builtin[i].key);
    }
    // Leaving built-in levels out in the query, not in the loop, keeps pages full and offsets
    // right. The key settles the order of levels sharing a name, so that they do not change places
    // between pages.
    sql += std::string(builtin.empty() ? "" : ")") + " ORDER BY name, key LIMIT $1 OFFSET $2";
    std::vector<db_row> levels = db_query(sql, params);
    html += "<section><h2>Levels sent by players</h2>\n";
    if (levels.empty())
        html += page == 0 ? "<p>None yet: a run of a level of your own brings the level here.</p>\n"
                          : "<p>No more levels.</p>\n";
    else
        html += "<ul class=\"cards\">\n";
    // The 51st row, when there is one, is not shown; it only tells page_links() that more follow.
    for (size_t i = 0; i < levels.size() && i < LEVELS_A_PAGE; i++) {
        const db_row &l = levels[i];
        // Columns as selected: key, name, sender, width, height. Name and sender are players' text
        // and are escaped here, since card() does not do it.
        html += card(l[0], html_escape(l[1]), "sent by " + html_escape(l[2]), std::stoi(l[3]), std::stoi(l[4]),
                     record_of(l[0]));
    }
    if (!levels.empty())
        html += "</ul>\n";
    html += page_links("/", page, levels.size() > LEVELS_A_PAGE, "previous levels", "more levels");
    return html + "</section>\n" + tail();
}

// Returns an empty string for a key that is neither built in nor in the database.
std::string level_page(const std::string &key, int page, const std::vector<builtin_level> &builtin)
{
    std::string name, by;
    int width, height;
    // The built-in list is asked first, so such a level has its page before any run of it is
    // stored, and shows its own name whatever a stored row says.
    if (const builtin_level *known = builtin_of(key, builtin)) {
        name = html_escape(known->name), by = "built-in level", width = known->width, height = known->height;
    } else {
        std::vector<db_row> level = db_query("SELECT name, sender, width, height FROM levels WHERE key = $1", {key});
        if (level.empty())
            return "";
        // Escaped once here; name then serves as title, heading and the picture's alt text.
        name = html_escape(level[0][0]), by = "sent by " + html_escape(level[0][1]);
        width = std::stoi(level[0][2]), height = std::stoi(level[0][3]);
    }
    // COUNT gives a row even when there are no runs, so the first field can be read directly. It
    // counts the whole level, where the rows below are one page of it.
    std::string count = db_query("SELECT COUNT(*) FROM runs WHERE level = $1", {key})[0][0];
    std::vector<db_row> times = db_query("SELECT player, time, added FROM runs WHERE level = $1"
                                         " ORDER BY time, added, player LIMIT $2 OFFSET $3",
                                         {key, std::to_string(LEVELS_A_PAGE + 1), std::to_string((long long)page * LEVELS_A_PAGE)});
    std::string html = head(name + " - tilerun board") + "<h1>" + name + "</h1>\n<p class=\"by\">" + by + ", " +
                       std::to_string(width) + " by " + std::to_string(height) + " tiles</p>\n" +
                       picture(key, name, width, height, MAP_NARROW, MAP_WIDE) + "\n<p>Level key <code>" + key +
                       "</code>: its times as <a href=\"/api/levels/" + key + "\">data</a>.</p>\n<section><h2>Times (" +
                       count + ")</h2>\n";
    if (times.empty())
        html += page == 0 ? "<p>No times yet: be the first.</p>\n" : "<p>No more times.</p>\n";
    else
        html += "<table><tr><th>#</th><th>player</th><th>time</th><th>date</th><th>run</th></tr>\n";
    // Ranks go on across pages: page 2 starts at 2 * 50 + 1 = 101. Equal times get successive
    // ranks, in the order the query settles.
    long long rank = (long long)page * LEVELS_A_PAGE + 1;
    for (size_t i = 0; i < times.size() && i < LEVELS_A_PAGE; i++) {
        const db_row &row = times[i];
        html += "<tr><td>" + std::to_string(rank++) + "</td><td class=\"player\">" + html_escape(row[0]) +
                "</td><td class=\"time\">" + clock_text(std::stoi(row[1])) + "</td><td class=\"date\">" +
                date_of(std::stoll(row[2]) / 1000).substr(0, 10) + "</td><td>" + run_link(key, row[0]) + "</td></tr>\n";
    }
    if (!times.empty())
        html += "</table>\n";
    html += page_links("/level/" + key, page, times.size() > LEVELS_A_PAGE, "faster times", "more times");
    return html + "</section>\n" + tail();
}

std::string packs_page(int page)
{
    bool more;
    // Runs before the return expression, which needs both the list and the flag it sets.
    std::string list = pack_list(page, &more);
    return head("Packs - tilerun board") + "<h1>Packs</h1>\n<p>Newest first. Install one with <code>tilerun --board "
           "URL --get-pack NAME</code>, or from the game's pack chooser.</p>\n" + list +
           page_links("/packs", page, more, "newer packs", "older packs") + tail();
}

// Returns an empty string when db_pack() finds no pack of that name.
std::string pack_page(const std::string &name)
{
    board_pack pack;
    std::vector<board_pack_level> levels;
    if (!db_pack(name, &pack, &levels))
        return "";
    // Both are ready for HTML from here on; the pack's author and player are still raw and are
    // escaped where they are inserted.
    std::string title = pack_title(pack), escaped = html_escape(pack.name);
    std::string html = head(title + " - tilerun board") + "<h1>" + title + "</h1>\n<p class=\"by\">by " +
                       html_escape(pack.author) + ", published by <span class=\"player\">" + html_escape(pack.player) +
                       "</span> on <span class=\"date\">" + date_of(pack.added / 1000).substr(0, 10) + "</span>; " +
                       std::to_string(levels.size()) + (levels.size() == 1 ? " level" : " levels") + "</p>\n<p>Install it with <code>tilerun --board URL --get-pack " + escaped +
                       "</code>, from the game's pack chooser, or <a href=\"/api/packs/" + escaped +
                       "/zip\" download>download the pack file</a>.</p>\n<section><h2>Levels</h2>\n<ol class=\"cards\">\n";
    for (const board_pack_level &level : levels) {
        std::vector<db_row> size = db_query("SELECT width, height FROM levels WHERE key = $1", {level.key});
        // A level without a row gets 0 by 0, which picture() draws as a single tile, so the pack
        // still lists it.
        int width = size.empty() ? 0 : std::stoi(size[0][0]), height = size.empty() ? 0 : std::stoi(size[0][1]);
        // The line under the name holds the author's time instead of a sender. The record comes
        // from what db_pack() filled in, where a negative time means that there is none.
        html += card(level.key, html_escape(level.name), "author time <span class=\"time\">" +
                     clock_text(level.author_time) + "</span>", width, height,
                     record(level.key, level.record_player, level.record_time));
    }
    return html + "</ol></section>\n" + tail();
}
