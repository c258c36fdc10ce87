// marks.cpp -- the player's choice to mark tiles by shape as well as colour, kept in data/user/marks
#include "shell.h"
#include "savefile.h"
#include <cstdio>

static const char MARKS_PATH[] = "data/user/marks";
static bool marks_on; // off unless asked for: the screen stays as the tiles' colours alone draw it

void load_marks_choice()
{
    FILE *file = fopen(MARKS_PATH, "r");
    marks_on = false;
    if (file) {
        marks_on = fgetc(file) == '1';
        fclose(file);
    }
}

bool marks_shown()
{
    return marks_on;
}

void toggle_marks()
{
    marks_on = !marks_on;
    replace_file(MARKS_PATH, marks_on ? "1\n" : "0\n"); // a choice that cannot be saved still applies
}
