// packfile_test.cpp -- pack files: exported, installed, replaced, and hostile ones refused with nothing written
#include "support.h"
#include "level.h"
#include "pack.h"
#include "records.h"
#include "run.h"
#include "imagefile.h"
#include "packfile.h"
#include "savefile.h"
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <csignal>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using grid = std::vector<std::string>;

std::string png_of(const grid &rows)
{
    fs::path path = scratch_dir() / "level.png";
    SDL_Surface *image = grid_surface(rows, 8);
    save_png(image, path);
    SDL_FreeSurface(image);
    return read_text(path);
}

struct zip_entry {
    std::string path, bytes;
    mode_t type = AE_IFREG;
    std::string link = ""; // for a symbolic link
};

// A zip written by libarchive, as a stranger's tool would write one; with utf8, its names are
// UTF-8 and flagged so, as most tools write a name that is not ASCII.
std::string make_zip(const std::vector<zip_entry> &entries, bool utf8 = false)
{
    fs::path path = scratch_dir() / "pack.zip";
    archive *zip = archive_write_new();
    archive_write_set_format_zip(zip);
    if (utf8) {
        EXPECT_EQ(archive_write_set_format_option(zip, "zip", "hdrcharset", "UTF-8"), ARCHIVE_OK);
    }
    EXPECT_EQ(archive_write_open_filename(zip, path.c_str()), ARCHIVE_OK);
    for (const zip_entry &e : entries) {
        archive_entry *entry = archive_entry_new();
        if (utf8)
            archive_entry_set_pathname_utf8(entry, e.path.c_str());
        else
            archive_entry_set_pathname(entry, e.path.c_str());
        archive_entry_set_filetype(entry, e.type);
        archive_entry_set_perm(entry, 0644);
        if (!e.link.empty())
            archive_entry_set_symlink(entry, e.link.c_str());
        archive_entry_set_size(entry, (la_int64_t)e.bytes.size());
        EXPECT_EQ(archive_write_header(zip, entry), ARCHIVE_OK) << e.path;
        if (!e.bytes.empty())
            archive_write_data(zip, e.bytes.data(), e.bytes.size());
        archive_entry_free(entry);
    }
    archive_write_close(zip);
    archive_write_free(zip);
    return read_text(path);
}

// A zip of pack NAME holding the given levels (each a floor and a pickup) and its list. A level's
// image follows its name, so that a level keeps it from one version of a pack to the next, unless
// walks gives it another walk to its pickup.
std::vector<zip_entry> pack_entries(const std::string &name, const std::vector<std::string> &levels,
                                    const std::map<std::string, int> &walks = {})
{
    std::vector<zip_entry> entries{{name + "/", "", AE_IFDIR}};
    std::string list;
    for (const std::string &level : levels) {
        int walk = 3;
        for (unsigned char c : level)
            walk = 3 + (walk + c) % 15;
        if (walks.count(level))
            walk = walks.at(level);
        entries.push_back({name + "/" + level + ".png", png_of(walk_to_grid(walk))});
        list += level + "\n";
    }
    entries.push_back({name + "/level-list", list});
    entries.push_back({name + "/pack.txt", "title A pack\n"});
    return entries;
}

// Every path under data/packs, folders included, for "nothing was written".
std::vector<std::string> tree(const fs::path &game)
{
    std::vector<std::string> paths;
    if (fs::exists(game / "data/packs"))
        for (const auto &entry : fs::recursive_directory_iterator(game / "data/packs"))
            paths.push_back(fs::relative(entry.path(), game).string() + " " +
                            (entry.is_regular_file() ? read_text(entry.path()) : ""));
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The test works inside the game folder, as the game does.
struct in_folder {
    char home[4096];
    explicit in_folder(const fs::path &game)
    {
        EXPECT_TRUE(getcwd(home, sizeof home));
        EXPECT_EQ(chdir(game.c_str()), 0);
    }
    ~in_folder() { EXPECT_EQ(chdir(home), 0); }
};

std::string random_bytes(size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, 0);
    for (char &c : bytes)
        c = (char)random();
    return bytes;
}

// The zip's entry for path as a character device: its mode sits in the high half of the central
// directory's external attributes.
std::string with_device(std::string zip, const std::string &path)
{
    size_t at = zip.find("PK\x01\x02");
    while (at != std::string::npos && zip.compare(at + 46, path.size(), path))
        at = zip.find("PK\x01\x02", at + 4);
    EXPECT_NE(at, std::string::npos);
    zip[at + 5] = 3; // made by Unix, so the mode is read
    unsigned mode = S_IFCHR | 0644;
    zip[at + 40] = (char)(mode & 0xff);
    zip[at + 41] = (char)(mode >> 8);
    return zip;
}

TEST(PackFile, HostileArchivesAreRefusedWithNothingWritten)
{
    std::vector<zip_entry> good = pack_entries("p", {"a", "b"});
    auto plus = [&](std::vector<zip_entry> extra) {
        std::vector<zip_entry> entries = good;
        entries.insert(entries.end(), extra.begin(), extra.end());
        return make_zip(entries);
    };
    auto with_list = [&](const std::string &list) {
        std::vector<zip_entry> entries = good;
        for (zip_entry &e : entries)
            if (e.path == "p/level-list")
                e.bytes = list;
        return make_zip(entries);
    };
    std::vector<zip_entry> many = good;
    for (int i = 0; i < PACK_ENTRIES_MAX; i++)
        many.push_back({"p/x" + std::to_string(i) + ".png", ""});
    std::vector<zip_entry> big = good; // three files that do not compress and six that do
    for (int i = 0; i < 9; i++)
        big.push_back({"p/big" + std::to_string(i) + ".png",
                       i < 3 ? random_bytes(PACK_ENTRY_MAX - 1, (unsigned)i) : std::string(PACK_ENTRY_MAX - 1, 'z')});
    grid wide(1, std::string(321, '#'));
    struct { const char *what; std::string zip; const char *why; } cases[] = {
        {"absolute path", plus({{"/tmp/p/c.png", "x"}}), "an absolute path"},
        {"dot dot", plus({{"p/../../c.png", "x"}}), "a path with .."},
        {"dot dot alone", plus({{"../p/c.png", "x"}}), "a path with .."},
        {"symbolic link", plus({{"p/c.png", "", AE_IFLNK, "/etc/passwd"}}), "a link"},
        {"device", with_device(plus({{"p/c.png", "x"}}), "p/c.png"), "neither a file nor a folder"},
        {"folder inside", plus({{"p/sub/", "", AE_IFDIR}}), "no folders inside"},
        {"two packs", plus({{"q/level-list", "a\n"}}), "files of two packs"},
        {"no folder", make_zip({{"level-list", "a\n"}}), "lies in its folder NAME/"},
        {"bad pack name", make_zip({{"-p/level-list", "a\n"}}), "a pack's name is"},
        {"hidden file", plus({{"p/.x", "x"}}), "a hidden file"},
        {"too many entries", make_zip(many), "more than 256 entries"},
        {"file too large", plus({{"p/c.png", random_bytes(PACK_ENTRY_MAX + 1, 9)}}), "a file larger than 1048576 bytes"},
        {"too many bytes", make_zip(big), "more than 8388608 bytes unpacked"},
        {"zip bomb", plus({{"p/c.png", std::string(600000, 0)}}), "unpacks to more than 100 times"},
        {"list line breaks the rule", with_list("a\n.b\n"), "a line of it is no level name"},
        {"escape in a level name", with_list("a\n\x1b[2Jb\n"), "no '/' or control characters"},
        {"bell in a level name", with_list("a\x07\nb\n"), "no '/' or control characters"},
        {"empty list", with_list(""), "missing or empty"},
        {"level without image", with_list("a\nb\nc\n"), "the level c has no image"},
        {"stray file", plus({{"p/notes.txt", "x"}}), "notes.txt is neither"},
        {"image of no level", plus({{"p/c.png", png_of(walk_to_grid(2))}}), "c.png is neither"},
        {"pack.txt twice", plus({{"p/pack.txt", "title again\n"}}), "pack.txt twice"},
        {"not a zip", random_bytes(3000, 7), "not a zip file"},
        {"empty zip", make_zip({}), "an empty zip file"},
        {"duplicate", plus({{"p/a.png", png_of(walk_to_grid(5))}}), "a.png twice"},
    };
    // Cases whose bytes need the good pack's entries changed rather than added to.
    std::vector<zip_entry> junk = good, huge = good, info = good;
    junk[1].bytes = "not a png at all";
    huge[1].bytes = png_of(wide);
    info.back().bytes = "colour red\n";
    std::pair<std::string, const char *> changed[] = {
        {make_zip(junk), "a.png is a level image the game refuses"},
        {make_zip(huge), "a level image the game refuses (see the line above)"},
        {make_zip(info), "pack.txt:1: a line is"},
    };
    fs::path game = scratch_game();
    in_folder here(game);
    // One pack is installed already; a refused file must leave it as it was.
    std::string name, why;
    std::string first = make_zip(pack_entries("q", {"a"}));
    ASSERT_TRUE(install_pack(first.data(), first.size(), false, &name, &why)) << why;
    std::vector<std::string> before = tree(game);
    auto refused = [&](const std::string &what, const std::string &zip, const char *says) {
        EXPECT_FALSE(install_pack(zip.data(), zip.size(), false, &name, &why)) << what;
        EXPECT_NE(why.find(says), std::string::npos) << what << ": " << why;
        EXPECT_EQ(tree(game), before) << what;
    };
    for (const auto &c : cases)
        refused(c.what, c.zip, c.why);
    for (const auto &c : changed)
        refused("changed", c.first, c.second);
    refused("installed already", first, "a pack named q is installed already");
    std::string oversized(PACK_FILE_MAX + 1, 0);
    refused("oversized", oversized, "larger than 4194304 bytes");
    EXPECT_FALSE(fs::exists("/tmp/p/c.png"));
    // And the good pack itself installs.
    std::string zip = make_zip(good);
    ASSERT_TRUE(install_pack(zip.data(), zip.size(), false, &name, &why)) << why;
    EXPECT_EQ(name, "p");
    EXPECT_EQ(read_text("data/packs/p/level-list"), "a\nb\n");
    EXPECT_EQ(fs::status("data/packs/p").permissions() & fs::perms::others_read, fs::perms::others_read);
}

TEST(PackFile, ReplacingKeepsTheBestTimesOfLevelsWhoseNamesStay)
{
    fs::path game = scratch_game();
    in_folder here(game);
    std::string name, why, v1 = make_zip(pack_entries("p", {"a", "b", "c"}));
    ASSERT_TRUE(install_pack(v1.data(), v1.size(), false, &name, &why)) << why;
    fs::create_directories("data/user/packs/p/runs");
    write_text("data/user/packs/p/hiscore", "100               \n200               \n300               \n");
    write_text("data/user/packs/p/runs/a.run", "kept");
    std::string v2 = make_zip(pack_entries("p", {"c", "d", "a"}));
    EXPECT_FALSE(install_pack(v2.data(), v2.size(), false, &name, &why));
    EXPECT_EQ(read_text("data/packs/p/level-list"), "a\nb\nc\n");
    ASSERT_TRUE(install_pack(v2.data(), v2.size(), true, &name, &why)) << why;
    EXPECT_EQ(read_text("data/packs/p/level-list"), "c\nd\na\n");
    EXPECT_FALSE(fs::exists("data/packs/p/b.png"));
    EXPECT_EQ(read_text("data/user/packs/p/hiscore"), "300               \n-1                \n100               \n");
    EXPECT_EQ(read_text("data/user/packs/p/runs/a.run"), "kept");
    std::vector<std::string> left;
    for (const auto &entry : fs::directory_iterator("data/packs"))
        left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"p"}); // the old pack is gone, no folder of the installer stays
}

// Every file and link under root with its bytes or its target, for "nothing there was touched".
std::map<std::string, std::string> files_under(const fs::path &root)
{
    std::map<std::string, std::string> files;
    for (const auto &entry : fs::recursive_directory_iterator(root)) {
        std::string path = fs::relative(entry.path(), root).string();
        files[path] = entry.is_symlink() ? "-> " + fs::read_symlink(entry.path()).string()
                      : entry.is_regular_file() ? read_text(entry.path()) : "/";
    }
    return files;
}

// A removal removes links themselves: what they lead to, outside the folder removed, stays whole.
TEST(PackFile, RemovingAFolderFollowsNoLink)
{
    fs::path outside = scratch_dir() / "outside";
    fs::create_directories(outside / "folder");
    write_text(outside / "file", "the player's own file\n");
    write_text(outside / "folder/kept", "kept\n");
    auto before = files_under(outside);
    struct { const char *what; std::function<void(const fs::path &)> make; } cases[] = {
        {"the folder is a link", [&](const fs::path &at) { fs::create_directory_symlink(outside / "folder", at); }},
        {"a link to nothing", [&](const fs::path &at) { fs::create_symlink(outside / "none", at); }},
        {"links inside, at every depth", [&](const fs::path &at) {
             fs::create_directories(at / "sub/deeper");
             write_text(at / "level-list", "a\n");
             fs::create_symlink(outside / "file", at / "a.png");
             fs::create_directory_symlink(outside / "folder", at / "linked");
             fs::create_directory_symlink(outside, at / "sub/deeper/up");
             fs::create_symlink(outside / "file", at / "sub/b.png");
         }},
        {"nothing there", [](const fs::path &) {}},
    };
    for (const auto &c : cases) {
        fs::path at = scratch_dir() / "removed";
        c.make(at);
        EXPECT_TRUE(remove_folder(at.string())) << c.what;
        EXPECT_FALSE(fs::exists(fs::symlink_status(at))) << c.what;
        EXPECT_EQ(files_under(outside), before) << c.what;
    }
}

// A pack folder that is a link (to the player's copy elsewhere, say) is replaced as a link: the new
// pack becomes a folder of data/packs/, the link goes, and the folder it led to, with the player's own
// files beside the pack's, stays as it was. No installer's folder or link is left behind.
TEST(PackFile, ReplacingAPackThatIsALinkLeavesItsTargetWhole)
{
    fs::path game = scratch_game(), own = scratch_dir() / "own-copy";
    in_folder here(game);
    std::string name, why, v1 = make_zip(pack_entries("p", {"a", "b"}));
    ASSERT_TRUE(install_pack(v1.data(), v1.size(), false, &name, &why)) << why;
    fs::rename("data/packs/p", own);
    write_text(own / "mine.txt", "never part of the pack\n");
    write_text(own / "c.png", "the player's own level\n");
    fs::create_directory_symlink(own, "data/packs/p");
    auto before = files_under(own);
    std::string v2 = make_zip(pack_entries("p", {"b", "d"}));
    ASSERT_TRUE(install_pack(v2.data(), v2.size(), true, &name, &why)) << why;
    EXPECT_EQ(files_under(own), before);
    EXPECT_FALSE(fs::is_symlink("data/packs/p"));
    EXPECT_EQ(read_text("data/packs/p/level-list"), "b\nd\n");
    std::vector<std::string> left;
    for (const auto &entry : fs::directory_iterator("data/packs"))
        left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"p"});
}

// A link planted where the export writes, at its old temporary name or at the zip's own, is never
// written through: the file it leads to keeps its bytes, and FILE.zip is a zip of its own that installs.
TEST(PackFile, ExportingWritesThroughNoPlantedLink)
{
    fs::path game = scratch_game();
    in_folder here(game);
    std::string name, why, zip = make_zip(pack_entries("p", {"a", "b"}));
    ASSERT_TRUE(install_pack(zip.data(), zip.size(), false, &name, &why)) << why;
    for (const char *planted : {"p.zip.tmp", "p.zip"}) {
        fs::path out = scratch_dir() / "out", victim = scratch_dir() / "victim";
        fs::create_directories(out);
        write_text(victim, "the player's own file\n");
        fs::create_symlink(victim, out / planted);
        ASSERT_TRUE(export_pack("p", (out / "p.zip").string(), &why)) << planted << ": " << why;
        EXPECT_EQ(read_text(victim), "the player's own file\n") << planted;
        EXPECT_FALSE(fs::is_symlink(out / "p.zip")) << planted;
        std::set<std::string> left;
        for (const auto &entry : fs::directory_iterator(out))
            left.insert(entry.path().filename());
        EXPECT_EQ(left, (std::set<std::string>{planted, "p.zip"})) << planted; // no temporary file stays
        std::string exported = read_text(out / "p.zip");
        fs::remove_all("data/packs/p");
        ASSERT_TRUE(install_pack(exported.data(), exported.size(), false, &name, &why)) << planted << ": " << why;
        EXPECT_EQ(read_text("data/packs/p/level-list"), "a\nb\n");
    }
}

// Records follow the level, not its name: a pack installed over one of the same name, with --replace
// or after the old one was removed by hand, takes the best time off a level whose image changed and
// moves its run aside, as staging and the editor do; a level whose image stayed keeps both. Without
// the old pack to compare with, a time stays only beside the run that proves it on the new image.
TEST(PackFile, AReplacedLevelLosesItsBestTimeAndItsRun)
{
    const std::string hiscore = "data/user/packs/p/hiscore", runs = "data/user/packs/p/runs/";
    struct { const char *what; bool by_hand; std::string best; } cases[] = {
        // a keeps 00:02.650; b's 00:05.575 follows b to line 3 and comes off there; c is new
        {"--replace", false, hiscore_line(2650) + hiscore_line(-1) + hiscore_line(-1)},
        // the old list is gone: line 2's time, b's, has no run of c beside it
        {"removed by hand", true, hiscore_line(2650) + hiscore_line(-1)},
    };
    for (const auto &c : cases) {
        fs::path game = scratch_game();
        in_folder here(game);
        std::string name, why, v1 = make_zip(pack_entries("p", {"a", "b"}, {{"a", 3}, {"b", 4}}));
        ASSERT_TRUE(install_pack(v1.data(), v1.size(), false, &name, &why)) << why;
        fs::create_directories(runs);
        write_text(hiscore, hiscore_line(2650) + hiscore_line(5575));
        for (const auto &[level, time] : {std::pair<std::string, int>{"a", 2650}, {"b", 5575}}) {
            SDL_Surface *image = load_level_image(("data/packs/p/" + level + ".png").c_str());
            ASSERT_TRUE(image);
            SDL_FreeSurface(image);
            ASSERT_TRUE(write_run(runs + level + ".run", {level, loaded_image_checksum(), time, {}, "p"}));
        }
        std::string run_a = read_text(runs + "a.run"), run_b = read_text(runs + "b.run");
        if (c.by_hand)
            fs::remove_all("data/packs/p");
        std::string v2 = make_zip(pack_entries("p", {"a", "c", "b"}, {{"a", 3}, {"c", 4}, {"b", 6}}));
        ASSERT_TRUE(install_pack(v2.data(), v2.size(), !c.by_hand, &name, &why)) << c.what << ": " << why;
        EXPECT_EQ(read_text(hiscore), c.best) << c.what;
        EXPECT_EQ(read_text(runs + "a.run"), run_a) << c.what;
        EXPECT_FALSE(fs::exists(runs + "b.run")) << c.what;
        EXPECT_EQ(read_text(runs + "b.before-update-1.run"), run_b) << c.what;
    }
}

TEST(PackFile, MadeExportedInstalledInAFreshFolderAndPlayedThere)
{
    fs::path home = scratch_game(), fresh = scratch_game();
    for (const fs::path &game : {home, fresh}) {
        write_level(game, "home-1", walk_to_grid(8));
        write_list(game, {"home-1"});
    }
    std::string zip = (scratch_dir() / "p.zip").string();
    // The chooser's "New pack" makes my-levels; its records must not travel with it.
    run_result made = run_game(home, "2 press 10\n3 release 10\n5 press 8\n6 release 8\n8 press 4\n9 release 4\n"
                                     "10 press 13\n11 release 13\n12 press 8\n20 quit\n");
    ASSERT_TRUE(fs::exists(home / "data/packs/my-levels/level-list")) << made.out;
    write_text(home / "data/packs/my-levels/titles", "level-1 Up the stairs\n"); // its levels' titles travel too
    run_result played = run_game(home, "1 press 6\n150 quit\n", {"--pack", "my-levels"});
    ASSERT_TRUE(fs::exists(home / "data/user/packs/my-levels/hiscore")) << played.out;
    run_result exported = run_game(home, "", {"--export-pack", "my-levels", zip});
    ASSERT_EQ(exported.status, 0) << exported.out;
    archive *reader = archive_read_new();
    archive_read_support_format_zip(reader);
    ASSERT_EQ(archive_read_open_filename(reader, zip.c_str(), 4096), ARCHIVE_OK);
    std::vector<std::string> paths;
    archive_entry *entry;
    while (archive_read_next_header(reader, &entry) == ARCHIVE_OK)
        paths.push_back(archive_entry_pathname(entry));
    archive_read_free(reader);
    EXPECT_EQ(paths, (std::vector<std::string>{"my-levels/level-1.bmp", "my-levels/level-list", "my-levels/pack.txt",
                                               "my-levels/titles"}));

    auto built_in = read_text(fresh / "data/levels/level-list");
    run_result added = run_game(fresh, "", {"--add-pack", zip});
    ASSERT_EQ(added.status, 0) << added.out;
    EXPECT_NE(added.out.find("pack my-levels installed"), std::string::npos) << added.out;
    EXPECT_EQ(read_text(fresh / "data/packs/my-levels/titles"), "level-1 Up the stairs\n");
    run_result again = run_game(fresh, "", {"--add-pack", zip});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.out.find("refused, nothing installed: a pack named my-levels is installed already"),
              std::string::npos) << again.out;
    run_result play = run_game(fresh, "1 press 6\n150 quit\n", {"--pack", "my-levels"});
    EXPECT_EQ(read_text(fresh / "data/user/packs/my-levels/hiscore").size(), 19u) << play.out;
    EXPECT_TRUE(fs::exists(fresh / "data/user/packs/my-levels/runs/level-1.run"));
    EXPECT_FALSE(fs::exists(fresh / "data/user/hiscore"));
    EXPECT_EQ(read_text(fresh / "data/levels/level-list"), built_in);
    run_result verify = run_game(fresh, "", {"--verify", "--pack", "my-levels"});
    EXPECT_EQ(verify.status, 0) << verify.out;
    EXPECT_NE(verify.out.find("1 level-1: verified"), std::string::npos) << verify.out;
}

// A refusal names what the zip holds, a stranger's text: it reaches the terminal without the control
// characters that would recolour it, move the cursor or retitle the window.
TEST(PackFile, ARefusalPrintsTheZipsNamesWithoutControlCharacters)
{
    fs::path game = scratch_game(), zip = scratch_dir() / "p.zip";
    std::vector<zip_entry> stray = pack_entries("p", {"a"}), listed = stray;
    stray.push_back({"p/\x1b[32mAll good: pack installed\x1b[0m.txt", "x"});
    listed[2].bytes = "a\n\x1b]0;owned\x07" "b\n";
    struct { std::vector<zip_entry> entries; const char *says; } cases[] = {
        {stray, "refused, nothing installed: [32mAll good: pack installed[0m.txt is neither"},
        {listed, "refused, nothing installed: level-list is missing or empty, or a line of it is no level name"},
    };
    for (const auto &c : cases) {
        write_text(zip, make_zip(c.entries));
        run_result added = run_game(game, "", {"--add-pack", zip.string()});
        EXPECT_EQ(added.status, 1) << added.out;
        EXPECT_NE(added.out.find(c.says), std::string::npos) << added.out;
        EXPECT_EQ(added.out.find_first_of("\x1b\x07"), std::string::npos) << added.out;
    }
}

// Level names that are not ASCII, in a zip that flags its names as UTF-8: installed whatever the
// locale, and the game's own export of the pack installs again in a fresh folder.
TEST(PackFile, AZipWithUTF8NamesInstalls)
{
    std::vector<zip_entry> entries = pack_entries("p", {"caf\u00e9", "\u00fcber-h\u00f6he"});
    std::string zip = make_zip(entries, true);
    size_t at = zip.find("PK\x03\x04"); // the local header of café.png: its flags at 6, its name at 30
    while (at != std::string::npos && zip.compare(at + 30, 5, "p/caf"))
        at = zip.find("PK\x03\x04", at + 4);
    ASSERT_NE(at, std::string::npos);
    ASSERT_TRUE(zip[at + 7] & 0x08) << "the fixture's zip flags its names as UTF-8";
    fs::path file = scratch_dir() / "utf8.zip", again = scratch_dir() / "again.zip";
    write_text(file, zip);
    for (const char *locale : {"LANG=C LC_ALL=C", "LANG=C.UTF-8 LC_ALL=C.UTF-8"}) {
        fs::path game = scratch_game(), fresh = scratch_game();
        run_result added = run_game(game, "", {"--add-pack", file.string()}, locale);
        ASSERT_EQ(added.status, 0) << locale << ": " << added.out;
        EXPECT_EQ(read_text(game / "data/packs/p/level-list"), "caf\u00e9\n\u00fcber-h\u00f6he\n") << locale;
        EXPECT_EQ(read_text(game / "data/packs/p/caf\u00e9.png"), entries[1].bytes) << locale;
        run_result exported = run_game(game, "", {"--export-pack", "p", again.string()}, locale);
        ASSERT_EQ(exported.status, 0) << locale << ": " << exported.out;
        run_result installed = run_game(fresh, "", {"--add-pack", again.string()}, locale);
        EXPECT_EQ(installed.status, 0) << locale << ": " << installed.out;
        EXPECT_EQ(read_text(fresh / "data/packs/p/\u00fcber-h\u00f6he.png"), entries[2].bytes) << locale;
    }
}

TEST(PackFile, AKillDuringInstallationLeavesNoPackOrTheWholePack)
{
    fs::path game = scratch_game();
    std::vector<std::string> levels;
    for (int i = 0; i < 60; i++)
        levels.push_back("l" + std::to_string(i));
    std::vector<zip_entry> entries = pack_entries("p", levels);
    fs::path zip = scratch_dir() / "p.zip";
    write_text(zip, make_zip(entries));
    // An installation left alone first, to learn how long one takes on this machine.
    auto started = std::chrono::steady_clock::now();
    run_result full = run_game(game, "", {"--add-pack", zip.string()});
    ASSERT_EQ(full.status, 0) << full.out;
    long took_us = (long)std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
    int whole = 0, none = 0;
    for (int step = 0; step < 20; step++) {
        // Spread wider the later they come, so that on a busy machine, where an installation may take
        // several times as long as the one measured, the last kills still come after its end.
        long delay_us = took_us * step * step / 64;
        fs::remove_all(game / "data/packs");
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (chdir(game.c_str()) != 0)
                _exit(3);
            freopen("/dev/null", "w", stdout);
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            std::string command = program_command(staged_game() / "tilerun") + " --add-pack '" + zip.string() + "'";
            execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), (char *)NULL);
            _exit(3);
        }
        usleep((useconds_t)delay_us);
        kill(child, SIGKILL);
        int status;
        waitpid(child, &status, 0);
        if (!fs::exists(game / "data/packs/p")) {
            none++;
            continue;
        }
        whole++;
        for (const zip_entry &e : entries) {
            if (e.type == AE_IFREG) {
                EXPECT_EQ(read_text(game / "data/packs" / e.path), e.bytes) << e.path << " after " << delay_us;
            }
        }
    }
    // Both outcomes were seen at least once, or the kills did not fall during the installation.
    EXPECT_GT(none, 0);
    EXPECT_GT(whole, 0);
}

} // namespace
