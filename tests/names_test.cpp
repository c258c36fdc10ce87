// names_test.cpp -- names typed in the game: packs named, renamed and removed in the chooser, levels in the editor, the trash, and a script's typed keys
#include "support.h"
#include "input.h"
#include "pack.h"
#include "records.h"
#include "run.h"
#include <gtest/gtest.h>

namespace {

enum { UP = 0, LEFT = 2, DOWN = 4, RIGHT = 6, START = 8, SELECT = 9, L = 10, R = 11, A = 12, B = 13, X = 14,
       Y = 15 };

// An input script, one press a pass and its release on the next.
struct script {
    int step = 1;
    std::string text;
    script &press(std::initializer_list<int> buttons)
    {
        for (int button : buttons) {
            text += std::to_string(step) + " press " + std::to_string(button) + "\n";
            text += std::to_string(step + 1) + " release " + std::to_string(button) + "\n";
            step += 2;
        }
        return *this;
    }
    script &line(const std::string &action)
    {
        text += std::to_string(step++) + " " + action + "\n";
        return *this;
    }
    std::string quit() const { return text + std::to_string(step + 2) + " quit\n"; }
};

// The level select screen (L), then the chooser (START).
script chooser()
{
    return script().press({L, START});
}

void write_pack_level(const fs::path &game, const std::string &pack, const std::string &name, int column)
{
    SDL_Surface *image = grid_surface(walk_to_grid(column), 8);
    save_png(image, game / "data/packs" / pack / (name + ".png"));
    SDL_FreeSurface(image);
}

// The built-in level home-1 and the pack p of far-1 and far-2.
fs::path game_with_pack_p()
{
    fs::path game = scratch_game();
    write_level(game, "home-1", walk_to_grid(8));
    write_list(game, {"home-1"});
    fs::create_directories(game / "data/packs/p");
    write_pack_level(game, "p", "far-1", 8);
    write_pack_level(game, "p", "far-2", 10);
    write_text(game / "data/packs/p/level-list", "far-1\nfar-2\n");
    write_text(game / "data/packs/p/pack.txt", "title Far Away\nauthor Tester\nabout two walks\n");
    return game;
}

// The game the editor starts when it leaves, standing in: it notes its command line in played.txt.
void note_how_play_starts(const fs::path &game)
{
    write_text(game / "tilerun", "#!/bin/sh\necho \"$0 $*\" > played.txt\n");
    fs::permissions(game / "tilerun", fs::perms::owner_all);
}

bool mentions(const std::string &out, const std::string &text)
{
    return out.find(text) != std::string::npos;
}

} // namespace

TEST(Names, ScriptsTypeOnePrintableCharacterAKey)
{
    const struct {
        const char *line;
        int character; // -1: the line is refused
    } cases[] = {
        {"4 type a", 'a'}, {"4 type Z", 'Z'}, {"4 type -", '-'}, {"4 type ~", '~'}, {"4 type space", ' '},
        {"4 type s", 's'}, {"4 type spaces", -1},
        {"4 type", -1}, {"4 type ab", -1}, {"4 type \xc3\xa9", -1}, {"4 type \x7f", -1}, {"4 type \x01", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        input_event event;
        const char *error = parse_input_line(c.line, &event);
        if (c.character < 0) {
            EXPECT_STREQ(error, "expected type C, C one printable ASCII character or space");
            continue;
        }
        ASSERT_EQ(error, nullptr);
        EXPECT_EQ(event.step, 4);
        EXPECT_EQ(event.what, INPUT_TYPE);
        EXPECT_EQ(event.value, c.character);
    }
}

// While a name is typed the keys of characters stay keys, with their characters, and Backspace is
// the keyboard's delete (A); the keys that move and answer stay buttons. Elsewhere keys are as before.
TEST(Names, WhileANameIsTypedCharacterKeysStayKeys)
{
    const struct {
        bool typing;
        SDLKey key;
        int button; // -1: a key event
    } cases[] = {
        {true, SDLK_a, -1},      {true, SDLK_z, -1},           {true, SDLK_MINUS, -1},
        {true, SDLK_0, -1},      {true, SDLK_BACKSPACE, BTN_A}, {true, SDLK_RETURN, BTN_START},
        {true, SDLK_ESCAPE, BTN_SELECT}, {true, SDLK_LEFT, BTN_LEFT}, {true, SDLK_KP8, BTN_UP},
        {false, SDLK_z, BTN_B},  {false, SDLK_MINUS, BTN_VOLDOWN}, {false, SDLK_BACKSPACE, -1},
    };
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
    }
    for (const auto &c : cases) {
        SCOPED_TRACE(SDL_GetKeyName(c.key) + std::string(c.typing ? ", typing" : ""));
        type_keys(c.typing);
        SDL_Event key{};
        key.type = SDL_KEYDOWN;
        key.key.state = SDL_PRESSED;
        key.key.keysym.sym = c.key;
        ASSERT_EQ(SDL_PushEvent(&key), 0);
        ASSERT_EQ(poll_event(&event), 1);
        EXPECT_EQ(event.type, c.button < 0 ? SDL_KEYDOWN : SDL_JOYBUTTONDOWN);
        if (c.button < 0)
            EXPECT_EQ(event.key.keysym.sym, c.key);
        else
            EXPECT_EQ(event.jbutton.button, c.button);
    }
    type_keys(false);
}

// A new pack is named before it is made; renamed, it keeps its folder; removed, it goes to the trash
// with its records, and play goes on with the built-in levels.
TEST(Names, APackIsNamedRenamedAndRemovedWithTheOnScreenKeyboard)
{
    fs::path game = game_with_pack_p();
    // Up at the top stays there: with p in play, up twice and B choose the built-in levels.
    write_text(game / "data/user/pack", "p\n");
    run_result run = run_game(game, chooser().press({UP, UP, B}).quit());
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(read_text(game / "data/user/pack"), "");

    // Up at the top stays on the built-in levels; down twice is "New pack", where B asks the name,
    // my-levels offered. A deletes all nine letters, an empty name is refused (START), a typed p is
    // refused as taken and deleted; b is typed, and the on-screen keys go on: a, lit first, then
    // down twice and right four times to y.
    script make = chooser().press({UP, DOWN, DOWN, B, A, A, A, A, A, A, A, A, A, START});
    make.line("type p").press({START, A}).line("type b").press({B, DOWN, DOWN, RIGHT, RIGHT, RIGHT, RIGHT, B});
    make.press({START, START});
    run = run_game(game, make.quit(), {}, "TILERUN_RECORD=record.txt");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(read_text(game / "data/packs/bay/level-list"), "level-1\n");
    EXPECT_EQ(read_text(game / "data/packs/bay/pack.txt"), "title bay\nauthor \nabout \n");
    EXPECT_FALSE(fs::exists(game / "data/packs/p-1"));
    EXPECT_EQ(read_text(game / "data/packs/p/pack.txt"), "title Far Away\nauthor Tester\nabout two walks\n");
    EXPECT_EQ(read_text(game / "data/user/pack"), ""); // made, not chosen
    // The record holds the typed key too: played again, it makes the same pack.
    fs::path again = game_with_pack_p();
    run = run_game(again, read_text(game / "record.txt"));
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(read_text(again / "data/packs/bay/pack.txt"), "title bay\nauthor \nabout \n");

    // Renamed: down to bay, A offers its title; deletes, then Aa (up from the top row, wrapping) for
    // capitals, and down lands on B, under the middle of Aa; Aa again for small letters, a, and y as
    // before; down twice and left is Space, and up and left from it 2.
    script rename = chooser().press({DOWN, A, A, A, A, A, UP, B, DOWN, B, UP, B, DOWN, LEFT, B});
    rename.press({DOWN, DOWN, RIGHT, RIGHT, RIGHT, RIGHT, B, DOWN, DOWN, LEFT, B, UP, LEFT, B, START, START});
    run = run_game(game, rename.quit());
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(read_text(game / "data/packs/bay/pack.txt"), "title Bay 2\nauthor \nabout \n");
    EXPECT_EQ(read_text(game / "data/packs/bay/level-list"), "level-1\n");

    // The pack in play, with records of its own: Y asks first, and A answers no.
    const std::string best = "1500              \n";
    fs::create_directories(game / "data/user/packs/bay");
    write_text(game / "data/user/packs/bay/hiscore", best);
    write_text(game / "data/user/pack", "bay\n");
    run = run_game(game, chooser().press({Y, A, START}).quit());
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(fs::exists(game / "data/packs/bay/level-list"));
    EXPECT_EQ(read_text(game / "data/user/pack"), "bay\n");

    // B answers yes: the pack and its records leave for the trash, whole.
    run = run_game(game, chooser().press({Y, B, START}).quit());
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_FALSE(fs::exists(game / "data/packs/bay"));
    EXPECT_FALSE(fs::exists(game / "data/user/packs/bay"));
    fs::path trash = game / "data/user/trash/pack-bay";
    EXPECT_EQ(read_text(trash / "bay/level-list"), "level-1\n");
    EXPECT_EQ(read_text(trash / "bay/pack.txt"), "title Bay 2\nauthor \nabout \n");
    EXPECT_TRUE(fs::exists(trash / "bay/level-1.bmp"));
    EXPECT_EQ(read_text(trash / "records/hiscore"), best);
    EXPECT_EQ(read_text(game / "data/user/pack"), "");
    size_t loaded = run.out.rfind("Map name: ");
    ASSERT_NE(loaded, std::string::npos);
    EXPECT_EQ(run.out.substr(loaded, 17), "Map name: home-1\n") << run.out;
}

// Packs made before new packs were named share the title "My levels": the chooser tells them apart.
TEST(Names, TitlesThatPacksShareAreToldApartByTheirNames)
{
    std::vector<std::string> titles = {"Built-in levels", "My levels", "my LEVELS", "Other", "built-in levels"};
    tell_titles_apart(titles, {"", "my-levels", "my-levels-2", "other", "copy"});
    EXPECT_EQ(titles, (std::vector<std::string>{"Built-in levels", "My levels (my-levels)", "my LEVELS (my-levels-2)",
                                                "Other", "built-in levels (copy)"}));
}

// What a level of a pack may be renamed to: a name of the list, an image's or a record's waiting by
// name is taken.
TEST(Names, ALevelNameIsRefusedWhenTakenInItsSet)
{
    fs::path game = game_with_pack_p();
    write_text(game / "data/packs/p/loose.bmp", "an image the list does not name");
    fs::create_directories(game / "data/user/packs/p");
    write_text(game / "data/user/packs/p/hiscore-removed", "500 gone\n");
    const struct {
        const char *name, *refusal;
    } cases[] = {
        {"fresh", ""},
        {"far-2", "A level of this set is called far-2 already"},
        {"loose", "data/packs/p/loose.bmp is there already"},
        {"gone", "A best time of a level once called gone waits for it"},
        {"gon", ""},
        {".hidden", "A level's name is 1 to 33 characters, not starting with ."},
        {"", "A level's name is 1 to 33 characters, not starting with ."},
    };
    fs::path was = fs::current_path();
    fs::current_path(game);
    pack = "p";
    for (const auto &c : cases)
        EXPECT_EQ(level_name_refusal(c.name), c.refusal) << c.name;
    pack = "";
    fs::current_path(was);
}

// A level renamed in the editor keeps its best time and its runs under the new name; removed, it
// takes them to the trash, and the level after it keeps its own.
TEST(Names, ALevelIsRenamedAndRemovedInTheEditorWithItsRecords)
{
    fs::path game = game_with_pack_p();
    run_result played = run_game(game, "1 press 6\n150 quit\n", {"--pack", "p", "1"});
    fs::path records = game / "data/user/packs/p";
    // Right is held on into far-2, which is finished too: only far-1's line and run are kept here.
    std::string best = read_text(records / "hiscore").substr(0, 19);
    ASSERT_EQ(best.back(), '\n') << played.out;
    fs::remove(records / "runs/far-2.run");
    std::string run_file = read_text(records / "runs/far-1.run");
    ASSERT_FALSE(run_file.empty());
    write_text(records / "runs/far-1.before-edit-1.run", run_file);
    write_text(records / "hiscore", best + "900               \n"); // far-2's time
    note_how_play_starts(game);

    // Volume down + L: the name far-1 offered; A deletes the 1, and x is typed: down twice, right three times.
    script rename = script().line("press 17").press({L, A, DOWN, DOWN, RIGHT, RIGHT, RIGHT, B, START});
    rename.line("release 17").press({SELECT});
    run_result run = run_program("leveleditor", game, rename.quit(), {"1"}, "TILERUN_PACK=p");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(read_text(game / "data/packs/p/level-list"), "far-x\nfar-2\n");
    EXPECT_TRUE(fs::exists(game / "data/packs/p/far-x.png"));
    EXPECT_FALSE(fs::exists(game / "data/packs/p/far-1.png"));
    EXPECT_EQ(read_text(records / "hiscore"), best + "900               \n");
    EXPECT_FALSE(fs::exists(records / "runs/far-1.run"));
    EXPECT_FALSE(fs::exists(records / "runs/far-1.before-edit-1.run"));
    EXPECT_TRUE(fs::exists(records / "runs/far-x.before-edit-1.run"));
    run_result verify = run_game(game, "", {"--verify", "--pack", "p"});
    EXPECT_TRUE(mentions(verify.out, "1 far-x: verified")) << verify.out;

    // Volume down + R: SELECT answers no, and nothing changes; B answers yes.
    run = run_program("leveleditor", game, script().line("press 17").press({R, SELECT}).quit(), {"1"}, "TILERUN_PACK=p");
    EXPECT_EQ(read_text(game / "data/packs/p/level-list"), "far-x\nfar-2\n");
    run = run_program("leveleditor", game, script().line("press 17").press({R, B}).quit(), {"1"}, "TILERUN_PACK=p");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(read_text(game / "data/packs/p/level-list"), "far-2\n");
    EXPECT_FALSE(fs::exists(game / "data/packs/p/far-x.png"));
    EXPECT_EQ(read_text(records / "hiscore"), "900               \n");
    fs::path trash = game / "data/user/trash/level-far-x";
    EXPECT_TRUE(fs::exists(trash / "far-x.png"));
    EXPECT_TRUE(fs::exists(trash / "runs/far-x.run"));
    EXPECT_TRUE(fs::exists(trash / "runs/far-x.before-edit-1.run"));
    EXPECT_FALSE(fs::exists(records / "runs/far-x.run"));
    EXPECT_EQ(read_text(trash / "removed.txt"),
              "level far-x\nset p\nline 1\nbest " + std::to_string(atoi(best.c_str())) + "\n");
    EXPECT_EQ(read_text(game / "played.txt").substr(0, 19), "./tilerun --pack p ") << run.out;

    // The last level of a set stays; a built-in level is neither renamed nor removed here.
    run = run_program("leveleditor", game, script().line("press 17").press({R, B}).quit(), {"1"}, "TILERUN_PACK=p");
    EXPECT_TRUE(mentions(run.out, "Not removed: a set keeps at least one level")) << run.out;
    EXPECT_EQ(read_text(game / "data/packs/p/level-list"), "far-2\n");
    run = run_program("leveleditor", game, script().line("press 17").press({R, L}).quit(), {"1"});
    EXPECT_TRUE(mentions(run.out, "Built-in levels are not removed here, a pack's are")) << run.out;
    EXPECT_TRUE(mentions(run.out, "Built-in levels are not renamed here, a pack's are")) << run.out;
    EXPECT_EQ(read_text(game / "data/levels/level-list"), "home-1\n");
}

// The pack edited gets a new title in the editor, its other lines kept; removed, it goes to the
// trash and play goes on with the built-in levels.
TEST(Names, ThePackEditedIsRenamedAndRemovedInTheEditor)
{
    fs::path game = game_with_pack_p();
    note_how_play_starts(game);
    // Volume up + X: "Far Away" offered; four deletes leave "Far ", and Near is typed.
    script rename = script().line("press 16").press({X, A, A, A, A});
    rename.line("type N").line("type e").line("type a").line("type r").press({START}).line("release 16");
    run_result run = run_program("leveleditor", game, rename.quit(), {"2"}, "TILERUN_PACK=p");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(read_text(game / "data/packs/p/pack.txt"), "title Far Near\nauthor Tester\nabout two walks\n");

    // Volume up + START, and B for yes.
    run = run_program("leveleditor", game, script().line("press 16").press({START, B}).quit(), {"2"},
                      "TILERUN_PACK=p");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_FALSE(fs::exists(game / "data/packs/p"));
    EXPECT_EQ(read_text(game / "data/user/trash/pack-p/p/level-list"), "far-1\nfar-2\n");
    EXPECT_EQ(read_text(game / "played.txt"), "./tilerun --pack  1\n") << "the built-in levels, named";
    run = run_program("leveleditor", game, script().line("press 16").press({X, START}).quit(), {"1"});
    EXPECT_TRUE(mentions(run.out, "The built-in levels are no pack to rename")) << run.out;
    EXPECT_TRUE(mentions(run.out, "The built-in levels are no pack to remove")) << run.out;
}

// A new level is named after its size; left with its changes thrown away before it was ever
// saved, it leaves the list for the trash. Left as made, or saved, it stays.
TEST(Names, ANewLevelIsNamedAndLeavesTheListWhenItsChangesAreThrownAway)
{
    const struct {
        const char *what;
        std::vector<int> buttons; // after the size (B) and the name
        std::string list;
    } cases[] = {
        {"left as made", {SELECT}, "far-1\nfar-2\nnew\n"},
        {"painted, then left with SELECT twice", {B, SELECT, SELECT}, "far-1\nfar-2\n"},
        {"painted and saved", {B, START, SELECT}, "far-1\nfar-2\nnew\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::path game = game_with_pack_p();
        note_how_play_starts(game);
        // custom-1 is offered: eight deletes, then "new" typed on the keyboard.
        script make = script().press({B, A, A, A, A, A, A, A, A}).line("type n").line("type e").line("type w");
        make.press({START});
        for (int button : c.buttons)
            make.press({button});
        run_result run = run_program("leveleditor", game, make.quit(), {"1", "n"}, "TILERUN_PACK=p");
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(read_text(game / "data/packs/p/level-list"), c.list);
        bool kept = c.list.find("new") != std::string::npos;
        EXPECT_EQ(fs::exists(game / "data/packs/p/new.png"), kept);
        EXPECT_EQ(fs::exists(game / "data/user/trash/level-new/new.png"), !kept);
        EXPECT_EQ(read_text(game / "played.txt"), std::string("./tilerun --pack p ") + (kept ? "3" : "1") + "\n");
    }
    // Cancel on the name keyboard makes no level, as SELECT in the size chooser does.
    fs::path game = game_with_pack_p();
    note_how_play_starts(game);
    run_result run = run_program("leveleditor", game, script().press({B, SELECT}).quit(), {"2", "n"}, "TILERUN_PACK=p");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(read_text(game / "data/packs/p/level-list"), "far-1\nfar-2\n");
    EXPECT_FALSE(fs::exists(game / "data/packs/p/custom-1.png"));
    EXPECT_EQ(read_text(game / "played.txt"), "./tilerun --pack p 2\n");
}
