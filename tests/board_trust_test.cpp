// board_trust_test.cpp -- what a board may be trusted with: a run is its player's own, the best run stays
// whatever process stores last, and a level is a level the game plays, keyed by its tiles
#include "board_support.h"
#include <gtest/gtest.h>
#include <httplib.h>
#include <arpa/inet.h>
#include <atomic>
#include <future>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <regex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

int time_of(const std::string &run)
{
    return std::stoi(run.substr(run.find("# time ") + 7));
}

// A copy refused names whose run it is; nothing of it is stored, not even the copier's name.
TEST(BoardCopies, ARunBelongsToWhoStoredItsPlayFirst)
{
    board b = start_board(fresh_database());
    ASSERT_GT(b.port, 0);
    played first = play(walk_to(6), "3 press 6\n200 quit\n"), best = play(walk_to(6), "2 press 6\n200 quit\n");
    ASSERT_EQ(submit(b.port, {"alice", ALICE, first.run, first.image, ""}).status, 201);
    ASSERT_EQ(submit(b.port, {"alice", ALICE, best.run, "", best.key}).status, 201);
    std::string crlf;
    for (char c : first.run)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    struct {
        const char *what;
        std::string run;
    } const copies[] = {
        {"her best, unchanged", best.run},
        {"her first run, which her best replaced", first.run},
        {"her run with CR LF line ends", crlf},
        {"her run under another level name", with_header(best.run, "level", "mine")},
    };
    for (const auto &c : copies) {
        SCOPED_TRACE(c.what);
        sent r = submit(b.port, {"mallory", BOB, c.run, "", best.key});
        EXPECT_EQ(r.status, 409) << r.body;
        EXPECT_EQ(r.body.value("error", "").rfind("this run is a copy: alice stored", 0), 0u) << r.body;
    }
    int status;
    get(b.port, "/api/players/mallory", &status);
    EXPECT_EQ(status, 404) << "a copy claims no name";

    // Other events that play to the same time are another player's own run: it ranks after hers, stored
    // later. (Right pressed again while held changes nothing: the board cannot tell who pressed what.)
    std::string own = best.run;
    own.insert(own.find("\n# end"), "\n3 press 6");
    sent r = submit(b.port, {"bob", BOB, own, "", best.key});
    ASSERT_EQ(r.status, 201) << r.body;
    EXPECT_EQ(r.body["rank"], 2);
    json times = json::parse(get(b.port, "/api/levels/" + best.key))["times"];
    ASSERT_EQ(times.size(), 2u);
    EXPECT_EQ(times[0]["player"], "alice");
    EXPECT_EQ(times[1]["player"], "bob");
    EXPECT_EQ(times[0]["time"], times[1]["time"]);
    EXPECT_EQ(stop_board(b), 0);
}

// Forwards TCP connections on the loopback address to a server, holding every chunk 1 to 10 ms: the
// network between board processes and their database server.
struct slow_proxy {
    int listener = -1, port = 0;
    std::thread accepting;
};

void forward_slowly(int a, int b)
{
    std::mt19937 random((unsigned)a * 7919u + (unsigned)b);
    std::uniform_int_distribution<int> delay(1000, 10000);
    pollfd both[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    char buffer[16384];
    for (bool open = true; open && poll(both, 2, -1) > 0;)
        for (int i = 0; i < 2 && open; i++) {
            if (!both[i].revents)
                continue;
            ssize_t n = read(both[i].fd, buffer, sizeof buffer);
            open = n > 0;
            usleep((useconds_t)delay(random));
            for (ssize_t done = 0; open && done < n;) {
                ssize_t w = write(both[1 - i].fd, buffer + done, (size_t)(n - done));
                open = w > 0;
                done += w;
            }
        }
    close(a);
    close(b);
}

void start_proxy(slow_proxy &proxy, int to_port)
{
    proxy.listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    ASSERT_EQ(bind(proxy.listener, (sockaddr *)&at, size), 0);
    ASSERT_EQ(listen(proxy.listener, 64), 0);
    getsockname(proxy.listener, (sockaddr *)&at, &size);
    proxy.port = ntohs(at.sin_port);
    proxy.accepting = std::thread([listener = proxy.listener, to_port] {
        for (int client; (client = accept4(listener, NULL, NULL, SOCK_CLOEXEC)) >= 0;) {
            int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            to.sin_port = htons((uint16_t)to_port);
            if (connect(server, (sockaddr *)&to, sizeof to) != 0) {
                close(server);
                close(client);
                continue;
            }
            std::thread(forward_slowly, client, server).detach();
        }
    });
}

// A player's faster and slower runs sent at once, one to each of two board processes on one database: the
// faster is stored every round, whichever process commits last. On PostgreSQL the processes reach the
// database through the slow proxy, which widens the window between a read and a write.
TEST(BoardRace, TheFasterRunStaysWhicheverProcessStoresLast)
{
    std::string db = fresh_database(), url = db;
    slow_proxy proxy;
    std::smatch where;
    bool postgres = std::regex_search(db, where, std::regex("@127\\.0\\.0\\.1:([0-9]+)/"));
    if (postgres) {
        start_proxy(proxy, std::stoi(where[1]));
        url = db.substr(0, (size_t)where.position(1)) + std::to_string(proxy.port) +
              db.substr((size_t)(where.position(1) + where.length(1)));
    }
    played fast = play(walk_to(6), "2 press 6\n200 quit\n"), slow = play(walk_to(6), "5 press 6\n200 quit\n");
    // Checks take milliseconds: the rounds would soon be over an address's limit on runs.
    const std::vector<std::string> unlimited = {"--submit-rate", "100000"};
    board one = start_board(url, unlimited), two = start_board(url, unlimited);
    ASSERT_GT(one.port, 0);
    ASSERT_GT(two.port, 0);
    ASSERT_EQ(submit(one.port, {"alice", ALICE, slow.run, slow.image, ""}).status, 201);
    const int rounds = postgres ? 40 : 10;
    int slower_first = 0;
    for (int round = 0; round < rounds; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        sql(db, {"DELETE FROM runs"});
        const board &to_fast = round % 2 ? one : two, &to_slow = round % 2 ? two : one;
        auto faster = std::async(std::launch::async, [&] {
            return submit(to_fast.port, {"alice", ALICE, fast.run, "", fast.key});
        });
        sent slower = submit(to_slow.port, {"alice", ALICE, slow.run, "", slow.key});
        EXPECT_EQ(faster.get().status, 201);
        EXPECT_TRUE(slower.status == 201 || slower.status == 200) << slower.status << slower.body;
        slower_first += slower.status == 201;
        std::vector<std::string> kept = sql(db, {"SELECT time FROM runs"});
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(std::stoi(kept[0]), time_of(fast.run));
    }
    printf("%d rounds on %s; in %d the slower run was stored first\n", rounds,
           postgres ? "PostgreSQL through the slow proxy" : "SQLite", slower_first);
    EXPECT_EQ(stop_board(one), 0);
    EXPECT_EQ(stop_board(two), 0);
    if (postgres) {
        shutdown(proxy.listener, SHUT_RDWR);
        close(proxy.listener);
        proxy.accepting.join();
    }
}

// A level is what the game plays: an image without a pickup, or larger than the screen, is refused with the
// game's reason, which names no path of the board.
TEST(BoardLevels, RefusesImagesTheGameWouldNotPlay)
{
    board b = start_board(fresh_database());
    ASSERT_GT(b.port, 0);
    played empty = play({"....", "....", "####"}, "1 press 6\n200 quit\n");
    ASSERT_FALSE(empty.run.empty()) << "the game finishes a level without a pickup at once, and keeps its run";
    fs::path wide = scratch_dir() / "wide.png";
    SDL_Surface *surface = grid_surface({std::string(400, 'o'), std::string(400, '#')}, 8);
    save_png(surface, wide);
    SDL_FreeSurface(surface);
    played walk = play(walk_to(6), "2 press 6\n200 quit\n");
    struct {
        const char *what;
        submission s;
        std::string says;
    } const cases[] = {
        {"no pickup", {"alice", ALICE, empty.run, empty.image, ""},
         "the run does not verify: the level has no pickup: the game would end it in its first frame"},
        {"wider than the screen", {"alice", ALICE, walk.run, read_text(wide), ""},
         "the run does not verify: level.png is 400x2 pixels, larger than the 320x240 screen: a level has at "
         "most one tile per pixel"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        sent r = submit(b.port, c.s);
        EXPECT_EQ(r.status, 422) << r.body;
        EXPECT_EQ(r.body.value("error", ""), c.says);
    }
    EXPECT_EQ(json::parse(get(b.port, "/api/levels"))["levels"].size(), 0u);
    EXPECT_EQ(stop_board(b), 0);
}

// Another file of the same tiles is the same level: a run played on it joins the level's times, and a copy
// whose "# image" line names it is still a copy.
TEST(BoardLevels, AnotherFileOfTheSameTilesIsTheSameLevel)
{
    board b = start_board(fresh_database());
    ASSERT_GT(b.port, 0);
    played alice = play(walk_to(6), "2 press 6\n200 quit\n");
    sent stored = submit(b.port, {"alice", ALICE, alice.run, alice.image, ""});
    ASSERT_EQ(stored.status, 201) << stored.body;
    std::string level = stored.body["level"];
    fs::path bmp = scratch_dir() / "walk.bmp";
    SDL_Surface *surface = grid_surface(walk_to(6), 24);
    save_bmp(surface, bmp);
    SDL_FreeSurface(surface);
    struct {
        const char *what;
        std::string image, script;
    } const files[] = {
        {"4 bytes appended", alice.image + std::string("\0\0\0\0", 4), "4 press 6\n200 quit\n"},
        {"the same tiles as a 24-bit BMP", read_text(bmp), "3 press 6\n200 quit\n"},
    };
    for (const auto &f : files) {
        SCOPED_TRACE(f.what);
        std::string sum = image_sum(f.image);
        ASSERT_NE(sum, alice.key);
        sent copy = submit(b.port, {"mallory", BOB, with_header(alice.run, "image", sum), f.image, ""});
        EXPECT_EQ(copy.status, 409) << copy.body;
        played own = play(walk_to(6), f.script);
        sent r = submit(b.port, {"carol", CAROL, with_header(own.run, "image", sum), f.image, ""});
        EXPECT_EQ(r.status, 201) << r.body;
        EXPECT_EQ(r.body["level"], level);
        json by_file = json::parse(get(b.port, "/api/levels/" + sum));
        EXPECT_EQ(by_file["level"], level) << "the file's checksum names its level";
        // The game fetches the best run by its own file's checksum and checks it against that file.
        EXPECT_EQ(get(b.port, "/api/levels/" + sum + "/run"), with_header(alice.run, "image", sum));
    }
    json levels = json::parse(get(b.port, "/api/levels"))["levels"];
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_EQ(levels[0]["runs"], 2) << "alice's and carol's best";
    EXPECT_EQ(stop_board(b), 0);
}

// A level's name is its sender's word, shown as theirs; a built-in level, known by its tiles, is named by the
// board whatever a run of it says.
TEST(BoardLevels, NamesALevelWithItsSenderOrAsBuiltIn)
{
    fs::path game = scratch_game(); // the board's one built-in level: walk
    write_level(game, "walk", walk_to(6));
    write_list(game, {"walk"});
    board b = start_board(fresh_database(), {"--levels", (game / "data/levels").string()});
    ASSERT_GT(b.port, 0);
    played builtin = play(walk_to(6), "2 press 6\n200 quit\n"), other = play(walk_to(10), "2 press 6\n200 quit\n");
    sent named_alike = submit(b.port, {"mallory", BOB, other.run, other.image, ""}); // its run says "# level walk"
    ASSERT_EQ(named_alike.status, 201) << named_alike.body;
    sent renamed = submit(b.port, {"mallory", BOB, with_header(builtin.run, "level", "junk"), builtin.image, ""});
    ASSERT_EQ(renamed.status, 201) << renamed.body;
    json levels = json::parse(get(b.port, "/api/levels"))["levels"];
    ASSERT_EQ(levels.size(), 2u);
    for (const json &level : levels) {
        bool is_builtin = level["level"] == renamed.body["level"];
        EXPECT_EQ(level["name"], "walk");
        EXPECT_EQ(level["builtin"], is_builtin);
        EXPECT_EQ(level["sender"], "mallory");
    }
    std::string page = get(b.port, "/");
    EXPECT_NE(page.find(">walk</a></h3><p class=\"by\">built-in level</p>"), std::string::npos) << page;
    EXPECT_NE(page.find(">walk</a></h3><p class=\"by\">sent by mallory</p>"), std::string::npos) << page;
    EXPECT_EQ(stop_board(b), 0);
}

// New level images an hour are limited by number and by bytes, for an address and for a player; a run of a
// level already there is not a new level.
TEST(BoardLevels, LimitsTheNewLevelsOfAnHour)
{
    std::vector<played> runs;
    for (int column : {4, 8, 12}) {
        played p = play(walk_to(column), "2 press 6\n200 quit\n");
        p.image.resize(400, '\0'); // bytes after the image's end: its file is 400 bytes, its tiles the same
        p.run = with_header(p.run, "image", image_sum(p.image));
        runs.push_back(p);
    }
    struct {
        const char *what;
        std::vector<std::string> options;
    } const limits[] = {
        {"two images an hour", {"--level-images", "2"}},
        {"1 KiB of them an hour", {"--level-kb", "1"}},
    };
    for (const auto &limit : limits) {
        SCOPED_TRACE(limit.what);
        board b = start_board(fresh_database(), limit.options);
        ASSERT_GT(b.port, 0);
        EXPECT_EQ(submit(b.port, {"alice", ALICE, runs[0].run, runs[0].image, ""}).status, 201);
        EXPECT_EQ(submit(b.port, {"alice", ALICE, runs[1].run, runs[1].image, ""}).status, 201);
        for (const submission &s : {submission{"alice", ALICE, runs[2].run, runs[2].image, ""},
                                    submission{"bob", BOB, runs[2].run, runs[2].image, ""}}) {
            sent r = submit(b.port, s);
            EXPECT_EQ(r.status, 429) << s.player << r.body;
            EXPECT_EQ(r.body.value("error", "").rfind("too many new levels from this address", 0), 0u) << r.body;
            EXPECT_GT(std::stoi(r.retry_after), 3500);
        }
        sent known = submit(b.port, {"alice", ALICE, runs[0].run, runs[0].image, ""});
        EXPECT_EQ(known.status, 200) << "a known image is no new level" << known.body;
        EXPECT_EQ(stop_board(b), 0);
    }
}

} // namespace
