// board.h -- the records board server: storage, run checks in limited workers, limits, HTTP routes, page
#pragma once
#include <functional>
#include <string>
#include <vector>

// What one stored row holds, as text: every value crosses the database boundary as a bound parameter.
using db_row = std::vector<std::string>;

// store.cpp
// Opens "postgresql://..." (or "postgres://...") in PostgreSQL and anything else as a SQLite file, and
// creates or migrates the schema. False, with why, when it cannot.
bool db_open(const std::string &url, std::string *why);
void db_close();
// Runs body as one transaction; its db_query calls belong to it. Throws what the database threw.
template <class Body> void db_transaction(Body body);
// One statement with $1, $2, ... bound to params; the rows it gives, every value as text ("" for NULL).
std::vector<db_row> db_query(const std::string &sql, const std::vector<std::string> &params = {});
void db_begin();
void db_commit();
void db_rollback();

template <class Body> void db_transaction(Body body)
{
    db_begin();
    try {
        body();
    } catch (...) {
        db_rollback();
        throw;
    }
    db_commit();
}

// check.cpp
struct check_result {
    bool verified;
    std::string why;   // when not verified: the reason, for the player
    int time;          // game ms the run proves
    std::string image; // 16 hexadecimal digits: checksum of the image file
    std::string level; // the level's name as the run gives it
    int width, height; // of the image, in tiles
};
struct check_limits {
    int cpu_seconds;
    int memory_mb;
    int wall_seconds;
};
// The folder workers start in; it must hold the game's font as data/font/font.ttf. False when it cannot
// be made.
bool check_setup(const std::string &font, std::string *why);
void check_cleanup();
// Verifies a run file against an image file's bytes (format "png" or "bmp") in a fresh process under
// the limits: the game's own verifier decides.
check_result check_run(const std::string &run, const std::string &image, const std::string &format,
                       const check_limits &limits);
// The worker's side: tilerun-board --check RUN IMAGE. Prints its one result line.
int check_main(const char *run_file, const char *image_file);

// text.cpp
std::string base64_encode(const std::string &bytes);
std::string base64_decode(const std::string &text);
// SHA-256 in hexadecimal.
std::string sha256_hex(const std::string &text);
// A player name: 1 to 32 bytes of valid UTF-8 without control characters, not starting or ending in a space.
bool valid_player_name(const std::string &name);
std::string html_escape(const std::string &text);
// The image format a file's first bytes say: "png", "bmp" or "".
std::string image_format(const std::string &bytes);
std::string date_of(long long seconds);

// page.cpp
// The board's page: the levels (50 a page, page counted from 0) with their images and top times.
std::string board_page(int page, int top);

// connections.cpp
namespace httplib { class Server; }
struct connection_limits {
    int total;           // open connections in all
    int per_address;     // open connections from one address; 0: no cap (behind a proxy every one is its)
    int request_seconds; // a request's headers and body arrive within this of its first byte; an answer
                         // is written within it
    int idle_seconds;    // a connection waits this long for its next request
};
// A listening socket on host:port (port 0: any free port, which bound_port gets); -1 when it cannot.
int listen_socket(const std::string &host, int port, int *bound_port);
// Accepts on the listener and serves every connection with the routes set_up gives, until
// stop_connections; then every connection is closed and the listener too.
void serve_connections(int listener, const connection_limits &limits,
                       const std::function<void(httplib::Server &)> &set_up);
void stop_connections();
// For the routes, about the request being answered: close its connection after the answer (its body is
// left unread); it missed its deadline.
void close_after_answer();
bool request_expired();

// server.cpp
struct server_options {
    std::string host;
    int port;
    connection_limits connections;
    int workers;          // checks at once
    int queue;            // checks waiting beyond those
    size_t max_body;      // bytes of one request
    size_t max_run;       // bytes of a run file
    size_t max_image;     // bytes of a level image
    double submit_rate, submit_burst;   // runs an address may send: a second, and at once
    double request_rate, request_burst; // requests of any kind
    bool trust_proxy;     // take the client's address from X-Forwarded-For
    int top;              // times in a level's JSON
    int top_on_page;      // times a level on the page
    check_limits limits;
};
// Serves until stop_serving; the exit status.
int serve(const server_options &options);
void stop_serving();
