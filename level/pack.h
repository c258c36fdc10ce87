// pack.h -- the level set in play, the built-in levels or a pack, and where its files and records lie
#pragma once
#include <string>
#include <vector>

// The pack in play: its folder's name in data/packs/, empty for the built-in levels. Every path of
// a level file or a record goes through level_file and user_file, so each set keeps the same rules.
extern std::string pack;

// The game hands the set in play to the level editor in this variable: empty for the built-in levels.
inline constexpr char PACK_VARIABLE[] = "TILERUN_PACK";

enum { PACK_NAME_MAX = 32, PACK_FIELD_MAX = 40 };

// 1 to PACK_NAME_MAX letters, digits, '-' or '_', starting with a letter or digit: a folder name
// that can neither leave data/packs/ nor hide (a leading '.' marks the installer's own folders).
bool valid_pack_name(const std::string &name);
// "data/levels/FILE" for the built-in levels, "data/packs/NAME/FILE" in a pack.
std::string level_file(const std::string &file);
// "data/user/FILE" for the built-in levels, "data/user/packs/NAME/FILE" in a pack.
std::string user_file(const std::string &file);
// Makes pack the set in play and creates the folder of its records; false, with the set in play
// unchanged, when name is no installed pack (empty names the built-in levels).
bool set_pack(const std::string &name);
// The installed packs' names, in name order; folders that are no valid pack name are left out.
std::vector<std::string> installed_packs();

// pack.txt: "title TEXT", "author TEXT" and "about TEXT" lines, each optional, each value at most
// PACK_FIELD_MAX characters; the file is at most PACK_INFO_BYTES long.
enum { PACK_INFO_BYTES = 512 };
struct pack_info {
    std::string title, author, about;
};
// Reads data/packs/NAME/pack.txt; false, with why set, when it breaks the rules above. A missing
// file is no fault: the title is then the pack's name.
bool read_pack_info(const std::string &name, pack_info *info, std::string *why);

// The player's own pack: a new level made from the built-in levels, and a built-in level saved as
// a new one in the editor, go there, never into the built-in list, whose progress they would raise.
inline constexpr char OWN_PACK[] = "own-levels";
inline constexpr char OWN_PACK_TITLE[] = "My own levels";
// Makes data/packs/own-levels/ and its pack.txt when they are not there; false when it cannot. Its
// level list comes with its first level.
bool make_own_pack();

// "data/user/pack": the name of the pack chosen last and LF; absent or empty for the built-in levels.
void load_pack_choice();
bool save_pack_choice();
// Takes "--pack NAME" out of the command line; NULL when there is none. Sets *bad when the option
// lacks its name.
const char *take_pack_option(int *argc, char **argv, bool *bad);
// take_pack_option, then set_pack on the name: false, after saying why, when the option lacks its
// name or names no installed pack (the program then ends with status 2). *chosen is the name or NULL.
bool choose_pack_option(int *argc, char **argv, const char **chosen);
