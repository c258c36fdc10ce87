// titles.cpp -- the levels' titles, from the "titles" file beside the level list
#include "titles.h"
#include "names.h"
#include "pack.h"
#include <cstdio>
#include <cstring>

std::string level_title(const std::string &name)
{
    FILE *file = fopen(level_file(TITLES_FILE).c_str(), "rb");
    if (!file)
        return "";
    std::string title;
    char line[(int)TITLE_MAX + (int)LEVEL_NAME_MAX + 4];
    bool line_start = true;
    for (int lines = 0; lines < TITLES_LINES && fgets(line, sizeof line, file); lines++) {
        // The rest of a longer line is no line of its own: its title is cut where the buffer ends.
        bool starts = line_start;
        line_start = strchr(line, '\n') != NULL;
        line[strcspn(line, "\r\n")] = 0;
        const char *space = strchr(line, ' ');
        if (starts && space && (size_t)(space - line) == name.size() && !name.compare(0, name.size(), line, name.size())) {
            title = std::string(space + 1).substr(0, TITLE_MAX);
            break;
        }
    }
    fclose(file);
    return printable_text(title);
}
