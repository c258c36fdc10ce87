// board_support.h -- what the board's tests share: runs played by the game, boards started as programs on a
// fresh database, requests to them, and the database reached directly
#pragma once
#include "support.h"
#include <nlohmann/json.hpp>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

using json = nlohmann::json;
using grid = std::vector<std::string>;

struct played {
    std::string run, image, key; // the run file, the level's PNG, and its image key from the run's header
};
// A run of a level, played by the game from an input script in one attempt and saved by it as the level's best.
played play(const grid &level, const std::string &script);

// The database the board of a test uses: a fresh SQLite file, or the PostgreSQL database
// TILERUN_BOARD_TEST_DB names, emptied.
std::string fresh_database();
// Statements run on that database from the test itself, in one transaction; the first column of the last
// statement's rows.
std::vector<std::string> sql(const std::string &db, const std::vector<std::string> &statements);

struct board {
    pid_t pid = -1;
    int port = 0;
};
// Starts tilerun-board (the staged one, or program) on a free port of the loopback address and waits for it
// to listen. in_child runs in the board's process before it starts (to set its environment).
board start_board(const std::string &db, const std::vector<std::string> &options = {},
                  const std::function<void()> &in_child = {}, const std::string &program = "");
// SIGTERM, and its exit status.
int stop_board(board &b);
// The processes a board started that still run: its check workers.
std::vector<pid_t> workers_of(const board &b);
// The one worker of a board started with --workers 1, once it runs (-1 if none does within 30 s: a checking build starts slowly on a busy machine).
pid_t only_worker(const board &b);
// The bytes sent to a worker that it has not read yet.
int unread_by(pid_t worker);

struct sent {
    int status;
    json body;
    std::string retry_after;
};
struct submission {
    std::string player, token, run, image, level;
};
sent submit(int port, const submission &s);
std::string get(int port, const std::string &path, int *status = nullptr);

// The pixels of a screenshot in the ghost's magenta.
int magenta(const fs::path &shot);
// The run with its "# KEY" header line's value replaced.
std::string with_header(std::string run, const std::string &key, const std::string &value);
// The checksum the game gives an image file: what a run's "# image" line holds.
std::string image_sum(const std::string &bytes);

extern const std::string ALICE, BOB, CAROL;
