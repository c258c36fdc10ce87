// board_test.cpp -- the records board run as a program: submissions checked and stored, refusals with their
// reasons, reads, limits. On SQLite, or on the PostgreSQL database TILERUN_BOARD_TEST_DB names.
#include "board_support.h"
#include "level.h"
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <pqxx/pqxx>
#include <netinet/in.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <sstream>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using json = nlohmann::json;

namespace {

// Quotes, a comment and a statement end: stored as a name, run as nothing.
const std::string SQL_NAME = "x'); DROP TABLE runs;--";

class Board : public ::testing::Test {
  protected:
    void SetUp() override { b = start_board(fresh_database()); ASSERT_GT(b.port, 0); }
    void TearDown() override { EXPECT_EQ(stop_board(b), 0) << "the board stops cleanly on SIGTERM"; }
    board b;
};

// Each submission gets its status and its reason; only the verified ones are stored, once a player.
TEST_F(Board, VerifiesEverySubmissionAndStoresOnlyVerifiedRuns)
{
    played slow = play(walk_to(6), "5 press 6\n200 quit\n"), fast = play(walk_to(6), "2 press 6\n200 quit\n");
    played other = play(walk_to(10), "2 press 6\n200 quit\n"), mid = play(walk_to(6), "3 press 6\n200 quit\n");
    ASSERT_EQ(slow.key, fast.key);
    ASSERT_NE(slow.key, other.key);
    std::string forged = fast.run;
    size_t at = forged.find("# time ");
    int fast_time = std::stoi(fast.run.substr(at + 7)), slow_time = std::stoi(slow.run.substr(slow.run.find("# time ") + 7));
    int mid_time = std::stoi(mid.run.substr(mid.run.find("# time ") + 7));
    ASSERT_LT(fast_time, mid_time);
    ASSERT_LT(mid_time, slow_time);
    forged.replace(at, forged.find('\n', at) - at, "# time " + std::to_string(fast_time - 25));

    struct {
        const char *what;
        submission s;
        int status;
        std::string says; // the start of the message or the error
    } const cases[] = {
        {"a level's first run brings its image", {"alice", ALICE, slow.run, slow.image, ""}, 201, "verified and stored"},
        {"the same run again", {"alice", ALICE, slow.run, "", slow.key}, 200, "verified " },
        {"a faster run replaces it", {"alice", ALICE, fast.run, "", fast.key}, 201, "verified and stored"},
        {"the slower one is not stored again", {"alice", ALICE, slow.run, "", slow.key}, 200, "verified"},
        {"a claimed name with another token", {"alice", BOB, fast.run, "", fast.key}, 403, "the name alice belongs"},
        {"a forged time", {"bob", BOB, forged, "", fast.key}, 422, "the run does not verify: the run does not complete"},
        {"a run of another image", {"bob", BOB, other.run, fast.image, ""}, 422,
         "the run does not verify: the run is of another level image"},
        {"a run given as of another level", {"bob", BOB, other.run, other.image, fast.key}, 422, "the run is of level"},
        {"an unknown level without its image", {"bob", BOB, other.run, "", other.key}, 404, "the board has no level"},
        {"a name with a control character", {"bo\x1b[2Jb", BOB, fast.run, "", fast.key}, 400, "a player name is"},
        {"a name with a C1 control character", {"bo\xc2\x9b" "b", BOB, fast.run, "", fast.key}, 400, "a player name is"},
        {"a name that is not UTF-8", {"bo\xff", BOB, fast.run, "", fast.key}, 400, "a player name is"},
        {"a short token", {"bob", "short", fast.run, "", fast.key}, 400, "a token is"},
        {"an image that is neither PNG nor BMP", {"bob", BOB, fast.run, "GIF89a....", ""}, 415, "a level image is"},
        {"a run that is no run", {"bob", BOB, "hello\n", fast.image, ""}, 422, "the run does not verify: the run file is broken"},
        {"SQL in a name", {SQL_NAME, BOB, mid.run, "", mid.key}, 201, "verified and stored"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        sent r = submit(b.port, c.s);
        EXPECT_EQ(r.status, c.status) << r.body;
        std::string says = r.body.value("error", r.body.value("message", std::string()));
        EXPECT_EQ(says.rfind(c.says, 0), 0u) << says;
    }

    json top = json::parse(get(b.port, "/api/levels/" + fast.key));
    ASSERT_EQ(top["times"].size(), 2u) << top;
    EXPECT_EQ(top["name"], "walk");
    EXPECT_EQ(top["times"][0]["player"], "alice");
    EXPECT_EQ(top["times"][0]["time"], fast_time);
    EXPECT_EQ(top["times"][1]["player"], SQL_NAME);
    EXPECT_EQ(top["times"][1]["time"], mid_time);
    json levels = json::parse(get(b.port, "/api/levels"))["levels"];
    ASSERT_EQ(levels.size(), 1u) << "the other level was never stored";
    EXPECT_EQ(levels[0]["runs"], 2);
    int status;
    get(b.port, "/api/levels/" + other.key, &status);
    EXPECT_EQ(status, 404);

    EXPECT_EQ(get(b.port, "/api/levels/" + fast.key + "/run"), fast.run) << "the best run, byte for byte";
    EXPECT_EQ(get(b.port, "/api/levels/" + fast.key + "/run?player=" + httplib::detail::encode_query_param(SQL_NAME)),
              mid.run);
    json mine = json::parse(get(b.port, "/api/players/alice"));
    ASSERT_EQ(mine["times"].size(), 1u);
    EXPECT_EQ(mine["times"][0]["time"], fast_time);
    get(b.port, "/api/players/bob", &status);
    EXPECT_EQ(status, 404) << "refused runs claim no name";
    EXPECT_EQ(get(b.port, "/levels/" + fast.key + ".png"), fast.image);
    EXPECT_EQ(get(b.port, "/levels/" + top["level"].get<std::string>() + ".png"), fast.image) << "by the level's key";
}

// Bodies beyond the limit and bodies that are not forms are refused before any check.
TEST_F(Board, RefusesHugeAndMalformedBodies)
{
    httplib::Client client("127.0.0.1", b.port);
    struct {
        const char *what;
        std::string body, type;
        int status;
    } const cases[] = {
        {"a body of 2 MB", std::string(2 << 20, 'x'), "multipart/form-data; boundary=zz", 413},
        {"a form cut short", "--zz\r\nContent-Disposition: form-data; name=\"run\"\r\n\r\nabc", "multipart/form-data; boundary=zz", 400},
        {"no form at all", "player=alice", "application/x-www-form-urlencoded", 400},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        httplib::Result r = client.Post("/api/runs", c.body, c.type.c_str());
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status);
        EXPECT_TRUE(json::parse(r->body, nullptr, false).contains("error")) << r->body;
    }
}

// A flood from one address is cut off with 429 and a time to wait; another address is still served.
TEST_F(Board, LimitsTheRateOfOneAddress)
{
    played p = play(walk_to(6), "2 press 6\n200 quit\n");
    int refused = 0, first_refused = -1;
    for (int i = 0; i < 30; i++) {
        sent r = submit(b.port, {"flood", ALICE, "not a run", "", p.key});
        if (r.status == 429) {
            refused++;
            if (first_refused < 0)
                first_refused = i;
            EXPECT_GE(std::stoi(r.retry_after), 1);
        }
    }
    EXPECT_EQ(first_refused, 20) << "20 at once, then about one a second";
    EXPECT_GE(refused, 8);
}

// A run of the longest time a run may claim is played out to its end, and a longer claim is refused
// before any frame: no check can last for ever. The board goes on either way. An hour of frames costs
// a few seconds of CPU, more on SDL 1.2 over SDL2 and under the sanitizers, so the worker gets room.
TEST(BoardLimits, NoCheckOutlastsTheLongestClaim)
{
    board b = start_board(fresh_database(), {"--check-cpu", "120", "--check-time", "240"});
    ASSERT_GT(b.port, 0);
    played p = play(walk_to(6), "2 press 6\n200 quit\n");
    // No button at all, on a floor: the player stands for the whole hour and takes no pickup.
    std::string head = p.run.substr(0, p.run.find("# time "));
    sent r = submit(b.port, {"idle", ALICE, head + "# time 3600000\n# end\n", p.image, ""});
    EXPECT_EQ(r.status, 422) << r.body;
    EXPECT_EQ(r.body.value("error", ""), "the run does not verify: the run does not complete");
    r = submit(b.port, {"idle", ALICE, head + "# time 3600025\n# end\n", p.image, ""});
    EXPECT_EQ(r.status, 422) << r.body;
    EXPECT_EQ(r.body.value("error", ""), "the run does not verify: the run file is broken (line 4: the time is a "
                                         "positive multiple of 25, at most 3600000)");
    EXPECT_EQ(submit(b.port, {"idle", ALICE, p.run, p.image, ""}).status, 201);
    EXPECT_EQ(stop_board(b), 0);
}

// A board started again on its database finds everything where it was.
TEST(BoardStore, KeepsItsDataAcrossRestarts)
{
    std::string db = fresh_database();
    board b = start_board(db);
    played p = play(walk_to(6), "2 press 6\n200 quit\n");
    ASSERT_EQ(submit(b.port, {"alice", ALICE, p.run, p.image, ""}).status, 201);
    EXPECT_EQ(stop_board(b), 0);
    b = start_board(db);
    ASSERT_GT(b.port, 0);
    EXPECT_EQ(get(b.port, "/api/levels/" + p.key + "/run"), p.run);
    EXPECT_EQ(submit(b.port, {"alice", BOB, p.run, "", p.key}).status, 403) << "the name's claim too";
    EXPECT_EQ(stop_board(b), 0);
}

} // namespace

namespace {

// Grey text pixels of the select screen (150, 150, 150) between two rows of a screenshot.
int grey_rows(const fs::path &shot, int from, int to)
{
    SDL_Surface *image = SDL_LoadBMP(shot.c_str());
    EXPECT_NE(image, nullptr) << shot;
    int count = 0;
    for (int y = from; image && y < to; y++)
        for (int x = 0; x < image->w; x++) {
            Uint8 r, g, bl;
            SDL_GetRGB(get_pixel(image, x, y), image->format, &r, &g, &bl);
            count += r > 100 && r < 200 && abs(r - g) < 8 && abs(g - bl) < 8; // 150 grey on a 16-bit screen
        }
    SDL_FreeSurface(image);
    return count;
}

} // namespace

// One player's folder sends its best runs; another's fetches them: the select screen shows the world's
// best time, and the ghost can run it.
TEST_F(Board, TheGameSendsAndFetches)
{
    std::string url = "http://127.0.0.1:" + std::to_string(b.port);
    fs::path sender = scratch_game(), fetcher = scratch_game();
    for (const fs::path &game : {sender, fetcher}) {
        write_level(game, "a", walk_to(6));
        write_level(game, "b", walk_to(10));
        write_list(game, {"a", "b"});
    }
    run_game(sender, "2 press 6\n23 quit\n", {"1"}); // left in the frame that finishes a, before b starts
    run_result sent = run_game(sender, "", {"--board", url, "--send", "--name", "alice"});
    EXPECT_EQ(sent.status, 0) << sent.out;
    EXPECT_EQ(sent.out, "1 a: verified and stored: 00:00.575\n") << "b has no best time to send";
    run_result again = run_game(sender, "", {"--board", "--send"});
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_NE(again.out.find("not faster than your best"), std::string::npos) << "the URL and name were kept";

    // L opens the select screen in the first frame; its picture is taken in its third pass.
    const std::string select = "1 press 10\n1 release 10\n4 shot select.bmp\n6 quit\n";
    run_game(fetcher, select, {"1"});
    int before = grey_rows(fetcher / "select.bmp", 40, 70);
    run_result fetched = run_game(fetcher, "", {"--board", url, "--fetch"});
    EXPECT_EQ(fetched.status, 0) << fetched.out;
    EXPECT_EQ(fetched.out, "1 a: world best 00:00.575\n2 b: no run on the board\n");
    EXPECT_EQ(read_text(fetcher / "data/user/board/a.run"), read_text(sender / "data/user/runs/a.run"));
    run_game(fetcher, select, {"1"});
    EXPECT_EQ(before, 0);
    EXPECT_GT(grey_rows(fetcher / "select.bmp", 40, 70), 100) << "the world's best time under the player's";

    // The fetcher has no run of its own: a ghost shows only when the choice is the world's best.
    for (const char *choice : {"1\n", "2\n"}) {
        write_text(fetcher / "data/user/ghost", choice);
        run_game(fetcher, "20 shot ghost.bmp\n25 quit\n", {"1"});
        EXPECT_EQ(magenta(fetcher / "ghost.bmp") > 0, choice[0] == '2') << choice;
    }
}

// A name a reader would take for a stored one is refused, by its script before any check, or by its
// look once the run is checked; the same name in another normal form is the same name.
TEST_F(Board, RefusesANameThatLooksLikeAStoredOne)
{
    // Each player sends a play of their own: the same play under two names is a copy.
    played p = play(walk_to(6), "2 press 6\n200 quit\n"), q = play(walk_to(6), "3 press 6\n200 quit\n");
    ASSERT_EQ(submit(b.port, {"alice", ALICE, p.run, p.image, ""}).status, 201);
    ASSERT_EQ(submit(b.port, {"zo\u00eb", BOB, q.run, "", q.key}).status, 201);
    const std::string cyrillic_alice = "\u0430\u04c0\u0456\u0441\u0435"; // a palochka for the l
    struct {
        const char *what;
        std::string player, token;
        int status;
        std::string says;
    } const cases[] = {
        {"a Cyrillic a among Latin", "\u0430lice", BOB, 400, "a player name is in one script"},
        {"a zero-width space", "ali\u200bce", BOB, 400, "a player name is without control, format, bidi, zero-width"},
        {"a right-to-left override", "\u202eecila", BOB, 400, "a player name is without control, format, bidi"},
        {"a no-break space", "alice\u00a0", BOB, 400, "a player name is words with one plain space"},
        {"a capital I for the l", "aIice", BOB, 403, "the name aIice looks like alice, another player's"},
        {"all Cyrillic", cyrillic_alice, BOB, 403, "the name " + cyrillic_alice + " looks like alice"},
        {"the same name decomposed, by its owner", "zoe\u0308", BOB, 200, "verified"},
        {"the same name decomposed, by another", "zoe\u0308", ALICE, 403, "the name zo\u00eb belongs to another player"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        sent r = submit(b.port, {c.player, c.token, c.token == BOB ? q.run : p.run, "", p.key});
        EXPECT_EQ(r.status, c.status) << r.body;
        std::string says = r.body.value("error", r.body.value("message", std::string()));
        EXPECT_EQ(says.rfind(c.says, 0), 0u) << says;
    }
    json top = json::parse(get(b.port, "/api/levels/" + p.key));
    ASSERT_EQ(top["times"].size(), 2u) << top;
    EXPECT_EQ(top["times"][1]["player"], "zo\u00eb") << "kept in its composed form";
}

namespace {

// The token a game folder keeps for a board, "" when it has none.
std::string kept_token(const fs::path &game, const std::string &url)
{
    std::istringstream lines(read_text(game / "data/user/board/tokens"));
    for (std::string line; std::getline(lines, line);)
        if (line.find(' ') != std::string::npos && line.substr(line.find(' ') + 1) == url)
            return line.substr(0, line.find(' '));
    return "";
}

// A game folder with the levels given, whose first level has a best time with its run: right from the
// frame `press`, which finishes it 21 frames later. The game is left in that frame, before right still
// held runs another attempt.
fs::path game_with_a_best(const std::vector<std::string> &levels = {"a"}, int press = 2)
{
    fs::path game = scratch_game();
    for (const std::string &level : levels)
        write_level(game, level, walk_to(6));
    write_list(game, levels);
    run_game(game, std::to_string(press) + " press 6\n" + std::to_string(press + 21) + " quit\n", {"1"});
    return game;
}

} // namespace

// Each board gets a token of its own, so a board that is sent one cannot post as the player on another.
// A folder an older game used keeps its one token for the board it remembers.
TEST(BoardClient, KeepsATokenPerBoard)
{
    board a = start_board(fresh_database()), b = start_board((scratch_dir() / "b.sqlite").string());
    ASSERT_GT(a.port, 0);
    ASSERT_GT(b.port, 0);
    std::string url_a = "http://127.0.0.1:" + std::to_string(a.port), url_b = "http://127.0.0.1:" + std::to_string(b.port);
    const std::string old = "0123456789abcdef0123456789abcdef0123456789abcdef";
    struct {
        const char *what;
        std::string player;
        bool older; // the folder holds an older game's one token, and the URL of board a
        int press;  // the frame of the one press: each player plays their own run, a copy is refused
        const char *stored;
    } const cases[] = {{"a new folder", "bob", false, 2, "1 a: verified and stored: 00:00.575\n"},
                       {"an older game's folder", "alice", true, 3, "1 a: verified and stored: 00:00.600\n"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::path game = game_with_a_best({"a"}, c.press);
        std::string run = read_text(game / "data/user/runs/a.run"), key = run.substr(run.find("# image ") + 8, 16);
        if (c.older) {
            fs::create_directories(game / "data/user/board");
            write_text(game / "data/user/board/token", old + "\n");
            write_text(game / "data/user/board/url", url_a + "\n");
            ASSERT_EQ(submit(a.port, {c.player, old, run, read_text(game / "data/levels/a.png"), ""}).status, 201);
        }
        run_result to_a = run_game(game, "", {"--board", url_a, "--send", "--name", c.player});
        EXPECT_EQ(to_a.status, 0) << to_a.out;
        run_result to_b = run_game(game, "", {"--board", url_b, "--send"});
        EXPECT_EQ(to_b.status, 0) << to_b.out;
        EXPECT_EQ(to_b.out, c.stored);

        std::string token_a = kept_token(game, url_a), token_b = kept_token(game, url_b);
        EXPECT_EQ(token_a.size(), 48u);
        EXPECT_EQ(token_b.size(), 48u);
        EXPECT_NE(token_a, token_b);
        EXPECT_EQ(token_a == old, c.older);
        struct stat file;
        ASSERT_EQ(stat((game / "data/user/board/tokens").c_str(), &file), 0);
        EXPECT_EQ(file.st_mode & 0777, 0600u);
        EXPECT_EQ(submit(a.port, {c.player, token_b, run, "", key}).status, 403) << "board b's token on board a";
        EXPECT_EQ(submit(a.port, {c.player, token_a, run, "", key}).status, 200) << "board a's own";
    }
    EXPECT_EQ(stop_board(a), 0);
    EXPECT_EQ(stop_board(b), 0);
}

namespace {

// A socket bound to a free port of the loopback address, and that port's URL.
int loopback_socket(std::string *url)
{
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    EXPECT_EQ(bind(listener, (sockaddr *)&at, sizeof at), 0);
    EXPECT_EQ(getsockname(listener, (sockaddr *)&at, &size), 0);
    *url = "http://127.0.0.1:" + std::to_string(ntohs(at.sin_port));
    return listener;
}

} // namespace

// A "board" that takes the connection and never answers costs the game one wait within its deadline:
// it says so and asks nothing more, for sending and for fetching.
TEST(BoardClient, StopsAtTheFirstRequestWithoutAnswer)
{
    std::string url;
    int listener = loopback_socket(&url);
    ASSERT_EQ(listen(listener, 16), 0); // the kernel completes the connections; nobody reads them
    fs::path game = game_with_a_best({"a", "b"});
    run_game(game, "2 press 6\n200 quit\n", {"2"});
    for (const char *mode : {"--send", "--fetch"}) {
        SCOPED_TRACE(mode);
        auto start = std::chrono::steady_clock::now();
        run_result r = run_game(game, "", {"--board", url, mode, "--name", "alice", "--timeout", "3"});
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out.rfind("1 a: no answer (Operation timed out after ", 0), 0u) << r.out;
        EXPECT_EQ(r.out.substr(r.out.find('\n') + 1), "stopped: the board did not answer\n") << "level b is not tried";
        EXPECT_LT(took, 3 + 10) << "the deadline, and the game's start";
    }
    close(listener);
}

// A board's messages reach the terminal without their control characters: no title set, no screen
// cleared, no line forged.
TEST(BoardClient, PrintsNoControlCharacterABoardSends)
{
    const std::string says = "\x1b]0;x\x07owned\x1b[2J\r\n\xc2\x9b" "1A";
    httplib::Server liar;
    auto answer = [&](int status) {
        return [&, status](const httplib::Request &, httplib::Response &res) {
            res.status = status;
            res.set_content(json{{"error", says}}.dump(), "application/json");
        };
    };
    liar.Post("/api/runs", answer(403));
    liar.Get("/api/levels/([0-9a-f]{16})/run", answer(500));
    int port = liar.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving([&] { liar.listen_after_bind(); });
    fs::path game = game_with_a_best();
    std::string url = "http://127.0.0.1:" + std::to_string(port);
    for (const char *mode : {"--send", "--fetch"}) {
        SCOPED_TRACE(mode);
        run_result r = run_game(game, "", {"--board", url, mode, "--name", "alice"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "1 a: ]0;xowned[2J1A\n");
    }
    liar.stop();
    serving.join();
}

// A pack's levels travel like the built-in ones: their runs are sent with the pack's images, and the
// world's best run of every installed pack's level is fetched beside that pack's records, where the
// select screen and the ghost find it.
TEST_F(Board, APacksTimesAreSentAndFetched)
{
    std::string url = "http://127.0.0.1:" + std::to_string(b.port);
    fs::path sender = scratch_game(), fetcher = scratch_game();
    for (const fs::path &game : {sender, fetcher}) {
        write_level(game, "b", walk_to(10));
        write_list(game, {"b"});
        fs::create_directories(game / "data/packs/p/data/levels");
        write_level(game / "data/packs/p", "a", walk_to(6)); // writes data/packs/p/data/levels/a.png
        fs::rename(game / "data/packs/p/data/levels/a.png", game / "data/packs/p/a.png");
        fs::remove_all(game / "data/packs/p/data");
        write_text(game / "data/packs/p/level-list", "a\n");
    }
    run_game(sender, "2 press 6\n200 quit\n", {"--pack", "p", "1"});
    ASSERT_TRUE(fs::exists(sender / "data/user/packs/p/runs/a.run"));
    run_result sent = run_game(sender, "", {"--board", url, "--send", "--name", "alice", "--pack", "p"});
    EXPECT_EQ(sent.status, 0) << sent.out;
    const std::string stored = "p 1 a: verified and stored: "; // then the time, whichever attempt was best
    ASSERT_EQ(sent.out.rfind(stored, 0), 0u) << "the image is the pack's\n" << sent.out;
    std::string time = sent.out.substr(stored.size());

    // The pack's select screen: its picture taken in its third pass, before and after the fetch.
    const std::string select = "1 press 10\n1 release 10\n4 shot select.bmp\n6 quit\n";
    run_game(fetcher, select, {"--pack", "p", "1"});
    int before = grey_rows(fetcher / "select.bmp", 40, 70);
    run_result fetched = run_game(fetcher, "", {"--board", url, "--fetch"});
    EXPECT_EQ(fetched.status, 0) << fetched.out;
    EXPECT_EQ(fetched.out, "1 b: no run on the board\np 1 a: world best " + time);
    run_game(fetcher, select, {"--pack", "p", "1"});
    EXPECT_EQ(before, 0);
    EXPECT_GT(grey_rows(fetcher / "select.bmp", 40, 70), 100) << "the world's best time on the pack level's select screen";
    EXPECT_EQ(read_text(fetcher / "data/user/packs/p/board/a.run"), read_text(sender / "data/user/packs/p/runs/a.run"));
    EXPECT_FALSE(fs::exists(fetcher / "data/user/board/a.run")) << "a built-in level's place";
    write_text(fetcher / "data/user/ghost", "2\n"); // the world's best as the ghost
    run_game(fetcher, "20 shot ghost.bmp\n25 quit\n", {"--pack", "p", "1"});
    EXPECT_GT(magenta(fetcher / "ghost.bmp"), 0) << "the world's ghost on the pack's level";
}

// A setting is kept once the board took it: a URL where no board answered, or a name the board refused,
// would fail every later command until given again.
TEST_F(Board, TheGameKeepsOnlySettingsTheBoardTook)
{
    std::string nobody;
    close(loopback_socket(&nobody)); // nothing listens there now: a mistyped URL
    std::string url = "http://127.0.0.1:" + std::to_string(b.port);
    fs::path game = game_with_a_best();
    fs::path kept_url = game / "data/user/board/url", kept_name = game / "data/user/board/name";

    run_result r = run_game(game, "", {"--board", nobody, "--send", "--name", "alice"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_FALSE(fs::exists(kept_url)) << "no board answered there";
    EXPECT_FALSE(fs::exists(kept_name));

    r = run_game(game, "", {"--board", url, "--send", "--name", "al\u200bice"}); // a zero-width space
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(read_text(kept_url), url + "\n") << "the board answered";
    EXPECT_FALSE(fs::exists(kept_name)) << "the board refused the name";

    r = run_game(game, "", {"--board", "--send", "--name", "alice"});
    EXPECT_EQ(r.out, "1 a: verified and stored: 00:00.575\n") << r.out;
    EXPECT_EQ(read_text(kept_name), "alice\n");
    r = run_game(game, "", {"--board", "--send"});
    EXPECT_NE(r.out.find("not faster than your best"), std::string::npos) << r.out;
}

// A busy board's Retry-After is waited for, within the command's deadline, so one --send sends every best
// time; a wait past the deadline ends the command, saying so.
TEST(BoardClient, WaitsAsABusyBoardAsks)
{
    board b = start_board(fresh_database(), {"--submit-rate", "60", "--submit-burst", "1"});
    ASSERT_GT(b.port, 0);
    std::string url = "http://127.0.0.1:" + std::to_string(b.port);
    fs::path game = scratch_game();
    const std::vector<std::string> names = {"a", "b", "c"};
    for (size_t i = 0; i < names.size(); i++)
        write_level(game, names[i], walk_to(6 + 2 * (int)i));
    write_list(game, names);
    for (const char *level : {"1", "2", "3"})
        run_game(game, "2 press 6\n200 quit\n", {level});
    run_result sent = run_game(game, "", {"--board", url, "--send", "--name", "alice", "--timeout", "60"});
    EXPECT_EQ(sent.status, 0) << sent.out;
    // How often it waits depends on the board's clock (a level new to the board costs two requests); every
    // level is stored in the end.
    std::istringstream lines(sent.out);
    std::string results;
    int waits = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.find(": waiting 1 s, as the board asks") != std::string::npos)
            waits++;
        else
            results += line + "\n";
    }
    EXPECT_GE(waits, 2) << sent.out;
    std::istringstream each(results);
    int level = 0;
    for (std::string line; std::getline(each, line);) {
        std::string stored = std::to_string(level + 1) + " " + names[(size_t)level] + ": verified and stored: ";
        EXPECT_EQ(line.rfind(stored, 0), 0u) << line;
        level++;
    }
    EXPECT_EQ(level, 3) << sent.out;
    fs::remove_all(game / "data/user/board"); // a new player, whose runs are refused as copies: no matter here
    sleep(2);
    run_result hurried = run_game(game, "", {"--board", url, "--send", "--name", "bob", "--timeout", "1"});
    EXPECT_EQ(hurried.status, 1) << hurried.out;
    EXPECT_NE(hurried.out.find("wait 1 s\nstopped: the board is busy beyond the 1 s deadline\n"), std::string::npos)
        << hurried.out;
    EXPECT_EQ(stop_board(b), 0);
}

namespace {

std::string base64(const std::string &bytes)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        unsigned n = (unsigned char)bytes[i] << 16 | (i + 1 < bytes.size() ? (unsigned char)bytes[i + 1] << 8 : 0) |
                     (i + 2 < bytes.size() ? (unsigned char)bytes[i + 2] : 0);
        text += digits[n >> 18 & 63];
        text += digits[n >> 12 & 63];
        text += i + 1 < bytes.size() ? digits[n >> 6 & 63] : '=';
        text += i + 2 < bytes.size() ? digits[n & 63] : '=';
    }
    return text;
}

// A board started on the database of the first schema, where a level was its file: two files of one level
// become one level, keeping each player's faster run, its runs get their digests (a copy is refused), and a
// level the game would not play goes with its runs.
TEST(BoardStore, TakesOverTheDatabaseOfAnOlderBoard)
{
    played alice = play(walk_to(6), "3 press 6\n200 quit\n"), bob = play(walk_to(6), "2 press 6\n200 quit\n");
    played empty = play({"....", "....", "####"}, "1 press 6\n200 quit\n");
    std::string appended = alice.image + std::string(4, '\0'), sum = image_sum(appended);
    std::string bob_on_appended = with_header(bob.run, "image", sum);
    auto level = [](const std::string &key, const std::string &image) {
        return "('" + key + "', 'walk', 'png', 20, 15, '" + base64(image) + "', 100)";
    };
    auto run = [](const std::string &key, const std::string &player, const std::string &text) {
        return "('" + key + "', '" + player + "', " + std::to_string(std::stoi(text.substr(text.find("# time ") + 7))) +
               ", '" + text + "', 200)";
    };
    std::string db = fresh_database();
    sql(db, {"CREATE TABLE board_schema (version INTEGER NOT NULL)", "INSERT INTO board_schema VALUES (1)",
             "CREATE TABLE levels (image TEXT PRIMARY KEY, name TEXT NOT NULL, format TEXT NOT NULL, width INTEGER NOT"
             " NULL, height INTEGER NOT NULL, bytes TEXT NOT NULL, added BIGINT NOT NULL)",
             "CREATE TABLE players (name TEXT PRIMARY KEY, token_hash TEXT NOT NULL, added BIGINT NOT NULL)",
             "CREATE TABLE runs (image TEXT NOT NULL REFERENCES levels (image), player TEXT NOT NULL REFERENCES"
             " players (name), time INTEGER NOT NULL, run TEXT NOT NULL, added BIGINT NOT NULL, PRIMARY KEY (image,"
             " player))",
             "CREATE INDEX runs_by_time ON runs (image, time, added)", "CREATE INDEX runs_by_player ON runs (player)",
             "INSERT INTO players VALUES ('alice', 'a', 1), ('bob', 'b', 1)",
             "INSERT INTO levels VALUES " + level(alice.key, alice.image) + ", " + level(sum, appended) + ", " +
                 level(empty.key, empty.image),
             // bob's slower time on the first file is kept as it was stored: the faster, on the other file, stays
             "INSERT INTO runs VALUES " + run(alice.key, "alice", alice.run) + ", " +
                 run(alice.key, "bob", with_header(bob.run, "time", "650")) + ", " + run(sum, "bob", bob_on_appended) +
                 ", " + run(empty.key, "alice", empty.run)});
    board b = start_board(db);
    ASSERT_GT(b.port, 0);
    json levels = json::parse(get(b.port, "/api/levels"))["levels"];
    ASSERT_EQ(levels.size(), 1u) << levels;
    json times = json::parse(get(b.port, "/api/levels/" + alice.key))["times"];
    ASSERT_EQ(times.size(), 2u) << times;
    EXPECT_EQ(times[0]["player"], "bob");
    EXPECT_EQ(times[0]["time"], std::stoi(bob.run.substr(bob.run.find("# time ") + 7)));
    EXPECT_EQ(times[1]["player"], "alice");
    EXPECT_EQ(json::parse(get(b.port, "/api/levels/" + sum))["level"], levels[0]["level"]);
    int status;
    get(b.port, "/api/levels/" + empty.key, &status);
    EXPECT_EQ(status, 404) << "the level without a pickup is gone";
    EXPECT_EQ(submit(b.port, {"mallory", CAROL, alice.run, "", alice.key}).status, 409);
    EXPECT_EQ(stop_board(b), 0);
}

} // namespace
