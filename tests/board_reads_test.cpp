// board_reads_test.cpp -- reads that scale and a board that keeps to its own: paged lists, reads beside
// checks and writes, checks beside a full temporary folder, the workers' folders of killed boards
#include "board_support.h"
#include <gtest/gtest.h>
#include <httplib.h>
#include <csignal>
#include <future>
#include <pqxx/pqxx>
#include <set>
#include <sched.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

std::string key_of(int i)
{
    char key[17];
    snprintf(key, sizeof key, "%016x", i);
    return key;
}

// 150 levels, 150 players with a run each on the first, and one player with a run on every level, written
// into the database directly.
void fill(const std::string &db)
{
    std::string players = "INSERT INTO players (name, token_hash, added) VALUES ('many', 'h', 0)",
                levels = "INSERT INTO levels (key, name, sender, width, height, image, added, keyed) VALUES ",
                images = "INSERT INTO images (sum, level, format, bytes, size, sender, address, added) VALUES ",
                runs = "INSERT INTO runs (level, player, time, run, digest, added) VALUES ";
    for (int i = 1; i <= 150; i++) {
        std::string n = std::to_string(i), key = "'" + key_of(i) + "'", comma = i > 1 ? ", " : "";
        players += ", ('p" + n + "', 'h', 0)";
        levels += comma + "(" + key + ", 'level " + n + "', 'many', 20, 15, " + key + ", 0, 1)";
        images += comma + "(" + key + ", " + key + ", 'png', '', 0, 'many', '', 0)";
        runs += comma + "('" + key_of(1) + "', 'p" + n + "', " + std::to_string(1000 + 25 * i) + ", 'r', 'd" + n +
                "', " + n + "), (" + key + ", 'many', 5000, 'r', 'm" + n + "', 0)";
    }
    sql(db, {players, levels, images, runs});
}

// Each read sees every write stored before it: the board keeps its statements compiled from request to
// request, never their answers.
TEST(BoardReads, EachReadSeesTheWritesBeforeIt)
{
    played slow = play(walk_to(6), "5 press 6\n200 quit\n"), fast = play(walk_to(6), "2 press 6\n200 quit\n");
    played mid = play(walk_to(6), "3 press 6\n200 quit\n");
    board b = start_board(fresh_database(), {"--workers", "1"});
    ASSERT_GT(b.port, 0);
    auto time_of = [](const played &p) { return std::stoi(p.run.substr(p.run.find("# time ") + 7)); };
    struct {
        const char *what;
        submission s; // sent before the reads; no player for none
        int level_status, best, runs;
    } const steps[] = {
        {"nothing stored yet", {}, 404, 0, 0},
        {"a first run", {"alice", ALICE, slow.run, slow.image, ""}, 200, time_of(slow), 1},
        {"a faster run of the same player", {"alice", ALICE, fast.run, "", fast.key}, 200, time_of(fast), 1},
        {"another player's slower run", {"bob", BOB, mid.run, "", mid.key}, 200, time_of(fast), 2},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        if (!step.s.player.empty()) {
            ASSERT_EQ(submit(b.port, step.s).status, 201);
        }
        for (int again = 0; again < 2; again++) { // the second on a connection that has run the statement
            int status = 0;
            std::string times = get(b.port, "/api/levels/" + fast.key, &status);
            EXPECT_EQ(status, step.level_status) << times;
            json levels = json::parse(get(b.port, "/api/levels"))["levels"];
            ASSERT_EQ(levels.size(), step.runs ? 1u : 0u);
            if (step.runs) {
                EXPECT_EQ(json::parse(times)["times"][0]["time"], step.best);
                EXPECT_EQ(levels[0]["best"], step.best);
                EXPECT_EQ(levels[0]["runs"], step.runs);
            }
        }
    }
    EXPECT_EQ(stop_board(b), 0);
}

// Every list comes a page at a time, at most 100 entries, with a link to the next page; page numbers no
// board could reach are refused, not wrapped.
TEST(BoardReads, EveryListIsPagedWithALinkToTheNext)
{
    std::string db = fresh_database();
    board b = start_board(db);
    ASSERT_GT(b.port, 0);
    fill(db);
    struct {
        std::string path, list;
        size_t entries;
    } const lists[] = {
        {"/api/levels", "levels", 150},
        {"/api/levels/" + key_of(1), "times", 151},
        {"/api/players/many", "times", 150},
    };
    for (const auto &l : lists) {
        SCOPED_TRACE(l.path);
        std::vector<size_t> pages;
        std::set<std::string> seen;
        for (std::string next = l.path; !next.empty() && pages.size() < 5;) {
            json page = json::parse(get(b.port, next), nullptr, false);
            ASSERT_TRUE(page.is_object()) << next;
            pages.push_back(page[l.list].size());
            for (const json &entry : page[l.list])
                seen.insert(entry.dump());
            next = page["next"].is_string() ? page["next"].get<std::string>() : "";
        }
        EXPECT_EQ(pages, (std::vector<size_t>{100, l.entries - 100}));
        EXPECT_EQ(seen.size(), l.entries);
    }
    json first = json::parse(get(b.port, "/api/levels/" + key_of(1)))["times"];
    EXPECT_EQ(first[0]["player"], "p1") << "fastest first";

    struct {
        const char *path;
        int status;
    } const pages[] = {
        {"/?page=2147483647", 404}, {"/api/levels?page=2147483647", 404}, {"/api/players/many?page=99999999999", 404},
        {"/?page=-1", 404}, {"/api/levels?page=x", 404}, {"/?page=1000000", 200}, {"/api/levels?page=1000000", 200},
        {"/?page=2", 200},
    };
    for (const auto &p : pages) {
        SCOPED_TRACE(p.path);
        int status;
        std::string body = get(b.port, p.path, &status);
        EXPECT_EQ(status, p.status) << body;
    }
    EXPECT_EQ(json::parse(get(b.port, "/api/levels?page=1000000")), json::parse(R"({"levels": [], "next": null})"));
    EXPECT_EQ(get(b.port, "/?page=2").find("more levels"), std::string::npos) << "levels 101 to 150, the last";
    EXPECT_NE(get(b.port, "/?page=1").find("<a href=\"/?page=2\">more levels</a>"), std::string::npos);
    // A level's page: its 151 times 50 a page, ranked across pages.
    std::string level = "/level/" + key_of(1), last = get(b.port, level + "?page=3");
    EXPECT_NE(get(b.port, level + "?page=2").find("<a href=\"" + level + "?page=3\">more times</a>"), std::string::npos);
    EXPECT_NE(last.find("<tr><td>151</td><td class=\"player\">many</td>"), std::string::npos) << last;
    EXPECT_EQ(last.find("<tr><td>150</td>"), std::string::npos) << last;
    EXPECT_EQ(last.find("more times"), std::string::npos) << last;
    EXPECT_EQ(stop_board(b), 0);
}

// Holds the database's write lock from outside the board, as another board process's long write would.
struct held_lock {
    sqlite3 *lite = NULL;
    std::unique_ptr<pqxx::connection> pg;
    std::unique_ptr<pqxx::work> work;
};

void hold_writes(held_lock &held, const std::string &db)
{
    if (db.rfind("postgresql://", 0) == 0) {
        held.pg = std::make_unique<pqxx::connection>(db);
        held.work = std::make_unique<pqxx::work>(*held.pg);
        held.work->exec("LOCK TABLE players, levels, images, runs, owners IN EXCLUSIVE MODE"); // reads go on
        return;
    }
    ASSERT_EQ(sqlite3_open(db.c_str(), &held.lite), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(held.lite, "BEGIN IMMEDIATE", NULL, NULL, NULL), SQLITE_OK);
}

void release_writes(held_lock &held)
{
    held.work.reset(); // rolled back
    held.pg.reset();
    if (held.lite)
        sqlite3_close(held.lite); // rolled back
    held.lite = NULL;
}

// Reads are answered while a check runs (its worker stopped) and while the board's writer waits for the
// database: they take no lock of either.
TEST(BoardReads, ReadsNeverWaitForChecksOrWrites)
{
    std::string db = fresh_database();
    board b = start_board(db, {"--workers", "1"});
    ASSERT_GT(b.port, 0);
    played first = play(walk_to(6), "2 press 6\n200 quit\n"), second = play(walk_to(6), "3 press 6\n200 quit\n");
    ASSERT_EQ(submit(b.port, {"alice", ALICE, first.run, first.image, ""}).status, 201);
    held_lock held;
    hold_writes(held, db);
    // The worker is stopped before the run is sent: a check now takes far less than a request.
    pid_t worker = only_worker(b);
    ASSERT_GT(worker, 0);
    kill(worker, SIGSTOP);
    auto pending = std::async(std::launch::async, [&] {
        return submit(b.port, {"bob", BOB, second.run, "", second.key});
    });
    auto reads_answer = [&](const char *when) {
        SCOPED_TRACE(when);
        for (const std::string &path : std::vector<std::string>{"/api/levels", "/api/levels/" + first.key,
                                                                 "/api/players/alice", "/"}) {
            int status;
            get(b.port, path, &status);
            EXPECT_EQ(status, 200) << path;
        }
        EXPECT_EQ(pending.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "the run waits";
    };
    for (int tries = 0; tries < 600 && unread_by(worker) <= 0; tries++)
        usleep(10000);
    ASSERT_GT(unread_by(worker), 0) << "bob's check";
    reads_answer("while the check is stopped");
    kill(worker, SIGCONT);
    for (int tries = 0; tries < 6000 && unread_by(worker) != 0; tries++)
        usleep(10000);
    usleep(300000); // the check is over: the board's writer now waits for the lock
    reads_answer("while the writer waits");
    release_writes(held);
    EXPECT_EQ(pending.get().status, 201);
    EXPECT_EQ(stop_board(b), 0);
}

// A check writes no file: a temporary folder with room for no job's files holds only the workers' links,
// and a run with an image larger than the folder is checked all the same. The folder is a tmpfs of
// 64 KiB in the board's own mount namespace.
TEST(BoardReads, AFullTemporaryFolderStopsNoCheck)
{
    fs::path tmp = scratch_dir() / "tmp";
    fs::create_directories(tmp);
    auto small_tmp = [tmp] {
        if (unshare(CLONE_NEWNS) != 0 || mount(NULL, "/", NULL, MS_REC | MS_PRIVATE, NULL) != 0 ||
            mount("tmpfs", tmp.c_str(), "tmpfs", 0, "size=64k") != 0)
            _exit(3);
        setenv("TMPDIR", tmp.c_str(), 1);
    };
    pid_t probe = fork();
    if (probe == 0) {
        small_tmp();
        _exit(0);
    }
    int status = -1;
    waitpid(probe, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        GTEST_SKIP() << "a tmpfs needs root in a new mount namespace";
    board b = start_board(fresh_database(), {}, small_tmp);
    ASSERT_GT(b.port, 0);
    played p = play(walk_to(6), "2 press 6\n200 quit\n");
    std::string big = p.image;
    big.resize(200 << 10, '\0'); // more than the folder holds
    sent full = submit(b.port, {"alice", ALICE, with_header(p.run, "image", image_sum(big)), big, ""});
    EXPECT_EQ(full.status, 201) << full.body;
    EXPECT_EQ(stop_board(b), 0);
}

// The workers' folder of a board killed with SIGKILL is removed by the next board started beside it, links
// in it removed and not followed; the folder of a board still running is left alone.
TEST(BoardReads, RemovesTheFoldersOfKilledBoards)
{
    fs::path tmp = scratch_dir() / "tmp", kept = scratch_dir() / "kept";
    fs::create_directories(tmp);
    write_text(kept, "not the board's");
    auto in_tmp = [tmp] { setenv("TMPDIR", tmp.c_str(), 1); };
    auto folders = [tmp] {
        std::set<std::string> names;
        for (const auto &entry : fs::directory_iterator(tmp))
            names.insert(entry.path().filename());
        return names;
    };
    std::string db = fresh_database();
    board killed = start_board(db, {}, in_tmp);
    ASSERT_GT(killed.port, 0);
    std::set<std::string> left = folders();
    ASSERT_EQ(left.size(), 1u);
    kill(killed.pid, SIGKILL);
    waitpid(killed.pid, NULL, 0);
    fs::path job = tmp / *left.begin() / "job-abc123";
    fs::create_directories(job);
    write_text(job / "sent.run", "a run");
    fs::create_symlink(kept, job / "link");

    board next = start_board(db, {}, in_tmp);
    ASSERT_GT(next.port, 0);
    std::set<std::string> now = folders();
    ASSERT_EQ(now.size(), 1u);
    EXPECT_NE(*now.begin(), *left.begin()) << "the killed board's folder is gone";
    EXPECT_EQ(read_text(kept), "not the board's");
    board beside = start_board(db, {}, in_tmp);
    ASSERT_GT(beside.port, 0);
    EXPECT_EQ(folders().size(), 2u) << "a running board's folder stays";
    played p = play(walk_to(6), "2 press 6\n200 quit\n");
    EXPECT_EQ(submit(next.port, {"alice", ALICE, p.run, p.image, ""}).status, 201) << "and its checks run";
    EXPECT_EQ(stop_board(next), 0);
    EXPECT_EQ(stop_board(beside), 0);
    EXPECT_TRUE(folders().empty());
}

} // namespace
