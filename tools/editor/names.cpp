// names.cpp -- names in the editor: a new level's name, renaming and removing the level edited, and a new level left unsaved taken out of the list
#include "editor.h"
#include "level.h"
#include "names.h"
#include "pack.h"
#include "records.h"
#include "run.h"
#include "shell.h"
#include <algorithm>
#include <cstdio>
#include <functional>

// A quit request that came while a name or an answer was asked is the editor's to answer.
static void pass_on(answer given)
{
    release_held_buttons(); // what was let go meanwhile never reached the editor
    if (given == ANSWER_QUIT) {
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        handle_editor_event(quit);
    }
}

bool name_new_level(std::string *name)
{
    *name = free_level_name(level_list_names());
    answer given = TypeName("Name of the new level:", name, LEVEL_NAME_MAX, level_name_refusal);
    edit.quit = given == ANSWER_QUIT; // before the level is made: nothing to ask about
    return given == ANSWER_YES;
}

// The built-in levels are the game's own, restored by every build: only a pack's are named here.
static bool in_pack(const char *refusal)
{
    if (pack.empty())
        show_message("%s", refusal);
    return !pack.empty();
}

void rename_edited_level()
{
    if (!in_pack("Built-in levels are not renamed here, a pack's are"))
        return;
    std::string name = data.levelname, why;
    answer given = TypeName("New name of the level:", &name, LEVEL_NAME_MAX, level_name_refusal);
    if (given == ANSWER_YES && rename_level((size_t)edit.number - 1, name, &why)) {
        snprintf(data.levelname, sizeof data.levelname, "%s", name.c_str());
        show_message("Renamed %s; its best time and runs go with it", data.levelname);
    } else if (given == ANSWER_YES) {
        show_message("Not renamed: %s", why.c_str());
    }
    pass_on(given);
}

// After a yes, the removal: what it moved to the trash is left, and play goes on at the level
// number_after gives in the set in play then.
static void remove_after_yes(const std::string &question, const char *detail,
                             const std::function<std::string(std::string *)> &remove,
                             const std::function<int()> &number_after)
{
    answer given = AskToConfirm(question.c_str(), detail);
    std::string why, folder = given == ANSWER_YES ? remove(&why) : "";
    if (!folder.empty()) {
        show_message("Removed to %s", folder.c_str());
        edit.number = number_after();
        edit.saved = current_level(); // what was not saved went with it
        edit.leave = true;
    } else if (given == ANSWER_YES) {
        show_message("Not removed: %s", why.c_str());
    }
    pass_on(given);
}

// Play goes on at the level now in the removed one's place.
void remove_edited_level()
{
    if (!in_pack("Built-in levels are not removed here, a pack's are"))
        return;
    remove_after_yes("Remove the level " + std::string(data.levelname) + "?",
                     "Image, best time and runs go to data/user/trash/.",
                     [](std::string *why) { return remove_level((size_t)edit.number - 1, why); },
                     [] { return std::max(1, std::min(edit.number, (int)level_list_names().size())); });
}

void rename_edited_pack()
{
    if (!in_pack("The built-in levels are no pack to rename"))
        return;
    pack_info info;
    std::string why;
    if (!read_pack_info(pack, &info, &why)) {
        show_message("Not renamed: %s", why.c_str());
        return;
    }
    std::string title = info.title;
    answer given = TypeName("New name of the pack:", &title, PACK_FIELD_MAX,
                            [](const std::string &typed) { return pack_title_refusal(typed, pack); });
    if (given == ANSWER_YES && rename_pack(pack, title, &why))
        show_message("The pack is called %s now", title.c_str());
    else if (given == ANSWER_YES)
        show_message("Not renamed: %s", why.c_str());
    pass_on(given);
}

// The pack goes with the level edited: play goes on with the built-in levels.
void remove_edited_pack()
{
    if (!in_pack("The built-in levels are no pack to remove"))
        return;
    remove_after_yes("Remove the pack " + pack + " with all its levels?", "It goes to data/user/trash/ with its records.",
                     [](std::string *why) { return trash_pack(pack, why); }, [] { return 1; });
}

bool drop_untouched_new_level()
{
    // Left as made, it stays: the maker named it. Left with its changes thrown away, it was never wanted.
    if (!edit.made_new || edit.play || quit_signal() || !level_changed() ||
        !(edit.saved == new_level_tiles(edit.saved.w, edit.saved.h)))
        return false;
    std::string why, name = data.levelname, folder = remove_level((size_t)edit.number - 1, &why);
    if (folder.empty())
        printf("leveleditor: the new level %s was never saved, and stays in the list: %s\n", name.c_str(), why.c_str());
    else
        printf("leveleditor: the new level %s was never saved: it leaves the list, kept in %s\n", name.c_str(),
               folder.c_str());
    return !folder.empty();
}
