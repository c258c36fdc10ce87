// board.h -- the records board server: storage, run checks in limited workers, limits, HTTP routes, page
#pragma once
#include <functional>
#include <sys/resource.h>
#include <map>
#include <string>
#include <vector>

// What one stored row holds, as text: every value crosses the database boundary as a bound parameter.
using db_row = std::vector<std::string>;

// store.cpp
// Opens "postgresql://..." (or "postgres://...") in PostgreSQL and anything else as a SQLite file, and
// creates or migrates the schema. False, with why, when it cannot.
bool db_open(const std::string &url, std::string *why);
// Gives levels and runs kept by an older board what this one keeps: the level keys of their tiles (levels
// the game would not play are removed, with their runs) and the digests of the runs' events.
void db_upgrade();
void db_close();
// Runs body as one transaction that may write; its db_query calls belong to it. Throws what the database
// threw. A process writes one transaction at a time on SQLite, several on PostgreSQL.
template <class Body> void db_transaction(Body body);
// The same for a transaction that only reads: on connections of its own, never waiting for a writer.
template <class Body> void db_read(Body body);
// One statement with $1, $2, ... bound to params; the rows it gives, every value as text ("" for NULL).
std::vector<db_row> db_query(const std::string &sql, const std::vector<std::string> &params = {});
void db_begin(bool write);

// Published packs, each call inside a transaction. A pack's levels are board levels, by key.
struct board_pack {
    std::string name, title, author; // title and author as its pack.txt gives them
    std::string player;              // who published it, its owner
    int levels;
    long long added;                 // when it was last sent, in ms since the epoch
};
struct board_pack_level {
    std::string name, key; // the level's name in the pack's list, its key on the board
    int author_time;       // game ms of its maker's run
    std::string record_player; // the level's best run on the board ("" and -1 when it has none)
    int record_time;
};
// The player whose pack the name is, "" for a name no pack has.
std::string db_pack_owner(const std::string &name);
// Packs sent since `since` (ms) by the player and from the address, and when the oldest of each was sent.
struct pack_sends {
    int by_player, by_address;
    long long player_oldest, address_oldest;
};
pack_sends db_pack_sends(const std::string &player, const std::string &address, long long since);
// Stores the pack (new, or in place of the one of its name, whose levels it replaces), its levels in list
// order, its zip and the send, from address. The levels, their images and runs are stored before.
void db_put_pack(const board_pack &pack, const std::vector<board_pack_level> &levels, const std::string &zip,
                 const std::string &address);
// A page of packs (counted from 0, `size` a page), newest first; *more when another page follows.
std::vector<board_pack> db_packs(int page, int size, bool *more);
// The pack of that name with its levels in list order, each with its record; false when there is none.
bool db_pack(const std::string &name, board_pack *pack, std::vector<board_pack_level> *levels);
// The zip file as it was sent; "" when there is no such pack.
std::string db_pack_zip(const std::string &name);
void db_commit();
void db_rollback();

template <class Body> void db_run(bool write, Body body)
{
    db_begin(write);
    try {
        body();
    } catch (...) {
        db_rollback();
        throw;
    }
    db_commit();
}
template <class Body> void db_transaction(Body body)
{
    db_run(true, body);
}
template <class Body> void db_read(Body body)
{
    db_run(false, body);
}

// check.cpp
struct check_result {
    bool verified;
    bool unavailable;  // the board could not check it (no room for the job): not the run's fault
    std::string why;   // when not verified: the reason, for the player, naming no path of the board
    int time;          // game ms the run proves
    std::string image; // 16 hexadecimal digits: checksum of the image file
    std::string key;   // 16 hexadecimal digits: the level's key, a checksum of its tiles and size
    std::string level; // the level's name as the run gives it
    int width, height; // of the image, in tiles
};
// What a level image is to the game.
struct level_shape {
    bool playable;     // the game plays it: it loads and holds at least one pickup
    bool unknown;      // no verdict: the worker could not be started, or ran out of its limits
    std::string why;   // when not playable
    std::string key;   // checksum of the decoded tiles and the size
    int width, height; // in tiles
    std::string tiles; // row by row, each tile its kind's symbol (kinds[].symbol), '?' for a tile of no kind
};
// A built-in level, as the levels folder holds it.
struct builtin_level {
    std::string key, name, tiles;
    int width, height;
};
struct check_limits {
    double cpu_seconds; // of one check, measured by the board
    int memory_mb;
    int wall_seconds;
};
// Makes the workers' folder and starts `workers` workers under the limits. False when it cannot. Folders that
// boards killed before they could clean up left in the same place are removed.
bool check_setup(int workers, const check_limits &limits, std::string *why);
void check_cleanup();
// Verifies a run file against an image file's bytes (format "png" or "bmp") in a worker under the
// limits: the game's own verifier decides.
check_result check_run(const std::string &run, const std::string &image, const std::string &format,
                       const check_limits &limits);
// A stored level image's shape, read by a worker under the limits (levels kept by an older board).
level_shape check_level(const std::string &image, const std::string &format, const check_limits &limits);
// The check itself, in this process: the level's shape, then the game's verifier on the run's frames.
check_result check_files(const char *run_file, const char *image_file);
// A worker's jobs: a check of a run, or a level's shape. Each prints its one result line; 0 when it passed.
int check_main(const char *run_file, const char *image_file);
int level_main(const char *image_file);
// The level image at path as the game reads it; in the board process only for trusted files.
level_shape read_level_shape(const char *path);
// SHA-256 of a verified run's button events as the game's run reader reads them: what the run plays,
// whatever its header says or however its lines are written.
std::string run_digest(const std::string &run);
// The built-in levels in the order of the level list of a levels folder, read from its images.
std::vector<builtin_level> builtin_levels(const std::string &folder);
// Their keys and names.
std::map<std::string, std::string> builtin_names(const std::vector<builtin_level> &levels);

// packcheck.cpp
// What a sent pack file holds once the game's installer took it.
struct pack_contents {
    bool ok;
    bool unavailable; // the board could not check it: not the pack's fault
    std::string why;  // when not ok: the installer's reason, printable
    std::string name, title, author; // title and author printable, the title the name when pack.txt has none
    struct level {
        std::string name, image, format; // in the list's order: the level's name, its image file, "png" or "bmp"
    };
    std::vector<level> levels;
};
// Installs the zip's bytes with the game's own installer (the checks and limits of --add-pack) in a scratch
// folder, in a process of its own under the limits, and reads back what it installed there.
pack_contents check_pack(const std::string &zip, const check_limits &limits);
// The same check in this process, in its working folder, which is left as it was: for the fuzz target.
pack_contents check_pack_here(const std::string &zip, const check_limits &limits);
// tilerun-board --check-pack FILE, the installer's process: its answer as a JSON line, last; 0 when installed.
int pack_check_main(const char *zip_file);

// workers.cpp
// In a process about to run a check of a stranger's file: at most cpu_seconds of CPU, files of at most
// file_bytes, memory_mb of address space, no core; no signal blocked, SIGPIPE as by default.
void limit_checking_process(rlim_t cpu_seconds, rlim_t file_bytes, int memory_mb);
// What a worker made of one job.
struct job_result {
    bool unavailable; // no worker could be started
    bool late;        // killed at the wall time
    bool out_of_cpu;  // killed at the job's CPU limit
    bool answered;    // the job ended with an answer, and the worker lives on
    bool passed;      // its verdict: the job succeeded
    int status;       // when it did not answer: the worker's end, as waitpid gives it
    std::string output; // what it printed, the result line last
};
// Links the job files in folder and starts count workers, each a fresh copy of this program.
bool workers_start(const std::string &folder, int count, const check_limits &limits, std::string *why);
void workers_stop();
// Runs one job in a free worker: kind 'c' checks the run on the image, 'l' reads the image's shape. A
// worker that dies, or runs out of its limits or of time, is replaced.
job_result worker_job(char kind, const std::string &run, const std::string &image, const std::string &format,
                      const check_limits &limits);
// tilerun-board --worker: shuts itself in and serves the board's jobs on its standard input and output.
int worker_main();

// text.cpp
std::string base64_encode(const std::string &bytes);
std::string base64_decode(const std::string &text);
// SHA-256 in hexadecimal.
std::string sha256_hex(const std::string &text);
// A player name as the board keeps it, normalised to NFC: 1 to 32 characters of UTF-8 a person can tell
// apart from other text: no control, format, bidi, zero-width or private characters, no space but single
// plain ones between words, no mix of look-alike scripts or digits. "" with the reason in why when it
// is refused.
std::string normal_player_name(const std::string &name, std::string *why);
// What a name looks like (Unicode's confusable skeleton): two names with one skeleton are mistaken for
// each other, and a board keeps one of them.
std::string name_skeleton(const std::string &name);
std::string html_escape(const std::string &text);
// The image format a file's first bytes say: "png", "bmp" or "".
std::string image_format(const std::string &bytes);
std::string date_of(long long seconds);

// page.cpp
// The front page: the built-in levels in the order of their list and the newest packs (on page 0), then
// every other level by name, 50 a page (page counted from 0); each level's picture, name, sender and world
// record.
std::string board_page(int page, const std::vector<builtin_level> &builtin);
// A level's page: its picture, its times fastest first, 50 a page, with their runs. "" when the board knows
// no level of that key.
std::string level_page(const std::string &key, int page, const std::vector<builtin_level> &builtin);
// The packs, newest first, 50 a page.
std::string packs_page(int page);
// A pack's page: its title, author, publisher and date, its levels in list order, each with its picture,
// author time and world record. "" when there is no pack of that name.
std::string pack_page(const std::string &name);

// picture.cpp
// A level's tiles (as level_shape holds them) drawn one pixel a tile in the game's fill colours, as PNG;
// "" when they do not fill width by height.
std::string tiles_png(const std::string &tiles, int width, int height);
// Pictures already drawn, by level key.
bool cached_picture(const std::string &key, std::string *png);
void keep_picture(const std::string &key, const std::string &png);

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
// For the routes, about the request being answered: close its connection after the answer, its body of
// so many bytes left unread (they are dropped as they come, within the request's deadline, before the
// close); it missed its deadline.
void close_after_answer(unsigned long long body = 0);
bool request_expired();
// What the board answers a connection from 127.0.0.1 that sends bytes and then stops sending: the bytes
// served as one accepted connection is, request after request, with the routes set_up gives. The fuzz
// target feeds its requests through here.
std::string answer_connection(const std::string &bytes, const connection_limits &limits,
                              const std::function<void(httplib::Server &)> &set_up);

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
    check_limits limits;
    int level_images;     // new level images an address, and a player, may add in an hour
    long long level_bytes; // and their bytes in all
    std::map<std::string, std::string> builtin; // the built-in levels: key, name
    std::vector<builtin_level> builtin_list;    // and in the order of their list
};
// Serves until stop_serving; the exit status.
int serve(const server_options &options);
// The options taken and the board's routes set up on server, as serve does for its connections.
void set_up_board(const server_options &options, httplib::Server &server);
// What checks a submitted run: check_run, in a worker. The fuzz target puts the game's verifier in the
// board's own process here, so that a fuzzed request reaches the store at the speed of the game's logic.
// What checks a sent pack file: check_pack; the fuzz target's is check_pack_here.
extern pack_contents (*pack_checker)(const std::string &zip, const check_limits &limits);
extern check_result (*run_checker)(const std::string &run, const std::string &image, const std::string &format,
                                   const check_limits &limits);
void stop_serving();
