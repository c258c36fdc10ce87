// server.cpp -- the board's HTTP side: limits on every request, run submission, JSON reads, images, the page
#include "board.h"
#include "records.h"
#include "numbers.h"
#include "names.h"
#include "packfile.h"
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <map>
#include <mutex>

using json = nlohmann::json;

namespace {

server_options options;
// Lists answer LIST_PAGE entries a page; no list is asked past page MAX_PAGE.
enum { LIST_PAGE = 100, MAX_PAGE = 1000000 };
const long long HOUR_MS = 3600 * 1000;

// A token bucket per address: `burst` requests at once, then `rate` a second.
struct bucket {
    double tokens;
    std::chrono::steady_clock::time_point last;
};
struct rate_limit {
    std::mutex lock;
    std::map<std::string, bucket> buckets;
};
rate_limit request_limit, submit_limit;

// Seconds until the address may ask again; 0 when it may now, and then one request is counted.
int take(rate_limit &limit, const std::string &address, double rate, double burst)
{
    std::lock_guard<std::mutex> held(limit.lock);
    auto now = std::chrono::steady_clock::now();
    if (limit.buckets.size() > 100000) // forget the idle: full buckets are the same as none
        std::erase_if(limit.buckets, [&](const auto &b) {
            return b.second.tokens + std::chrono::duration<double>(now - b.second.last).count() * rate >= burst;
        });
    auto found = limit.buckets.try_emplace(address, bucket{burst, now}).first;
    bucket &b = found->second;
    b.tokens = std::min(burst, b.tokens + std::chrono::duration<double>(now - b.last).count() * rate);
    b.last = now;
    if (b.tokens >= 1) {
        b.tokens -= 1;
        return 0;
    }
    return (int)((1 - b.tokens) / rate) + 1;
}

// Checks run at most `workers` at once; at most `queue` more wait for a turn.
std::mutex check_lock;
std::condition_variable check_turn;
int checks_running, checks_waiting;

bool enter_check()
{
    std::unique_lock<std::mutex> held(check_lock);
    if (checks_running >= options.workers && checks_waiting >= options.queue)
        return false;
    checks_waiting++;
    check_turn.wait(held, [] { return checks_running < options.workers; });
    checks_waiting--;
    checks_running++;
    return true;
}

void leave_check()
{
    std::lock_guard<std::mutex> held(check_lock);
    checks_running--;
    check_turn.notify_one();
}

// Behind a proxy every request comes from the proxy: the address it adds last is the client's.
std::string client_address(const httplib::Request &req)
{
    if (options.trust_proxy && req.has_header("X-Forwarded-For")) {
        std::string chain = req.get_header_value("X-Forwarded-For");
        size_t comma = chain.rfind(',');
        std::string last = chain.substr(comma == std::string::npos ? 0 : comma + 1);
        size_t start = last.find_first_not_of(' ');
        return start == std::string::npos ? req.remote_addr : last.substr(start);
    }
    return req.remote_addr;
}

void reply(httplib::Response &res, int status, const json &body)
{
    res.status = status;
    res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace) + "\n", "application/json");
}

void refuse(httplib::Response &res, int status, const std::string &why)
{
    reply(res, status, {{"error", why}});
}

bool is_level_key(const std::string &text)
{
    return text.size() == 16 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

long long now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A refusal decided inside a transaction, which is then rolled back: nothing of the request is kept.
struct refusal {
    int status;
    std::string why;
    int retry_after; // seconds, 0 for none
};

// A database that fails answers 503 and the board goes on; the reason stays in the board's log.
template <class Body> bool with_db(httplib::Response &res, bool write, Body body)
{
    try {
        db_run(write, body);
        return true;
    } catch (const refusal &r) {
        if (r.retry_after)
            res.set_header("Retry-After", std::to_string(r.retry_after));
        refuse(res, r.status, r.why);
    } catch (const std::exception &e) {
        fprintf(stderr, "database: %s\n", e.what());
        refuse(res, 503, "the board's database is not answering; try again later");
    }
    return false;
}
template <class Body> bool reading(httplib::Response &res, Body body)
{
    return with_db(res, false, body);
}
template <class Body> bool writing(httplib::Response &res, Body body)
{
    return with_db(res, true, body);
}

// The level a key names: a level's own key, or the checksum of one of its image files, which runs carry.
// "" when the board has no such level.
std::string level_of(const std::string &key)
{
    std::vector<db_row> rows =
        db_query("SELECT key FROM levels WHERE key = $1 UNION SELECT level FROM images WHERE sum = $1", {key});
    return rows.empty() ? "" : rows[0][0];
}

// The image file a key names: the file of that checksum, or the image a level is shown with. "" when none.
std::string stored_image(const std::string &key, std::string *format)
{
    std::vector<db_row> rows = db_query("SELECT format, bytes FROM images WHERE sum = $1 UNION ALL SELECT"
                                        " i.format, i.bytes FROM levels l JOIN images i ON i.sum = l.image"
                                        " WHERE l.key = $1",
                                        {key});
    if (rows.empty())
        return "";
    *format = rows[0][0];
    return base64_decode(rows[0][1]);
}

// A sender's new level images of the last hour, by address or by player, are within the limits; else the
// refusal, with the seconds until the oldest of them leaves the hour.
void check_level_limit(const char *who, const char *column, const std::string &value, size_t size, long long now)
{
    std::vector<db_row> rows = db_query(std::string("SELECT COUNT(*), COALESCE(SUM(size), 0), MIN(added) FROM images"
                                                    " WHERE ") + column + " = $1 AND added > $2",
                                        {value, std::to_string(now - HOUR_MS)});
    int count = std::stoi(rows[0][0]);
    long long bytes = std::stoll(rows[0][1]);
    if (count < options.level_images && bytes + (long long)size <= options.level_bytes)
        return;
    int wait = count ? (int)((std::stoll(rows[0][2]) + HOUR_MS - now) / 1000) + 1 : 3600;
    throw refusal{429, std::string("too many new levels from ") + who + ": at most " +
                           std::to_string(options.level_images) + " images and " +
                           std::to_string(options.level_bytes >> 10) + " KiB of them an hour; wait " +
                           std::to_string(wait) + " s",
                  wait};
}

// The name's claim, made here for good: two first sends under one name race, and one of them wins. A name
// that looks like a stored one (the same skeleton) is not stored at all.
void claim_name(const std::string &player, const std::string &hash, long long now)
{
    std::string skeleton = name_skeleton(player);
    db_query("INSERT INTO players (name, token_hash, added, skeleton) VALUES ($1, $2, $3, $4) ON CONFLICT DO NOTHING",
             {player, hash, std::to_string(now / 1000), skeleton});
    std::vector<db_row> claim = db_query("SELECT token_hash FROM players WHERE name = $1", {player});
    if (claim.empty()) {
        std::vector<db_row> alike = db_query("SELECT name FROM players WHERE skeleton = $1", {skeleton});
        throw refusal{403, "the name " + player + " looks like " + (alike.empty() ? "" : alike[0][0]) +
                               ", another player's", 0};
    }
    if (claim[0][0] != hash)
        throw refusal{403, "the name " + player + " belongs to another player", 0};
}

// The first player to store a run's events owns them, on that level, whatever becomes of the run; a copy by
// another is refused, its reason led by `level` when given.
void own_run(const std::string &key, const std::string &digest, const std::string &player, const std::string &when,
             const std::string &level)
{
    db_query("INSERT INTO owners (level, digest, player, added) VALUES ($1, $2, $3, $4) ON CONFLICT DO NOTHING",
             {key, digest, player, when});
    std::vector<db_row> owner = db_query("SELECT player, added FROM owners WHERE level = $1 AND digest = $2", {key, digest});
    if (!owner.empty() && owner[0][0] != player)
        throw refusal{409, (level.empty() ? "" : level + ": ") + "this run is a copy: " + owner[0][0] +
                               " stored a run of the same play on " +
                               date_of(std::stoll(owner[0][1]) / 1000).substr(0, 10) +
                               "; a board keeps a run for the player who sent it first", 0};
}

// A checked run's level image stored, and its level when the board has no other file of it.
void add_level(const check_result &checked, const std::string &image, const std::string &format,
               const std::string &player, const std::string &address, long long now)
{
    std::string when = std::to_string(now);
    // A built-in level keeps its own name whatever a run of it says.
    auto builtin = options.builtin.find(checked.key);
    db_query("INSERT INTO levels (key, name, sender, width, height, image, added, keyed) VALUES"
             " ($1, $2, $3, $4, $5, $6, $7, 1) ON CONFLICT (key) DO NOTHING",
             {checked.key, builtin != options.builtin.end() ? builtin->second : checked.level, player,
              std::to_string(checked.width), std::to_string(checked.height), checked.image, when});
    db_query("INSERT INTO images (sum, level, format, bytes, size, sender, address, added) VALUES"
             " ($1, $2, $3, $4, $5, $6, $7, $8) ON CONFLICT (sum) DO NOTHING",
             {checked.image, checked.key, format, base64_encode(image), std::to_string(image.size()), player,
              address, when});
    // An address is kept only as long as the limit needs it.
    db_query("UPDATE images SET address = '' WHERE address <> '' AND added <= $1", {std::to_string(now - HOUR_MS)});
}

// Only a faster run replaces the stored one, decided in the statement itself: two runs of one player sent at
// once to two board processes leave the faster, whichever commits last. True when this one is stored.
bool store_best(const std::string &key, const std::string &player, int time, const std::string &run,
                const std::string &digest, const std::string &when)
{
    return !db_query("INSERT INTO runs (level, player, time, run, digest, added) VALUES"
                     " ($1, $2, $3, $4, $5, $6) ON CONFLICT (level, player) DO UPDATE SET time ="
                     " excluded.time, run = excluded.run, digest = excluded.digest, added ="
                     " excluded.added WHERE runs.time > excluded.time RETURNING time",
                     {key, player, std::to_string(time), run, digest, when})
                .empty();
}

// POST /api/runs, multipart: player, token, run, and the level as image (the file) or level (its key, or
// the checksum of its image file).
void submit(const httplib::Request &req, httplib::Response &res)
{
    std::string address = client_address(req);
    if (int wait = take(submit_limit, address, options.submit_rate, options.submit_burst)) {
        res.set_header("Retry-After", std::to_string(wait));
        return refuse(res, 429, "too many runs from " + address + "; wait " + std::to_string(wait) + " s");
    }
    for (const char *field : {"player", "token", "run"})
        if (!req.has_file(field))
            return refuse(res, 400, std::string("the form lacks its ") + field + " field");
    std::string player = req.get_file_value("player").content, token = req.get_file_value("token").content;
    std::string run = req.get_file_value("run").content;
    std::string why;
    if ((player = normal_player_name(player, &why)).empty())
        return refuse(res, 400, why);
    if (token.size() < 16 || token.size() > 128)
        return refuse(res, 400, "a token is 16 to 128 characters");
    if (run.size() > options.max_run)
        return refuse(res, 413, "a run file is at most " + std::to_string(options.max_run) + " bytes");

    std::string image, format, level = req.has_file("level") ? req.get_file_value("level").content : "";
    if (req.has_file("image")) {
        image = req.get_file_value("image").content;
        format = image_format(image);
        if (image.size() > options.max_image)
            return refuse(res, 413, "a level image is at most " + std::to_string(options.max_image) + " bytes");
        if (format.empty())
            return refuse(res, 415, "a level image is a PNG or BMP file");
    } else if (!is_level_key(level)) {
        return refuse(res, 400, "send the level's image, or its key (16 hexadecimal digits) as level");
    }

    // The name's claim is checked before any work is spent on the run.
    std::string hash = sha256_hex(token);
    bool claimed_by_other = false;
    if (!reading(res, [&] {
            std::vector<db_row> rows = db_query("SELECT token_hash FROM players WHERE name = $1", {player});
            claimed_by_other = !rows.empty() && rows[0][0] != hash;
            if (image.empty())
                image = stored_image(level, &format);
        }))
        return;
    if (claimed_by_other)
        return refuse(res, 403, "the name " + player + " belongs to another player");
    if (image.empty())
        return refuse(res, 404, "the board has no level " + level + "; send its image with the run");

    // No database connection is held while the check runs: reads and other writes go on meanwhile.
    if (!enter_check()) {
        res.set_header("Retry-After", "5");
        return refuse(res, 503, "the board has " + std::to_string(options.queue) + " runs waiting; try again later");
    }
    check_result checked = run_checker(run, image, format, options.limits);
    leave_check();
    if (checked.unavailable) {
        res.set_header("Retry-After", "30");
        return refuse(res, 503, checked.why + "; try again later");
    }
    if (!checked.verified)
        return refuse(res, 422, "the run does not verify: " + checked.why);
    if (!level.empty() && level != checked.image && level != checked.key)
        return refuse(res, 422, "the run is of level " + checked.key + ", not of " + level);
    std::string digest = run_digest(run);
    if (digest.empty())
        return refuse(res, 422, "the run does not verify: its events cannot be read");

    json answer;
    int status = 0;
    long long now = now_ms();
    std::string key = checked.key, when = std::to_string(now);
    if (!writing(res, [&] {
            claim_name(player, hash, now);
            own_run(key, digest, player, when, "");
            if (db_query("SELECT level FROM images WHERE sum = $1", {checked.image}).empty()) {
                check_level_limit("this address", "address", address, image.size(), now);
                check_level_limit(("the player " + player).c_str(), "sender", player, image.size(), now);
                add_level(checked, image, format, player, address, now);
            }
            bool stored = store_best(key, player, checked.time, run, digest, when);
            if (!stored) {
                int kept = std::stoi(db_query("SELECT time FROM runs WHERE level = $1 AND player = $2", {key, player})[0][0]);
                status = 200;
                answer = {{"status", "slower"}, {"level", key}, {"time", checked.time}, {"best", kept},
                          {"message", "verified " + clock_text(checked.time) + ", not faster than your best " +
                                          clock_text(kept) + ": the board keeps the best"}};
                return;
            }
            // Every other run of the same time was stored before this one, and ranks before it.
            std::vector<db_row> rank = db_query("SELECT COUNT(*) FROM runs WHERE level = $1 AND (time < $2 OR"
                                                " (time = $2 AND player <> $3))",
                                                {key, std::to_string(checked.time), player});
            status = 201;
            answer = {{"status", "stored"}, {"level", key}, {"time", checked.time},
                      {"rank", std::stoi(rank[0][0]) + 1},
                      {"message", "verified and stored: " + clock_text(checked.time)}};
        }))
        return;
    reply(res, status, answer);
}

// The page a list request asks for (?page=N, counted from 0), or -1 when it names none a board could have.
int page_of(const httplib::Request &req)
{
    if (!req.has_param("page"))
        return 0;
    int page = whole_number(req.get_param_value("page"));
    return page > MAX_PAGE ? -1 : page;
}

// The rows of one page of a list: LIST_PAGE at most, and whether more follow, as a link to the next page.
json paged(std::vector<db_row> &rows, const std::string &path, int page, int size = LIST_PAGE)
{
    bool more = rows.size() > (size_t)size;
    if (more)
        rows.resize((size_t)size);
    return more ? json(path + "?page=" + std::to_string(page + 1)) : json(nullptr);
}

// The clause that asks for the page, its values bound after the query's own params: the statement's text is
// the same on every page.
std::string limit_offset(std::vector<std::string> &params, int page, int size = LIST_PAGE)
{
    params.push_back(std::to_string(size + 1));
    params.push_back(std::to_string((long long)page * size));
    return " LIMIT $" + std::to_string(params.size() - 1) + " OFFSET $" + std::to_string(params.size());
}

// A level as lists show it: its name, with who sent it first, or as a built-in level.
json level_entry(const db_row &row)
{
    // row: key, name, sender, width, height
    auto builtin = options.builtin.find(row[0]);
    bool is_builtin = builtin != options.builtin.end();
    return {{"level", row[0]}, {"name", is_builtin ? builtin->second : row[1]}, {"builtin", is_builtin},
            {"sender", row[2]}, {"width", std::stoi(row[3])}, {"height", std::stoi(row[4])}};
}

json time_entry(const db_row &row)
{
    // row: player, time, added
    return {{"player", row[0]}, {"time", std::stoi(row[1])}, {"clock", clock_text(std::stoi(row[1]))},
            {"date", date_of(std::stoll(row[2]) / 1000)}};
}

void no_page(httplib::Response &res)
{
    refuse(res, 404, "no such page");
}

// GET /api/levels/KEY[?page=N]: the level's times, fastest first, 100 a page; the earlier stored of two
// equal times ranks first.
void level_times(const httplib::Request &req, httplib::Response &res)
{
    std::string asked = req.matches[1];
    int page = page_of(req);
    if (page < 0)
        return no_page(res);
    json answer;
    if (!reading(res, [&] {
            std::string key = level_of(asked);
            std::vector<db_row> level =
                db_query("SELECT key, name, sender, width, height FROM levels WHERE key = $1", {key});
            if (level.empty())
                return;
            answer = level_entry(level[0]);
            std::vector<std::string> params = {key};
            std::vector<db_row> rows = db_query("SELECT player, time, added FROM runs WHERE level = $1"
                                                " ORDER BY time, added, player" + limit_offset(params, page),
                                                params);
            answer["next"] = paged(rows, "/api/levels/" + asked, page);
            answer["times"] = json::array();
            for (const db_row &row : rows)
                answer["times"].push_back(time_entry(row));
        }))
        return;
    if (answer.is_null())
        return refuse(res, 404, "no level " + asked + " on this board");
    reply(res, 200, answer);
}

// GET /api/levels[?page=N]: the levels by name, 100 a page, each with its number of runs and best time.
void levels(const httplib::Request &req, httplib::Response &res)
{
    int page = page_of(req);
    if (page < 0)
        return no_page(res);
    json answer = {{"levels", json::array()}};
    if (!reading(res, [&] {
            // The page's levels first, then each one's runs through the index: the runs of no level outside
            // the page are read, not even of those the offset skips.
            std::vector<std::string> params;
            std::vector<db_row> rows = db_query(
                "SELECT l.key, l.name, l.sender, l.width, l.height, (SELECT COUNT(*) FROM runs r WHERE r.level ="
                " l.key), (SELECT MIN(r.time) FROM runs r WHERE r.level = l.key) FROM (SELECT key, name, sender,"
                " width, height FROM levels ORDER BY name, key" + limit_offset(params, page) + ") l ORDER BY l.name,"
                " l.key", params);
            answer["next"] = paged(rows, "/api/levels", page);
            for (const db_row &row : rows) {
                json entry = level_entry(row);
                entry["runs"] = std::stoi(row[5]);
                entry["best"] = row[6].empty() ? json(nullptr) : json(std::stoi(row[6]));
                answer["levels"].push_back(entry);
            }
        }))
        return;
    reply(res, 200, answer);
}

// GET /api/players/NAME[?page=N] (the name URL-encoded): the player's times, one a level, 100 a page.
void player_times(const httplib::Request &req, httplib::Response &res)
{
    std::string name = req.matches[1];
    int page = page_of(req);
    if (page < 0)
        return no_page(res);
    json answer = {{"player", name}, {"times", json::array()}};
    bool found = false;
    if (!reading(res, [&] {
            found = !db_query("SELECT name FROM players WHERE name = $1", {name}).empty();
            std::vector<std::string> params = {name};
            std::vector<db_row> rows = db_query("SELECT l.key, l.name, l.sender, l.width, l.height, r.time, r.added"
                                                " FROM runs r JOIN levels l ON l.key = r.level WHERE r.player = $1"
                                                " ORDER BY l.name, l.key" + limit_offset(params, page),
                                                params);
            answer["next"] = paged(rows, "/api/players/" + httplib::detail::encode_query_param(name), page);
            for (const db_row &row : rows) {
                json entry = level_entry(row);
                entry.update(time_entry({name, row[5], row[6]}));
                entry.erase("player");
                answer["times"].push_back(entry);
            }
        }))
        return;
    if (!found)
        return refuse(res, 404, "no player " + name + " on this board");
    reply(res, 200, answer);
}

// GET /api/levels/KEY/run[?player=NAME]: a stored run file, the level's best without a player. Asked by the
// checksum of one of the level's image files, the run names that file: a run of the same tiles plays the
// same on every file of them, and the game checks it against its own.
void run_file(const httplib::Request &req, httplib::Response &res)
{
    std::string asked = req.matches[1], player = req.get_param_value("player");
    std::vector<db_row> rows;
    bool by_file = false;
    if (!reading(res, [&] {
            std::string key = level_of(asked);
            by_file = key != asked;
            rows = player.empty() ? db_query("SELECT run, player FROM runs WHERE level = $1"
                                             " ORDER BY time, added, player LIMIT 1",
                                             {key})
                                  : db_query("SELECT run, player FROM runs WHERE level = $1 AND player = $2",
                                             {key, player});
        }))
        return;
    if (rows.empty())
        return refuse(res, 404, "no such run on this board");
    std::string text = rows[0][0];
    size_t at = text.find("\n# image ");
    if (by_file && at != std::string::npos && text.size() >= at + 25)
        text.replace(at + 9, 16, asked);
    res.set_header("Content-Disposition", "attachment; filename=\"" + asked + ".run\"");
    res.set_header("X-Tilerun-Player", httplib::detail::encode_query_param(rows[0][1]));
    res.set_content(text, "text/plain; charset=utf-8");
}

// GET /levels/KEY.png or .bmp: a level's image file as it was sent, by its checksum or the level's key.
void level_image(const httplib::Request &req, httplib::Response &res)
{
    std::string key = req.matches[1], format, image;
    if (!reading(res, [&] { image = stored_image(key, &format); }))
        return;
    if (image.empty() || format != req.matches[2])
        return refuse(res, 404, "no such image on this board");
    res.set_header("Cache-Control", "public, max-age=86400, immutable"); // a key names one file forever
    res.set_content(image, format == "png" ? "image/png" : "image/bmp");
}

// GET /[?page=N]: the page.
void front_page(const httplib::Request &req, httplib::Response &res)
{
    int page = page_of(req);
    if (page < 0)
        return no_page(res);
    std::string html;
    if (!reading(res, [&] { html = board_page(page, options.builtin_list); }))
        return;
    res.set_content(html, "text/html; charset=utf-8");
}

// Packs: a pack file is at most what the installer takes, its levels at most PACK_LEVELS_MAX (the installer
// takes PACK_ENTRIES_MAX entries; every level costs a check), their runs together at most a pack file's bytes,
// and an address, and a player, send PACKS_AN_HOUR packs an hour. Packs list PACK_PAGE a page.
enum { PACK_LEVELS_MAX = 100, PACKS_AN_HOUR = 10, PACK_PAGE = 50 };
const size_t PACK_BODY_MAX = 2 * (size_t)PACK_FILE_MAX + (64 << 10);

// The runs of a pack's form by level name: parts named run with the file name LEVEL.run. Empty, with the
// refusal in *status and *why, when they break the limits.
std::map<std::string, std::string> pack_runs(const httplib::Request &req, int *status, std::string *why)
{
    std::map<std::string, std::string> runs;
    size_t total = 0;
    auto [from, to] = req.files.equal_range("run");
    for (auto part = from; part != to; ++part) {
        const std::string &file = part->second.filename;
        total += part->second.content.size();
        if (file.size() <= 4 || file.compare(file.size() - 4, 4, ".run") != 0) {
            *status = 400, *why = "each run's file name is LEVEL.run";
        } else if (part->second.content.size() > options.max_run || total > PACK_FILE_MAX) {
            *status = 413, *why = "a run file is at most " + std::to_string(options.max_run) + " bytes, a pack's runs " +
                                  std::to_string(PACK_FILE_MAX) + " bytes together";
        } else if (runs.size() >= PACK_LEVELS_MAX) {
            *status = 413, *why = "a pack has at most " + std::to_string(PACK_LEVELS_MAX) + " levels";
        } else if (!runs.emplace(file.substr(0, file.size() - 4), part->second.content).second) {
            *status = 400, *why = printable_text(file) + " twice";
        } else {
            continue;
        }
        return {};
    }
    return runs;
}

// The refusal when the player, or the address, has sent its packs of the hour; the seconds until the oldest
// of them leaves the hour.
void check_pack_limit(const std::string &player, const std::string &address, long long now)
{
    pack_sends sends = db_pack_sends(player, address, now - HOUR_MS);
    bool by_player = sends.by_player >= PACKS_AN_HOUR;
    if (!by_player && sends.by_address < PACKS_AN_HOUR)
        return;
    long long oldest = by_player ? sends.player_oldest : sends.address_oldest;
    int wait = (int)((oldest + HOUR_MS - now) / 1000) + 1;
    throw refusal{429, "too many packs from " + (by_player ? "the player " + player : address) + ": at most " +
                           std::to_string(PACKS_AN_HOUR) + " an hour; wait " + std::to_string(wait) + " s",
                  wait};
}

// A pack name is its first publisher's.
void check_pack_owner(const std::string &name, const std::string &player)
{
    std::string owner = db_pack_owner(name);
    if (!owner.empty() && owner != player)
        throw refusal{403, "the pack name " + name + " is another player's", 0};
}

// A level's run checked in a worker, in its turn among the board's checks.
check_result check_in_turn(const std::string &run, const std::string &image, const std::string &format)
{
    if (!enter_check())
        return {false, true, "the board has " + std::to_string(options.queue) + " runs waiting", 0, "", "", "", 0, 0};
    check_result checked = run_checker(run, image, format, options.limits);
    leave_check();
    return checked;
}

// POST /api/packs, multipart: player, token, pack (the zip file) and the maker's run of every level, each a
// part named run with the file name LEVEL.run.
void submit_pack(const httplib::Request &req, httplib::Response &res)
{
    for (const char *field : {"player", "token", "pack"})
        if (!req.has_file(field))
            return refuse(res, 400, std::string("the form lacks its ") + field + " field");
    std::string player = req.get_file_value("player").content, token = req.get_file_value("token").content;
    const std::string &zip = req.get_file_value("pack").content;
    std::string why, address = client_address(req);
    if ((player = normal_player_name(player, &why)).empty())
        return refuse(res, 400, why);
    if (token.size() < 16 || token.size() > 128)
        return refuse(res, 400, "a token is 16 to 128 characters");
    if (zip.size() > PACK_FILE_MAX)
        return refuse(res, 413, "a pack file is at most " + std::to_string(PACK_FILE_MAX) + " bytes");
    int status = 0;
    std::map<std::string, std::string> runs = pack_runs(req, &status, &why);
    if (status)
        return refuse(res, status, why);

    // The name's claim and the limits are checked before any work is spent on the pack.
    std::string hash = sha256_hex(token);
    long long now = now_ms();
    if (!reading(res, [&] {
            std::vector<db_row> rows = db_query("SELECT token_hash FROM players WHERE name = $1", {player});
            if (!rows.empty() && rows[0][0] != hash)
                throw refusal{403, "the name " + player + " belongs to another player", 0};
            check_pack_limit(player, address, now);
        }))
        return;
    if (!enter_check()) {
        res.set_header("Retry-After", "5");
        return refuse(res, 503, "the board has " + std::to_string(options.queue) + " runs waiting; try again later");
    }
    pack_contents pack = pack_checker(zip, options.limits);
    leave_check();
    if (pack.unavailable) {
        res.set_header("Retry-After", "30");
        return refuse(res, 503, pack.why + "; try again later");
    }
    if (!pack.ok)
        return refuse(res, 400, "the pack is refused: " + pack.why);
    if (pack.levels.size() > PACK_LEVELS_MAX)
        return refuse(res, 413, "a pack has at most " + std::to_string(PACK_LEVELS_MAX) + " levels");
    if (!reading(res, [&] { check_pack_owner(pack.name, player); }))
        return;
    for (const pack_contents::level &level : pack.levels)
        if (!runs.count(level.name))
            return refuse(res, 422, level.name + ": its maker has not finished it");

    // Every level's run proves it can be finished; the run's time is the level's author time.
    std::vector<check_result> checks;
    std::vector<std::string> digests;
    for (const pack_contents::level &level : pack.levels) {
        const std::string &run = runs[level.name];
        check_result checked = check_in_turn(run, level.image, level.format);
        if (checked.unavailable) {
            res.set_header("Retry-After", "30");
            return refuse(res, 503, checked.why + "; try again later");
        }
        digests.push_back(checked.verified ? run_digest(run) : "");
        if (!checked.verified || digests.back().empty())
            return refuse(res, 422, level.name + ": the run does not verify: " +
                                        (checked.verified ? "its events cannot be read" : checked.why));
        checks.push_back(checked);
    }

    bool replaced = false;
    std::string when = std::to_string(now);
    if (!writing(res, [&] {
            claim_name(player, hash, now);
            // Checked again where it is decided: two sends of one name race, and one of them wins.
            check_pack_owner(pack.name, player);
            check_pack_limit(player, address, now);
            replaced = !db_pack_owner(pack.name).empty();
            std::vector<board_pack_level> levels;
            for (size_t i = 0; i < pack.levels.size(); i++) {
                const pack_contents::level &level = pack.levels[i];
                const check_result &checked = checks[i];
                own_run(checked.key, digests[i], player, when, level.name);
                add_level(checked, level.image, level.format, player, address, now);
                store_best(checked.key, player, checked.time, runs[level.name], digests[i], when);
                levels.push_back({level.name, checked.key, checked.time, "", -1});
            }
            db_put_pack({pack.name, pack.title, pack.author, player, (int)levels.size(), now}, levels, zip, address);
        }))
        return;
    std::string count = std::to_string(pack.levels.size()) + (pack.levels.size() == 1 ? " level" : " levels");
    reply(res, replaced ? 200 : 201,
          {{"pack", pack.name}, {"levels", pack.levels.size()},
           {"message", (replaced ? "replaced " : "published ") + pack.name + ": " + count}});
}

// GET /api/packs[?page=N]: the packs, newest first, PACK_PAGE a page.
void pack_list(const httplib::Request &req, httplib::Response &res)
{
    int page = page_of(req);
    if (page < 0)
        return no_page(res);
    json answer = {{"packs", json::array()}, {"next", nullptr}};
    bool more = false;
    if (!reading(res, [&] {
            for (const board_pack &pack : db_packs(page, PACK_PAGE, &more))
                answer["packs"].push_back({{"name", pack.name}, {"title", pack.title}, {"author", pack.author},
                                           {"player", pack.player}, {"levels", pack.levels},
                                           {"date", date_of(pack.added / 1000)}});
        }))
        return;
    if (more)
        answer["next"] = "/api/packs?page=" + std::to_string(page + 1);
    reply(res, 200, answer);
}

// GET /api/packs/NAME: the pack with its levels in list order, each with its author time and its record.
void pack_entry(const httplib::Request &req, httplib::Response &res)
{
    std::string name = req.matches[1];
    board_pack pack;
    std::vector<board_pack_level> levels;
    bool found = false;
    if (!reading(res, [&] { found = db_pack(name, &pack, &levels); }))
        return;
    if (!found)
        return refuse(res, 404, "no pack " + name + " on this board");
    json answer = {{"name", pack.name}, {"title", pack.title}, {"author", pack.author}, {"player", pack.player},
                   {"date", date_of(pack.added / 1000)}, {"levels", json::array()}};
    for (const board_pack_level &level : levels)
        answer["levels"].push_back(
            {{"name", level.name}, {"key", level.key}, {"author_time", level.author_time},
             {"author_clock", clock_text(level.author_time)},
             {"record", level.record_time < 0 ? json(nullptr)
                                              : json{{"player", level.record_player}, {"time", level.record_time},
                                                     {"clock", clock_text(level.record_time)}}}});
    reply(res, 200, answer);
}

// GET /api/packs/NAME/zip: the pack file exactly as it was sent.
void pack_zip(const httplib::Request &req, httplib::Response &res)
{
    std::string name = req.matches[1], zip;
    if (!reading(res, [&] { zip = db_pack_zip(name); }))
        return;
    if (zip.empty())
        return refuse(res, 404, "no pack " + name + " on this board");
    res.set_header("Content-Disposition", "attachment; filename=\"" + name + ".zip\"");
    res.set_content(zip, "application/zip");
}

// GET /level/KEY[?page=N]: a level's page.
void level_page_route(const httplib::Request &req, httplib::Response &res)
{
    int page = page_of(req);
    if (page < 0)
        return no_page(res);
    std::string html;
    if (!reading(res, [&] { html = level_page(req.matches[1], page, options.builtin_list); }))
        return;
    if (html.empty())
        return refuse(res, 404, "no level " + std::string(req.matches[1]) + " on this board");
    res.set_content(html, "text/html; charset=utf-8");
}

// GET /packs[?page=N]: the packs, newest first.
void packs_page_route(const httplib::Request &req, httplib::Response &res)
{
    int page = page_of(req);
    if (page < 0)
        return no_page(res);
    std::string html;
    if (!reading(res, [&] { html = packs_page(page); }))
        return;
    res.set_content(html, "text/html; charset=utf-8");
}

// GET /pack/NAME: a pack's page.
void pack_page_route(const httplib::Request &req, httplib::Response &res)
{
    std::string html;
    if (!reading(res, [&] { html = pack_page(req.matches[1]); }))
        return;
    if (html.empty())
        return refuse(res, 404, "no pack " + std::string(req.matches[1]) + " on this board");
    res.set_content(html, "text/html; charset=utf-8");
}

// GET /levels/KEY/tiles.png: a level's picture in the game's colours. A built-in level's tiles are known;
// any other level's stored image is read by a worker, as every image a player sent is, once.
void level_picture(const httplib::Request &req, httplib::Response &res)
{
    std::string key = req.matches[1], png;
    if (!cached_picture(key, &png)) {
        for (const builtin_level &level : options.builtin_list)
            if (level.key == key)
                png = tiles_png(level.tiles, level.width, level.height);
        if (png.empty()) {
            std::string format, image;
            if (!reading(res, [&] {
                    if (!db_query("SELECT key FROM levels WHERE key = $1", {key}).empty())
                        image = stored_image(key, &format);
                }))
                return;
            if (image.empty())
                return refuse(res, 404, "no level " + key + " on this board");
            // In its turn among the checks, as a run is checked: pictures never crowd out checks.
            if (!enter_check()) {
                res.set_header("Retry-After", "5");
                return refuse(res, 503, "the board has " + std::to_string(options.queue) + " checks waiting; try again later");
            }
            level_shape shape = check_level(image, format, options.limits);
            leave_check();
            if (shape.unknown) {
                res.set_header("Retry-After", "30");
                return refuse(res, 503, shape.why + "; try again later");
            }
            png = tiles_png(shape.tiles, shape.width, shape.height);
            if (png.empty())
                return refuse(res, 404, "the level " + key + " cannot be drawn: " + shape.why);
        }
        keep_picture(key, png);
    }
    res.set_header("Cache-Control", "public, max-age=86400, immutable"); // a key names its tiles forever
    res.set_content(png, "image/png");
}

const char *reason_of(int status)
{
    switch (status) {
    case 400: return "the request is malformed";
    case 404: return "nothing here";
    case 413: return "the request is too large";
    case 414: return "the address is too long";
    default: return "the request was refused";
    }
}

// The length a request's Content-Length gives, when it is a plain decimal number; else ULLONG_MAX, and
// httplib refuses it as it reads the body.
unsigned long long body_length(const httplib::Request &req)
{
    std::string text = req.get_header_value("Content-Length");
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
        return ULLONG_MAX;
    return std::stoull(text);
}

// A pack's form is larger than any other request, the only one let past max_body.
size_t body_limit(const httplib::Request &req)
{
    return req.path == "/api/packs" ? std::max(options.max_body, PACK_BODY_MAX) : options.max_body;
}

void set_up_pack_routes(httplib::Server &server)
{
    server.Post("/api/packs", submit_pack);
    server.Get("/api/packs", pack_list);
    server.Get("/api/packs/([A-Za-z0-9][A-Za-z0-9_-]{0,31})", pack_entry);
    server.Get("/api/packs/([A-Za-z0-9][A-Za-z0-9_-]{0,31})/zip", pack_zip);
}

// The routes, and what every request passes first.
void set_up_routes(httplib::Server &server)
{
    // httplib reads bodies up to the largest a route takes; each request is held to its own route's limit
    // from its head, below.
    server.set_payload_max_length(std::max(options.max_body, PACK_BODY_MAX));
    server.set_pre_routing_handler([](const httplib::Request &req, httplib::Response &res) {
        // A body of unknown length would be read until the client stops: refused before any byte of it.
        bool body = req.method == "POST" || req.method == "PUT" || req.method == "PATCH";
        if (body && !req.has_header("Content-Length")) {
            close_after_answer();
            refuse(res, 411, "a request with a body gives its length in Content-Length");
            return httplib::Server::HandlerResponse::Handled;
        }
        unsigned long long length = body ? body_length(req) : 0;
        std::string address = client_address(req);
        if (int wait = take(request_limit, address, options.request_rate, options.request_burst)) {
            if (body) // its body stays unread on the connection
                close_after_answer(length == ULLONG_MAX ? 0 : length);
            res.set_header("Retry-After", std::to_string(wait));
            refuse(res, 429, "too many requests from " + address + "; wait " + std::to_string(wait) + " s");
            return httplib::Server::HandlerResponse::Handled;
        }
        // A body over the limit is refused before any byte of it is read, not read through to the end first.
        if (length > body_limit(req) && length != ULLONG_MAX) {
            close_after_answer(length);
            refuse(res, 413, reason_of(413));
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.set_error_handler([](const httplib::Request &, httplib::Response &res) {
        if (request_expired())
            refuse(res, 408, "the request did not arrive whole within " +
                                 std::to_string(options.connections.request_seconds) + " s");
        else if (res.body.empty())
            refuse(res, res.status, reason_of(res.status));
    });
    server.set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr) {
        refuse(res, 500, "the board failed on this request");
    });
    server.Post("/api/runs", submit);
    server.Get("/api/levels", levels);
    server.Get("/api/levels/([0-9a-f]{16})", level_times);
    server.Get("/api/levels/([0-9a-f]{16})/run", run_file);
    server.Get("/api/players/(.+)", player_times);
    server.Get("/levels/([0-9a-f]{16})\\.(png|bmp)", level_image);
    server.Get("/levels/([0-9a-f]{16})/tiles\\.png", level_picture);
    server.Get("/level/([0-9a-f]{16})", level_page_route);
    server.Get("/packs", packs_page_route);
    server.Get("/pack/([A-Za-z0-9][A-Za-z0-9_-]{0,31})", pack_page_route);
    server.Get("/", front_page);
    set_up_pack_routes(server);
}

} // namespace

pack_contents (*pack_checker)(const std::string &zip, const check_limits &limits) = check_pack;
check_result (*run_checker)(const std::string &run, const std::string &image, const std::string &format,
                            const check_limits &limits) = check_run;

void set_up_board(const server_options &given, httplib::Server &server)
{
    options = given;
    set_up_routes(server);
}

int serve(const server_options &given)
{
    options = given;
    // Port 0 takes any free port, which the line below names: tests start boards side by side.
    int port = 0, listener = listen_socket(options.host, options.port, &port);
    if (listener < 0) {
        fprintf(stderr, "tilerun-board: cannot listen on %s port %d\n", options.host.c_str(), options.port);
        return 1;
    }
    printf("tilerun-board: listening on http://%s:%d/\n", options.host.c_str(), port);
    fflush(stdout);
    serve_connections(listener, options.connections, set_up_routes);
    return 0;
}

void stop_serving()
{
    stop_connections();
}
