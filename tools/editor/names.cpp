// names.cpp -- names in the editor: a new level's name, renaming and removing the level edited, and a new level left unsaved taken out of the list
#include "editor.h"
#include "level.h"
#include "names.h"
#include "pack.h"
#include "run.h"
#include "shell.h"
#include <algorithm>
#include <cstdio>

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
static bool pack_level(const char *what)
{
    if (pack.empty())
        show_message("Built-in levels are not %s here, a pack's are", what);
    return !pack.empty();
}

void rename_edited_level()
{
    if (!pack_level("renamed"))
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

// Removed, the level is left: play goes on at the level now in its place.
static void leave_removed(const std::string &folder)
{
    show_message("Removed %s to %s", data.levelname, folder.c_str());
    edit.number = std::max(1, std::min(edit.number, (int)level_list_names().size()));
    edit.saved = current_level(); // what was not saved went with it
    edit.leave = true;
}

void remove_edited_level()
{
    if (!pack_level("removed"))
        return;
    answer given = AskToConfirm(("Remove the level " + std::string(data.levelname) + "?").c_str(),
                                "Image, best time and runs go to data/user/trash/.");
    std::string why, folder;
    if (given == ANSWER_YES)
        folder = remove_level((size_t)edit.number - 1, &why);
    if (!folder.empty())
        leave_removed(folder);
    else if (given == ANSWER_YES)
        show_message("Not removed: %s", why.c_str());
    pass_on(given);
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
