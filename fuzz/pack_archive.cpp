// pack_archive.cpp -- fuzz target: a stranger's pack file through the installer's checks, then loaded and installed over itself
#include "support.h"
#include "level.h"
#include "pack.h"
#include "packfile.h"
#include "names.h"
#include "records.h"
#include <dirent.h>
#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

// Every path in the scratch game folder, to see that an installation writes nowhere else.
static std::string listing_outside_packs()
{
    std::string paths;
    for (const auto &entry : fs::recursive_directory_iterator("."))
        if (entry.path().string().rfind("./data/packs", 0))
            paths += entry.path().string() + "\n";
    return paths;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    enter_scratch_game();
    fs::remove_all("data/packs");
    std::string before = listing_outside_packs();
    std::string name, why;
    bool installed = install_pack(bytes, size, false, &name, &why);
    require(listing_outside_packs() == before, "the installer wrote outside data/packs");
    std::vector<std::string> left;
    if (fs::exists("data/packs"))
        for (const auto &entry : fs::directory_iterator("data/packs"))
            left.push_back(entry.path().filename());
    if (!installed) {
        require(left.empty(), "a refused pack left something in data/packs");
        require(!why.empty(), "a refusal without a reason");
        return 0;
    }
    require(left.size() == 1 && left[0] == name, "an installed pack is its one folder");
    // What was installed plays: its list reads and every level's image loads, without a fatal end.
    require(set_pack(name), "the installed pack cannot be chosen");
    int levels = 0;
    require(survives([&] { levels = check_level_list(); }), "the installed list ends the game");
    for (int level = 0; level < levels; level++) {
        data = game_data{};
        data.level = level;
        data.maxlevel = level;
        require(survives(load_level), "a level of the installed pack ends the game");
        SDL_FreeSurface(data.map);
    }
    // Its level names are ones a terminal can print, and installed again over itself, where every
    // image stays the same, it keeps every best time.
    std::string best;
    for (const std::string &level : level_list_names()) {
        require(printable_level_name(level), "an installed pack names a level with a control character");
        best += hiscore_line(25);
    }
    std::string hiscore = "data/user/packs/" + name + "/hiscore";
    write_file(hiscore.c_str(), best);
    set_pack("");
    std::string again;
    require(install_pack(bytes, size, true, &again, &why), "a pack installed is refused over itself");
    require(again == name && read_file(hiscore.c_str()) == best, "installing a pack over itself took a best time off");
    fs::remove_all("data/packs");
    fs::remove_all("data/user/packs");
    return 0;
}
