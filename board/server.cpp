// server.cpp -- the board's HTTP side: limits on every request, run submission, JSON reads, images, the page
#include "board.h"
#include "records.h"
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

using json = nlohmann::json;

namespace {

server_options options;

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

long long now_seconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A database that fails answers 503 and the board goes on; the reason stays in the board's log.
template <class Body> bool with_db(httplib::Response &res, Body body)
{
    try {
        db_transaction(body);
        return true;
    } catch (const std::exception &e) {
        fprintf(stderr, "database: %s\n", e.what());
        refuse(res, 503, "the board's database is not answering; try again later");
        return false;
    }
}

// The image of a level already on the board, "" when it has none.
std::string stored_image(const std::string &key, std::string *format)
{
    std::vector<db_row> rows = db_query("SELECT format, bytes FROM levels WHERE image = $1", {key});
    if (rows.empty())
        return "";
    *format = rows[0][0];
    return base64_decode(rows[0][1]);
}

// POST /api/runs, multipart: player, token, run, and the level as image (the file) or level (its key).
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
    if (!valid_player_name(player))
        return refuse(res, 400, "a player name is 1 to 32 characters of UTF-8, without control characters "
                                "and not starting or ending in a space");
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
    if (!with_db(res, [&] {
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

    if (!enter_check()) {
        res.set_header("Retry-After", "5");
        return refuse(res, 503, "the board has " + std::to_string(options.queue) + " runs waiting; try again later");
    }
    check_result checked = check_run(run, image, format, options.limits);
    leave_check();
    if (!checked.verified)
        return refuse(res, 422, "the run does not verify: " + checked.why);
    if (!level.empty() && level != checked.image)
        return refuse(res, 422, "the run is of level " + checked.image + ", not of " + level);

    json answer;
    int status = 0;
    long long now = now_seconds();
    if (!with_db(res, [&] {
            // The claim is made here for good: two first runs under one name race, and one of them wins.
            db_query("INSERT INTO players (name, token_hash, added) VALUES ($1, $2, $3) ON CONFLICT (name) DO NOTHING",
                     {player, hash, std::to_string(now)});
            if (db_query("SELECT token_hash FROM players WHERE name = $1", {player})[0][0] != hash) {
                status = 403;
                answer = {{"error", "the name " + player + " belongs to another player"}};
                return;
            }
            db_query("INSERT INTO levels (image, name, format, width, height, bytes, added) VALUES"
                     " ($1, $2, $3, $4, $5, $6, $7) ON CONFLICT (image) DO NOTHING",
                     {checked.image, checked.level, format, std::to_string(checked.width),
                      std::to_string(checked.height), base64_encode(image), std::to_string(now)});
            std::vector<db_row> best =
                db_query("SELECT time FROM runs WHERE image = $1 AND player = $2", {checked.image, player});
            if (!best.empty() && std::stoi(best[0][0]) <= checked.time) {
                status = 200;
                int kept = std::stoi(best[0][0]);
                answer = {{"status", "slower"}, {"level", checked.image}, {"time", checked.time}, {"best", kept},
                          {"message", "verified " + clock_text(checked.time) + ", not faster than your best " +
                                          clock_text(kept) + ": the board keeps the best"}};
                return;
            }
            db_query("INSERT INTO runs (image, player, time, run, added) VALUES ($1, $2, $3, $4, $5)"
                     " ON CONFLICT (image, player) DO UPDATE SET time = excluded.time, run = excluded.run,"
                     " added = excluded.added",
                     {checked.image, player, std::to_string(checked.time), run, std::to_string(now)});
            std::vector<db_row> rank = db_query("SELECT COUNT(*) FROM runs WHERE image = $1 AND time < $2",
                                                {checked.image, std::to_string(checked.time)});
            status = 201;
            answer = {{"status", "stored"}, {"level", checked.image}, {"time", checked.time},
                      {"rank", std::stoi(rank[0][0]) + 1},
                      {"message", "verified and stored: " + clock_text(checked.time)}};
        }))
        return;
    reply(res, status, answer);
}

json time_entry(const db_row &row)
{
    // row: player, time, added
    return {{"player", row[0]}, {"time", std::stoi(row[1])}, {"clock", clock_text(std::stoi(row[1]))},
            {"date", date_of(std::stoll(row[2]))}};
}

// GET /api/levels/KEY: the level's top times, fastest first; the earlier of two equal times ranks first.
void level_times(const httplib::Request &req, httplib::Response &res)
{
    std::string key = req.matches[1];
    json answer;
    bool found = false;
    if (!with_db(res, [&] {
            std::vector<db_row> level = db_query("SELECT name, width, height FROM levels WHERE image = $1", {key});
            if ((found = !level.empty())) {
                answer = {{"level", key}, {"name", level[0][0]}, {"width", std::stoi(level[0][1])},
                          {"height", std::stoi(level[0][2])}, {"times", json::array()}};
                for (const db_row &row : db_query("SELECT player, time, added FROM runs WHERE image = $1"
                                                  " ORDER BY time, added, player LIMIT $2",
                                                  {key, std::to_string(options.top)}))
                    answer["times"].push_back(time_entry(row));
            }
        }))
        return;
    if (!found)
        return refuse(res, 404, "no level " + key + " on this board");
    reply(res, 200, answer);
}

// GET /api/levels: every level with its best time.
void levels(const httplib::Request &, httplib::Response &res)
{
    json answer = json::array();
    if (!with_db(res, [&] {
            for (const db_row &row : db_query(
                     "SELECT l.image, l.name, l.width, l.height, COUNT(r.player), MIN(r.time) FROM levels l"
                     " LEFT JOIN runs r ON r.image = l.image GROUP BY l.image, l.name, l.width, l.height"
                     " ORDER BY l.name, l.image"))
                answer.push_back({{"level", row[0]}, {"name", row[1]}, {"width", std::stoi(row[2])},
                                  {"height", std::stoi(row[3])}, {"runs", std::stoi(row[4])},
                                  {"best", row[5].empty() ? json(nullptr) : json(std::stoi(row[5]))}});
        }))
        return;
    reply(res, 200, answer);
}

// GET /api/players/NAME (the name URL-encoded): the player's times, one a level.
void player_times(const httplib::Request &req, httplib::Response &res)
{
    std::string name = req.matches[1];
    json answer = {{"player", name}, {"times", json::array()}};
    bool found = false;
    if (!with_db(res, [&] {
            found = !db_query("SELECT name FROM players WHERE name = $1", {name}).empty();
            for (const db_row &row : db_query("SELECT r.image, l.name, r.time, r.added FROM runs r JOIN levels l"
                                              " ON l.image = r.image WHERE r.player = $1 ORDER BY l.name, r.image",
                                              {name}))
                answer["times"].push_back({{"level", row[0]}, {"name", row[1]}, {"time", std::stoi(row[2])},
                                           {"clock", clock_text(std::stoi(row[2]))},
                                           {"date", date_of(std::stoll(row[3]))}});
        }))
        return;
    if (!found)
        return refuse(res, 404, "no player " + name + " on this board");
    reply(res, 200, answer);
}

// GET /api/levels/KEY/run[?player=NAME]: a stored run file, the level's best without a player.
void run_file(const httplib::Request &req, httplib::Response &res)
{
    std::string key = req.matches[1], player = req.get_param_value("player");
    std::vector<db_row> rows;
    if (!with_db(res, [&] {
            rows = player.empty() ? db_query("SELECT r.run, l.name, r.player FROM runs r JOIN levels l ON l.image ="
                                             " r.image WHERE r.image = $1 ORDER BY r.time, r.added, r.player LIMIT 1",
                                             {key})
                                  : db_query("SELECT r.run, l.name, r.player FROM runs r JOIN levels l ON l.image ="
                                             " r.image WHERE r.image = $1 AND r.player = $2",
                                             {key, player});
        }))
        return;
    if (rows.empty())
        return refuse(res, 404, "no such run on this board");
    res.set_header("Content-Disposition", "attachment; filename=\"" + key + ".run\"");
    res.set_header("X-Tilerun-Player", httplib::detail::encode_query_param(rows[0][2]));
    res.set_content(rows[0][0], "text/plain; charset=utf-8");
}

// GET /levels/KEY.png or .bmp: the level's image file as it was sent.
void level_image(const httplib::Request &req, httplib::Response &res)
{
    std::string key = req.matches[1], format, image;
    if (!with_db(res, [&] { image = stored_image(key, &format); }))
        return;
    if (image.empty() || format != req.matches[2])
        return refuse(res, 404, "no such image on this board");
    res.set_header("Cache-Control", "public, max-age=86400, immutable"); // a key names one file forever
    res.set_content(image, format == "png" ? "image/png" : "image/bmp");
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

// The routes, and what every request passes first.
void set_up_routes(httplib::Server &server)
{
    server.set_payload_max_length(options.max_body);
    server.set_pre_routing_handler([](const httplib::Request &req, httplib::Response &res) {
        // A body of unknown length would be read until the client stops: refused before any byte of it.
        bool body = req.method == "POST" || req.method == "PUT" || req.method == "PATCH";
        if (body && !req.has_header("Content-Length")) {
            close_after_answer();
            refuse(res, 411, "a request with a body gives its length in Content-Length");
            return httplib::Server::HandlerResponse::Handled;
        }
        std::string address = client_address(req);
        if (int wait = take(request_limit, address, options.request_rate, options.request_burst)) {
            if (body) // its body stays unread on the connection
                close_after_answer();
            res.set_header("Retry-After", std::to_string(wait));
            refuse(res, 429, "too many requests from " + address + "; wait " + std::to_string(wait) + " s");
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
    server.Get("/", [](const httplib::Request &req, httplib::Response &res) {
        int page = 0;
        if (req.has_param("page"))
            page = atoi(req.get_param_value("page").c_str());
        std::string html;
        if (!with_db(res, [&] { html = board_page(page < 0 ? 0 : page, options.top_on_page); }))
            return;
        res.set_content(html, "text/html; charset=utf-8");
    });
}

} // namespace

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
