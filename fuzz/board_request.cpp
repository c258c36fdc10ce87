// board_request.cpp -- fuzz target: raw HTTP bytes sent to the board as one connection, down to its store
#include "support.h"
#include "board.h"
#include "run.h"
#include "level.h"
#include <sqlite3.h>

static server_options options;

// The check in this process, by the worker's own function; a fatal end of the game's code is a refusal.
static check_result check_here(const std::string &run, const std::string &image, const std::string &format,
                               const check_limits &)
{
    check_result result{false, false, "the check failed", 0, "", "", "", 0, 0};
    std::string level = "sent-level." + format;
    write_file("sent.run", run);
    write_file(level.c_str(), image);
    data = game_data{};
    survives([&] { result = check_files("sent.run", level.c_str()); });
    return result;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    enter_scratch_game();
    // One database in memory that the board's writer and readers share, as they share a file: a plain
    // ":memory:" would give each connection a database of its own. It is emptied before every input, so
    // each input starts on an empty board.
    sqlite3_config(SQLITE_CONFIG_URI, 1);
    std::string why;
    require(db_open("file:board?mode=memory&cache=shared", &why), "the board's database opens");
    write_file("data/levels/level-list", "first-steps\n");
    write_file("data/levels/first-steps.png", read_file(LEVEL_PNG));
    // The board's own limits, but for the rates: a time-based limit would make an input's answers depend
    // on the inputs before it.
    options = {"127.0.0.1", 0, {256, 16, 10, 5}, 1, 32, 1 << 20, 256 << 10, 512 << 10, 1e9, 1e9, 1e9, 1e9,
               false, {5, 256, 10}, 10, 2048 << 10, {}, builtin_levels("data/levels")};
    options.builtin = builtin_names(options.builtin_list);
    require(options.builtin.size() == 1, "the built-in level is read");
    run_checker = check_here;
    pack_checker = check_pack_here;
    return 0;
}

// The status of each answer the board wrote back, read answer by answer: a body may quote anything. An
// answer to HEAD gives its body's length without the body: no body the board sends begins as an answer.
static std::vector<int> statuses(const std::string &answers)
{
    std::vector<int> found;
    size_t at = 0;
    while (answers.compare(at, 9, "HTTP/1.1 ") == 0) {
        size_t end = answers.find("\r\n\r\n", at);
        require(end != std::string::npos, "an answer's header ends");
        found.push_back(atoi(answers.c_str() + at + 9));
        std::string head = answers.substr(at, end - at);
        size_t length = head.find("\r\nContent-Length: ");
        at = end + 4;
        if (length != std::string::npos && at < answers.size() && answers.compare(at, 9, "HTTP/1.1 ") != 0)
            at += strtoul(head.c_str() + length + 18, NULL, 10);
    }
    require(at == answers.size(), "the board writes whole answers");
    return found;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    db_transaction([] {
        for (const char *table :
             {"pack_levels", "packs", "pack_sends", "owners", "runs", "images", "levels", "players"})
            db_query(std::string("DELETE FROM ") + table);
    });
    std::string answers = answer_connection(std::string((const char *)bytes, size), options.connections,
                                            [](httplib::Server &server) { set_up_board(options, server); });
    // A request that fails inside a route (500), or finds the database failing (503), is the board's fault.
    for (int status : statuses(answers))
        require(status != 500 && status != 503, "no request fails inside the board");
    // Nothing is stored that does not verify, on the level and with the time it is stored under.
    std::vector<db_row> stored;
    db_read([&] {
        stored = db_query("SELECT r.run, r.time, r.level, i.format, i.bytes FROM runs r JOIN images i ON i.level ="
                          " r.level");
    });
    for (const db_row &row : stored) {
        check_result again = check_here(row[0], base64_decode(row[4]), row[3], {});
        require(again.verified && std::to_string(again.time) == row[1] && again.key == row[2],
                "a stored run verifies with its time on its level");
    }
    return 0;
}
