// level_list.cpp -- fuzz target: the level list, as the start-up check and the name lookups read it
#include "support.h"
#include "level.h"
#include "names.h"
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    enter_scratch_game();
    write_file("data/levels/level-list", bytes, size);
    int levels = 0;
    bool valid = survives([&] { levels = check_level_list(); });
    require(!valid || levels >= 1, "a list that passes the check names a level");
    // A list that passes the check can be browsed anywhere without a fatal end, and names only
    // levels of the shared rule; one that fails it fails the lookups of its bad line as well.
    for (int level : {0, 1, 2, levels - 1, levels, levels + 7}) {
        data = game_data{};
        data.level = level;
        bool named = survives(load_level_name);
        if (valid) {
            require(named, "a checked list fails a name lookup");
            require(valid_level_name(data.levelname, strlen(data.levelname)), "a lookup gives a bad name");
            require(data.quit == (level >= levels), "quit is set exactly past the end of the list");
        }
    }
    return 0;
}
