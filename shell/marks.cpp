// marks.cpp -- the player's choice to mark tiles by shape as well as colour, kept in data/user/marks
#include "shell.h"
#include "savefile.h"

static const char MARKS_PATH[] = "data/user/marks";
static bool marks_on; // off unless asked for: the screen stays as the tiles' colours alone draw it

void load_marks_choice()
{
    marks_on = read_choice(MARKS_PATH);
}

bool marks_shown()
{
    return marks_on;
}

void toggle_marks()
{
    marks_on = !marks_on;
    save_choice(MARKS_PATH, marks_on);
}
