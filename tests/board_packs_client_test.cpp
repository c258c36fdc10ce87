// board_packs_client_test.cpp -- packs found and installed from a records board: --fetch-packs, --get-pack and the
// chooser's "On the board" lines, against a stand-in board of the test's own that serves the pack API
#include "support.h"
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <atomic>
#include <chrono>
#include <thread>

using json = nlohmann::json;

namespace {

const int BTN_DOWN = 4, BTN_START = 8, BTN_L = 10, BTN_B = 13, BTN_RIGHT = 6;
// L opens the level select screen, START the chooser: the built-in levels, "New pack", then the board's packs.
const std::string TO_FIRST_BOARD_PACK = "2 press 10\n3 release 10\n5 press 8\n6 release 8\n"
                                        "8 press 4\n9 release 4\n10 press 4\n11 release 4\n";

// A stand-in board on loopback, serving what the test gives it, on its own thread.
struct stand_in {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port); }
    void start()
    {
        server.set_tcp_nodelay(true); // a reply's body follows its headers at once, not a delayed ack later
        port = server.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port, 0);
        thread = std::thread([this] { server.listen_after_bind(); });
    }
    ~stand_in()
    {
        server.stop();
        if (thread.joinable())
            thread.join();
    }
};

// A player folder with one built-in level.
fs::path player_folder()
{
    fs::path game = scratch_game();
    write_level(game, "home", walk_to_grid(9));
    write_list(game, {"home"});
    return game;
}

// The zip tilerun --export-pack makes of a pack "far" of one level, walked to from the left.
std::string far_zip()
{
    fs::path maker = player_folder(), folder = maker / "data/packs/far";
    fs::create_directories(folder);
    SDL_Surface *image = grid_surface(walk_to_grid(6), 8);
    save_png(image, folder / "walk.png");
    SDL_FreeSurface(image);
    write_text(folder / "level-list", "walk\n");
    write_text(folder / "pack.txt", "title Far Away\nauthor Maker\n");
    run_result made = run_game(maker, "", {"--export-pack", "far", (maker / "far.zip").string()});
    EXPECT_EQ(made.status, 0) << made.out;
    return read_text(maker / "far.zip");
}

json list_entry(const std::string &name, const std::string &title)
{
    return {{"name", name}, {"title", title}, {"author", "Maker"}, {"player", "maker"}, {"levels", 1},
            {"date", "2027-01-05"}};
}

// The pack API for the packs far and near (a route a test registered before keeps its own answer): two pages of the list, each pack's page, far's zip.
void serve_packs(stand_in *board, const std::string &zip)
{
    board->server.Get("/api/packs", [](const httplib::Request &req, httplib::Response &res) {
        std::string page = req.has_param("page") ? req.get_param_value("page") : "0";
        json body;
        if (page == "0")
            body = {{"packs", {list_entry("far", "Far Away")}}, {"next", "/api/packs?page=1"}};
        else if (page == "1")
            body = {{"packs", {list_entry("near", "Near By")}}, {"next", nullptr}};
        else
            res.status = 404, body = {{"error", "no such page"}};
        res.set_content(body.dump(), "application/json");
    });
    board->server.Get("/api/packs/([a-z]+)", [](const httplib::Request &req, httplib::Response &res) {
        json level = {{"name", req.matches[1] == "far" ? "walk" : "step"}, {"key", "0123456789abcdef"},
                      {"author_time", 1234}, {"author_clock", "00:01.234"}, {"record", nullptr}};
        res.set_content(json{{"name", req.matches[1]}, {"levels", {level}}}.dump(), "application/json");
    });
    board->server.Get("/api/packs/far/zip", [zip](const httplib::Request &, httplib::Response &res) {
        res.set_content(zip, "application/zip");
    });
}

const std::string FAR_AND_NEAR = "pack far\ntitle Far Away\nauthor Maker\nplayer maker\ndate 2027-01-05\n"
                                 "level walk 00:01.234\n"
                                 "pack near\ntitle Near By\nauthor Maker\nplayer maker\ndate 2027-01-05\n"
                                 "level step 00:01.234\n";

// The list is fetched, every page, into the player folder; the chooser shows it, B on far installs it
// through the helper and plays it, and its level is finished with its records in the pack's place.
TEST(PacksFromTheBoard, AFetchedPackIsInstalledFromTheChooserAndPlayed)
{
    stand_in board;
    serve_packs(&board, far_zip());
    board.start();
    fs::path game = player_folder();
    run_result fetched = run_game(game, "", {"--board", board.url(), "--fetch-packs"});
    EXPECT_EQ(fetched.status, 0) << fetched.out;
    EXPECT_EQ(fetched.out, "2 packs on the board, listed in the pack chooser\n");
    EXPECT_EQ(read_text(game / "data/user/board/packs"), FAR_AND_NEAR);
    EXPECT_EQ(read_text(game / "data/user/board/url"), board.url() + "\n");

    // B on far, then once installed the level select screen of far: B plays walk, right walks it.
    std::string script = TO_FIRST_BOARD_PACK + "11 shot chooser.bmp\n12 press 13\n13 release 13\n"
                         "300 press 13\n301 release 13\n303 press 6\n500 quit\n";
    run_result run = run_game(game, script);
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(read_text(game / "data/packs/far/level-list"), "walk\n");
    EXPECT_EQ(read_text(game / "data/user/pack"), "far\n");
    EXPECT_NE(run.out.find("Map name: walk"), std::string::npos) << run.out;
    std::string best = read_text(game / "data/user/packs/far/hiscore");
    EXPECT_GT(atoi(best.c_str()), 0) << "walk was finished: " << best;
    EXPECT_FALSE(fs::exists(game / "data/packs/near"));
}

// A download stopped by a button leaves nothing: no pack, no hidden folder of a half install.
TEST(PacksFromTheBoard, ACancelledDownloadLeavesNothing)
{
    stand_in board;
    std::atomic<bool> done{false};
    // The zip's first bytes, then nothing until the test ends: the download is under way when B is pressed.
    board.server.Get("/api/packs/far/zip", [&](const httplib::Request &, httplib::Response &res) {
        res.set_content_provider(100000, "application/zip", [&](size_t offset, size_t, httplib::DataSink &sink) {
            if (offset == 0)
                sink.write("PK\x03\x04", 4);
            for (int i = 0; i < 100 && !done; i++)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return false;
        });
    });
    serve_packs(&board, "");
    board.start();
    fs::path game = player_folder();
    ASSERT_EQ(run_game(game, "", {"--board", board.url(), "--fetch-packs"}).status, 0);
    std::string script = TO_FIRST_BOARD_PACK + "12 press 13\n13 release 13\n18 shot during.bmp\n20 press 4\n"
                         "21 release 4\n40 quit\n";
    auto started = std::chrono::steady_clock::now();
    run_result run = run_game(game, script);
    done = true;
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4)) << "the button stopped it";
    // The progress bar's frame, its top edge all grey, while the download ran.
    EXPECT_EQ(grey_pixels(game / "during.bmp", 150, SDL_Rect{20, 120, 280, 1}), 280);
    EXPECT_TRUE(!fs::exists(game / "data/packs") || fs::is_empty(game / "data/packs"));
    EXPECT_FALSE(fs::exists(game / "data/user/pack"));
}

// What a hostile board sends as its list: control characters are dropped and texts bounded, names that
// are no pack's left out, and a reply that is no list, or too long, keeps nothing and the old list stays.
TEST(PacksFromTheBoard, AHostileListIsCutToWhatThePlayerCanRead)
{
    const std::string old = "pack old\ntitle Old\nauthor \nplayer \ndate \n";
    struct {
        const char *name;
        std::string reply;
        int status;
        std::string out, kept;
    } cases[] = {
        {"control characters",
         json{{"packs", {list_entry("far", "\x1b]0;x\x07" "Far\x1b[2J\r\n\xc2\x9b" "1A")}}, {"next", nullptr}}.dump(), 0,
         "1 pack on the board, listed in the pack chooser\n",
         "pack far\ntitle ]0;xFar[2J1A\nauthor Maker\nplayer maker\ndate 2027-01-05\nlevel walk 00:01.234\n"},
        {"a long title", json{{"packs", {list_entry("far", std::string(5000, 'x'))}}, {"next", nullptr}}.dump(), 0,
         "1 pack on the board, listed in the pack chooser\n",
         "pack far\ntitle " + std::string(40, 'x') + "\nauthor Maker\nplayer maker\ndate 2027-01-05\nlevel walk 00:01.234\n"},
        {"no pack names", json{{"packs", {list_entry("../up", "Up"), list_entry(".hidden", "H"), list_entry("", "E")}},
                               {"next", nullptr}}.dump(), 0, "0 packs on the board, listed in the pack chooser\n", ""},
        {"malformed JSON", "{\"packs\": [", 1, "the board's pack list is not a list of packs: nothing kept\n", old},
        {"a list of no packs", "{\"packs\": 7}", 1, "the board's pack list is not a list of packs: nothing kept\n", old},
        {"a huge reply", "{\"packs\": [], \"x\": \"" + std::string(2 << 20, 'x') + "\"}", 1,
         "the board's pack list: no answer (a reply of more than 1048576 bytes)\n", old},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        stand_in board;
        std::string reply = c.reply;
        board.server.Get("/api/packs", [reply](const httplib::Request &, httplib::Response &res) {
            res.set_content(reply, "application/json");
        });
        serve_packs(&board, "");
        board.start();
        fs::path game = player_folder();
        fs::create_directories(game / "data/user/board");
        write_text(game / "data/user/board/packs", old);
        run_result run = run_game(game, "", {"--board", board.url(), "--fetch-packs"});
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(read_text(game / "data/user/board/packs"), c.kept);
    }
}

// A board that never stops saying there is a next page: the list ends at 500 packs, ten pages of 50.
TEST(PacksFromTheBoard, AnEndlessListIsBounded)
{
    stand_in board;
    std::atomic<int> pages{0};
    board.server.Get("/api/packs", [&](const httplib::Request &req, httplib::Response &res) {
        pages++;
        json packs = json::array();
        for (int i = 0; i < 50; i++)
            packs.push_back(list_entry("p" + req.get_param_value("page") + "x" + std::to_string(i), "P"));
        res.set_content(json{{"packs", packs}, {"next", "/api/packs?page=0"}}.dump(), "application/json");
    });
    board.server.Get("/api/packs/([a-z0-9]+)", [](const httplib::Request &, httplib::Response &res) {
        res.set_content(json{{"levels", json::array()}}.dump(), "application/json");
    });
    serve_packs(&board, "");
    board.start();
    fs::path game = player_folder();
    run_result run = run_game(game, "", {"--board", board.url(), "--fetch-packs"}, "", 120);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "500 packs on the board, listed in the pack chooser\n");
    EXPECT_EQ(pages, 10);
    EXPECT_EQ(lines_of(read_text(game / "data/user/board/packs")).size(), 500u * 5);
}

// --get-pack installs only what --add-pack would: a zip that is none, one over the size limit and a pack
// already installed are refused, with nothing in data/packs/ changed.
TEST(PacksFromTheBoard, AHostileZipIsRefused)
{
    const std::string zip = far_zip();
    struct {
        const char *name;
        std::string served;
        bool installed_before;
        std::string out;
    } cases[] = {
        {"no zip", "\x1b[2Jnot a zip", false, "far: refused, nothing installed: "},
        {"too large", std::string((4 << 20) + 2, 'P'), false,
         "far: no answer (a reply of more than 4194305 bytes)\n"},
        {"already installed", zip, true, "far: refused, nothing installed: "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        stand_in board;
        serve_packs(&board, c.served);
        board.start();
        fs::path game = player_folder();
        if (c.installed_before) {
            fs::create_directories(game / "data/packs/far");
            write_text(game / "data/packs/far/level-list", "mine\n");
        }
        run_result run = run_game(game, "", {"--board", board.url(), "--get-pack", "far"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out.rfind(c.out, 0), 0u) << run.out;
        EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << run.out;
        std::vector<std::string> left;
        if (fs::exists(game / "data/packs"))
            for (const auto &entry : fs::directory_iterator(game / "data/packs"))
                left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, c.installed_before ? std::vector<std::string>{"far"} : std::vector<std::string>{});
        if (c.installed_before) {
            EXPECT_EQ(read_text(game / "data/packs/far/level-list"), "mine\n");
        }
    }
    stand_in board;
    serve_packs(&board, zip);
    board.start();
    run_result run = run_game(player_folder(), "", {"--board", board.url(), "--get-pack", "../far"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "../far: no pack name\n");
}

} // namespace
