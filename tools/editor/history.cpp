// history.cpp -- undo and redo: the level before each change, kept for as long as the editor runs
#include "editor.h"
#include "level.h"

void begin_change(const std::string &what)
{
    end_change(); // a stroke still under way ends where another change starts
    edit.before = current_level();
    edit.changing = what;
}

void end_change()
{
    if (edit.changing.empty())
        return;
    if (!(current_level() == edit.before)) {
        edit.undo.push_back({std::move(edit.before), edit.changing});
        edit.redo.clear(); // a new change ends the line of steps that were undone
    }
    edit.changing.clear();
    edit.before = {};
}

// Moves the last step of `from` to `to`, the level as it stands going with it.
static bool step_back(std::vector<history_step> &from, std::vector<history_step> &to, const char *word)
{
    end_change();
    if (from.empty()) {
        show_message("Nothing to %s", word);
        return false;
    }
    history_step step = std::move(from.back());
    from.pop_back();
    to.push_back({current_level(), step.what});
    put_level(step.level);
    return true;
}

void undo_change()
{
    if (step_back(edit.undo, edit.redo, "undo"))
        show_message("Undo: %s", edit.redo.back().what.c_str());
}

void redo_change()
{
    if (step_back(edit.redo, edit.undo, "redo"))
        show_message("Redo: %s", edit.undo.back().what.c_str());
}
