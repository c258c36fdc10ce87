// board_packs_test.cpp -- packs published on a real board with their makers' runs: sent by the game, listed
// and given back, refused when a level is unfinished, the name another player's or the zip hostile, replaced
// by their makers with the records of unchanged levels kept
#include "board_support.h"
#include "packfile.h"
#include "records.h"
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <map>
#include <thread>

namespace {

// Pack p's level image: a floor with the pickup at the column.
void put_level(const fs::path &game, const std::string &name, int column)
{
    fs::path packs = game / "data/packs/p";
    fs::create_directories(packs / "data/levels");
    write_level(packs, name, walk_to(column)); // writes data/packs/p/data/levels/NAME.png
    fs::rename(packs / "data/levels" / (name + ".png"), packs / (name + ".png"));
    fs::remove_all(packs / "data");
}

// A game folder with pack p: its levels (name, column of the pickup) in list order, and pack.txt.
fs::path maker(const std::vector<std::pair<std::string, int>> &levels)
{
    fs::path game = scratch_game(), packs = game / "data/packs/p";
    std::string list;
    for (const auto &[name, column] : levels) {
        put_level(game, name, column);
        list += name + "\n";
    }
    write_text(packs / "level-list", list);
    write_text(packs / "pack.txt", "title Two walks\nauthor Ada\n");
    return game;
}

// The pack's level N finished by its maker: right from the frame `press`, the game left before the held
// direction runs another attempt.
void finish(const fs::path &game, int level, int press = 2)
{
    run_game(game, std::to_string(press) + " press 6\n" + std::to_string(press + 40) + " quit\n",
             {"--pack", "p", std::to_string(level)});
}

std::string run_of(const fs::path &game, const std::string &level)
{
    return read_text(game / "data/user/packs/p/runs" / (level + ".run"));
}

// What --export-pack writes of the maker's pack.
std::string exported(const fs::path &game)
{
    run_result r = run_game(game, "", {"--export-pack", "p", "p.zip"});
    EXPECT_EQ(r.status, 0) << r.out;
    return read_text(game / "p.zip");
}

sent post_pack(int port, const std::string &player, const std::string &token, const std::string &zip,
               const std::map<std::string, std::string> &runs)
{
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(60, 0);
    httplib::MultipartFormDataItems form = {{"player", player, "", ""}, {"token", token, "", ""},
                                            {"pack", zip, "p.zip", "application/zip"}};
    for (const auto &[level, run] : runs)
        form.push_back({"run", run, level + ".run", "text/plain"});
    httplib::Result r = client.Post("/api/packs", form);
    if (!r)
        return {-1, nullptr, ""};
    return {r->status, json::parse(r->body, nullptr, false), r->get_header_value("Retry-After")};
}

json get_json(int port, const std::string &path, int *status = nullptr)
{
    return json::parse(get(port, path, status), nullptr, false);
}

class BoardPacks : public ::testing::Test {
  protected:
    void SetUp() override
    {
        temp = scratch_dir() / "board-tmp";
        fs::create_directories(temp);
        db = fresh_database();
        b = start_board(db, {}, [this] { setenv("TMPDIR", temp.c_str(), 1); });
        ASSERT_GT(b.port, 0);
        url = "http://127.0.0.1:" + std::to_string(b.port);
    }
    void TearDown() override
    {
        EXPECT_EQ(stop_board(b), 0);
        // The board's own scratch folders for checks of packs are gone.
        for (const auto &entry : fs::directory_iterator(temp))
            EXPECT_NE(entry.path().filename().string().rfind("tilerun-pack-", 0), 0u) << entry.path();
    }
    fs::path temp;
    std::string db, url;
    board b;
};

// A pack made and finished in one folder is published by the game with its runs; the board lists it, gives
// its levels in list order with their author times and records, and its zip byte for byte.
TEST_F(BoardPacks, PublishesAPackWithItsRunsAndGivesItBack)
{
    fs::path game = maker({{"start", 10}, {"end", 6}});
    finish(game, 1);
    finish(game, 2);
    run_result r = run_game(game, "", {"--board", url, "--send-pack", "p", "--name", "alice"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "p: published p: 2 levels\n");
    EXPECT_EQ(read_text(game / "data/user/board/name"), "alice\n") << "the name the board took is kept";

    json list = get_json(b.port, "/api/packs");
    ASSERT_EQ(list["packs"].size(), 1u) << list;
    EXPECT_EQ(list["packs"][0]["name"], "p");
    EXPECT_EQ(list["packs"][0]["title"], "Two walks");
    EXPECT_EQ(list["packs"][0]["author"], "Ada");
    EXPECT_EQ(list["packs"][0]["player"], "alice");
    EXPECT_EQ(list["packs"][0]["levels"], 2);
    EXPECT_TRUE(list["next"].is_null());

    json pack = get_json(b.port, "/api/packs/p");
    ASSERT_EQ(pack["levels"].size(), 2u) << pack;
    const char *names[] = {"start", "end"};
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(names[i]);
        const json &level = pack["levels"][i];
        std::string run = run_of(game, names[i]);
        int time = std::stoi(run.substr(run.find("\n# time ") + 8));
        EXPECT_EQ(level["name"], names[i]);
        EXPECT_EQ(level["author_time"], time);
        EXPECT_EQ(level["author_clock"], clock_text(time));
        EXPECT_EQ(level["record"], (json{{"player", "alice"}, {"time", time}, {"clock", clock_text(time)}}));
        // The author's run is alice's run of that level on the board.
        int status = 0;
        EXPECT_EQ(get(b.port, "/api/levels/" + level["key"].get<std::string>() + "/run?player=alice", &status), run);
        EXPECT_EQ(status, 200);
    }
    EXPECT_NE(pack["levels"][0]["key"], pack["levels"][1]["key"]);

    int status = 0;
    EXPECT_EQ(get(b.port, "/api/packs/p/zip", &status), exported(game));
    EXPECT_EQ(status, 200);
    for (const char *path : {"/api/packs/q", "/api/packs/q/zip", "/api/packs?page=1000001"}) {
        get(b.port, path, &status);
        EXPECT_EQ(status, 404) << path;
    }
}

// A level its maker did not finish is named and nothing is published: the game sends nothing, and a board
// sent the pack without that run, or with a run of another level as its run, refuses it.
TEST_F(BoardPacks, RefusesAPackWithAnUnfinishedLevel)
{
    fs::path game = maker({{"start", 6}, {"end", 10}});
    finish(game, 1);
    run_result r = run_game(game, "", {"--board", url, "--send-pack", "p", "--name", "alice"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "p: end has no best time with its run: finish it, then send the pack; nothing sent\n");
    EXPECT_FALSE(fs::exists(game / "data/user/board/name")) << "no board took the name";

    std::string zip = exported(game), start = run_of(game, "start");
    struct {
        const char *what;
        std::map<std::string, std::string> runs;
        std::string error; // how the refusal starts
    } const cases[] = {
        {"no run of end", {{"start", start}}, "end: its maker has not finished it"},
        {"start's run as end's", {{"start", start}, {"end", start}}, "end: the run does not verify: "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        sent s = post_pack(b.port, "alice", ALICE, zip, c.runs);
        EXPECT_EQ(s.status, 422) << s.body;
        EXPECT_EQ(s.body["error"].get<std::string>().rfind(c.error, 0), 0u) << s.body;
    }
    EXPECT_TRUE(get_json(b.port, "/api/packs")["packs"].empty());
    EXPECT_EQ(sql(db, {"SELECT COUNT(*) FROM runs"}), std::vector<std::string>{"0"}) << "no run of the pack is kept";
}

// A pack name is its first publisher's: another player's pack of that name is refused; its publisher's own
// resend replaces the pack, and an unchanged level keeps its records (here another player's faster run)
// while a changed one is a new level with its new author time.
TEST_F(BoardPacks, ReplacesOnlyItsPublishersPackAndKeepsRecordsOfUnchangedLevels)
{
    fs::path alice = maker({{"start", 6}, {"end", 10}});
    finish(alice, 1, 3);
    finish(alice, 2);
    ASSERT_EQ(run_game(alice, "", {"--board", url, "--send-pack", "p", "--name", "alice"}).status, 0);
    json before = get_json(b.port, "/api/packs/p");

    fs::path bob = maker({{"start", 6}});
    finish(bob, 1, 2); // faster than alice's: a record on the unchanged level
    run_result taken = run_game(bob, "", {"--board", url, "--send-pack", "p", "--name", "bob"});
    EXPECT_EQ(taken.status, 1);
    EXPECT_EQ(taken.out, "p: the pack name p is another player's\n");
    EXPECT_FALSE(fs::exists(bob / "data/user/board/name")) << "a name the board did not take is not kept";
    sent direct = post_pack(b.port, "bob", BOB, exported(bob), {{"start", run_of(bob, "start")}});
    EXPECT_EQ(direct.status, 403);
    ASSERT_EQ(submit(b.port, {"bob", BOB, run_of(bob, "start"), "", before["levels"][0]["key"]}).status, 201);

    // alice moves the pickup of end nearer and finishes it again, faster than on its old image.
    put_level(alice, "end", 8);
    finish(alice, 2);
    run_result again = run_game(alice, "", {"--board", url, "--send-pack", "p"});
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_EQ(again.out, "p: replaced p: 2 levels\n");

    json after = get_json(b.port, "/api/packs/p");
    ASSERT_EQ(after["levels"].size(), 2u) << after;
    EXPECT_EQ(after["player"], "alice");
    EXPECT_EQ(after["levels"][0]["key"], before["levels"][0]["key"]);
    EXPECT_EQ(after["levels"][0]["author_time"], before["levels"][0]["author_time"]);
    EXPECT_EQ(after["levels"][0]["record"]["player"], "bob") << "the record of the unchanged level stays";
    EXPECT_NE(after["levels"][1]["key"], before["levels"][1]["key"]);
    std::string end = run_of(alice, "end");
    EXPECT_EQ(after["levels"][1]["author_time"], std::stoi(end.substr(end.find("\n# time ") + 8)));
    EXPECT_EQ(get_json(b.port, "/api/packs")["packs"].size(), 1u);
    int status = 0;
    EXPECT_EQ(get(b.port, "/api/packs/p/zip", &status), exported(alice)) << "the new zip";
}

struct zip_entry {
    std::string path, bytes;
    std::string link = ""; // for a symbolic link
};

std::string make_zip(const std::vector<zip_entry> &entries)
{
    std::string text;
    archive *zip = archive_write_new();
    archive_write_set_format_zip(zip);
    archive_write_open(
        zip, &text, NULL,
        [](archive *, void *to, const void *bytes, size_t size) {
            static_cast<std::string *>(to)->append(static_cast<const char *>(bytes), size);
            return (la_ssize_t)size;
        },
        NULL);
    for (const zip_entry &e : entries) {
        archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.c_str());
        archive_entry_set_filetype(entry, e.link.empty() ? AE_IFREG : AE_IFLNK);
        archive_entry_set_perm(entry, 0644);
        if (!e.link.empty())
            archive_entry_set_symlink(entry, e.link.c_str());
        archive_entry_set_size(entry, (la_int64_t)e.bytes.size());
        archive_write_header(zip, entry);
        if (!e.bytes.empty())
            archive_write_data(zip, e.bytes.data(), e.bytes.size());
        archive_entry_free(entry);
    }
    archive_write_close(zip);
    archive_write_free(zip);
    return text;
}

// A hostile zip is refused for what the installer refuses in it, and nothing of it is stored: no pack, no
// level, no run, no file left in the board's scratch folders.
TEST_F(BoardPacks, RefusesHostileZipsStoringNothing)
{
    fs::path game = maker({{"start", 6}});
    finish(game, 1);
    std::string image = read_text(game / "data/packs/p/start.png"), run = run_of(game, "start");
    std::string big(PACK_FILE_MAX + 1, 'x');
    struct {
        const char *what;
        std::string zip;
        int status;
        std::string error; // a part of the refusal
    } const cases[] = {
        {"a control character in a name",
         make_zip({{"p/level-list", "start\n"}, {"p/start.png", image}, {"p/x\x1b[2J.png", image}}), 400,
         "is neither level-list"},
        {"a link", make_zip({{"p/level-list", "start\n"}, {"p/start.png", "", "/etc/passwd"}}), 400, "a link"},
        {"a path out of the pack", make_zip({{"p/level-list", "start\n"}, {"p/start.png", image}, {"p/../x", image}}),
         400, "a path with .."},
        {"two packs", make_zip({{"p/level-list", "start\n"}, {"p/start.png", image}, {"q/start.png", image}}), 400,
         "files of two packs"},
        {"no zip", "not a zip", 400, "not a zip file"},
        {"too big", big, 413, "a pack file is at most"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        sent s = post_pack(b.port, "alice", ALICE, c.zip, {{"start", run}});
        EXPECT_EQ(s.status, c.status) << s.body;
        std::string error = s.body.value("error", "");
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        for (char ch : error)
            EXPECT_GE((unsigned char)ch, 0x20) << "the reason is printable: " << error;
    }
    EXPECT_TRUE(get_json(b.port, "/api/packs")["packs"].empty());
    EXPECT_EQ(sql(db, {"SELECT COUNT(*) FROM levels"}), std::vector<std::string>{"0"});
    EXPECT_EQ(sql(db, {"SELECT COUNT(*) FROM runs"}), std::vector<std::string>{"0"});
    // The same pack made by the game's export is taken: the refusals were the zips'.
    EXPECT_EQ(post_pack(b.port, "alice", ALICE, exported(game), {{"start", run}}).status, 201);
}

// A player sends at most 10 packs an hour, replacements too: the next is refused with the wait, and nothing
// of it is stored.
TEST_F(BoardPacks, LimitsThePacksOfAnHour)
{
    fs::path game = maker({{"start", 6}});
    finish(game, 1);
    std::string zip = exported(game), run = run_of(game, "start");
    for (int send = 0; send < 10; send++)
        ASSERT_EQ(post_pack(b.port, "alice", ALICE, zip, {{"start", run}}).status, send ? 200 : 201) << send;
    sent over = post_pack(b.port, "alice", ALICE, zip, {{"start", run}});
    EXPECT_EQ(over.status, 429) << over.body;
    EXPECT_EQ(over.body.value("error", "").rfind("too many packs from the player alice: at most 10 an hour; wait ", 0), 0u)
        << over.body;
    int wait = std::stoi(over.retry_after);
    EXPECT_GT(wait, 3500);
    EXPECT_LE(wait, 3601);
    EXPECT_EQ(sql(db, {"SELECT COUNT(*) FROM pack_sends"}), std::vector<std::string>{"10"});
}

// A busy board's Retry-After is waited for within the deadline, and the pack sent again.
TEST(BoardPacksClient, WaitsAsABusyBoardAsks)
{
    httplib::Server busy;
    int posts = 0;
    std::vector<std::string> forms; // what each post held: its pack's entry, its runs' names
    busy.Post("/api/packs", [&](const httplib::Request &req, httplib::Response &res) {
        bool first = posts++ == 0;
        std::string held = req.has_file("pack") ? req.get_file_value("pack").filename : "no pack";
        for (auto [at, end] = req.files.equal_range("run"); at != end; ++at)
            held += " " + at->second.filename;
        forms.push_back(held);
        res.status = first ? 429 : 201;
        if (first)
            res.set_header("Retry-After", "1");
        json answer = first ? json{{"error", "too many packs"}}
                            : json{{"pack", "p"}, {"levels", 1}, {"message", "published p: 1 level"}};
        res.set_content(answer.dump(), "application/json");
    });
    int port = busy.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving([&] { busy.listen_after_bind(); });
    fs::path game = maker({{"start", 6}});
    finish(game, 1);
    run_result r = run_game(game, "", {"--board", "http://127.0.0.1:" + std::to_string(port), "--send-pack", "p",
                                       "--name", "alice", "--timeout", "20"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "p: waiting 1 s, as the board asks\np: published p: 1 level\n");
    EXPECT_EQ(forms, (std::vector<std::string>{"p.zip start.run", "p.zip start.run"})) << "the whole form, twice";
    busy.stop();
    serving.join();
}

} // namespace
