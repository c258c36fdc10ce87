// chooser.cpp -- the pack chooser: START on the level select screen picks the built-in levels or a pack
#include "records.h"
#include "boardpacks.h"
#include "level.h"
#include "pack.h"
#include "shell.h"
#include "input.h"
#include "savefile.h"
#include <SDL.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

namespace {

enum { CHOOSER_FONT = 12, ROW_H = 40, TOP = 24, ROWS = 5, GREY = 150, LIT = 255, NOTICE_FRAMES = 20 };
enum { STARTER_W = 20, STARTER_H = 15 };

struct chooser_row {
    std::string name;  // the pack's folder, empty for the built-in levels
    std::string title, author;
    int levels;        // 0 when the pack cannot be played
    int finished;
    std::string problem;
};

chooser_row row_of(const std::string &name)
{
    chooser_row row{name, name.empty() ? "Built-in levels" : name, "", 0, 0, ""};
    std::string saved = pack;
    pack = name; // only read from: the folders of records are made when a pack is chosen
    if (!name.empty()) {
        pack_info info;
        if (read_pack_info(name, &info, &row.problem)) {
            row.title = info.title;
            row.author = info.author;
        }
    }
    std::vector<std::string> names = level_list_names();
    row.levels = (int)names.size();
    row.finished = finished_levels(row.levels);
    if (row.problem.empty() && names.empty())
        row.problem = "its level list is missing or broken";
    pack = saved;
    return row;
}

std::vector<chooser_row> chooser_rows()
{
    std::vector<chooser_row> rows{row_of("")};
    for (const std::string &name : installed_packs())
        rows.push_back(row_of(name));
    std::vector<std::string> titles, names;
    for (const chooser_row &row : rows) {
        titles.push_back(row.title);
        names.push_back(row.name);
    }
    tell_titles_apart(titles, names); // packs made before new packs were named share "My levels"
    for (size_t i = 0; i < rows.size(); i++)
        rows[i].title = titles[i];
    return rows;
}

// A level to start from: a floor and one pickup, so that a new pack is playable and its level can
// be opened in the editor at once. The game reads it as it reads any level image.
bool write_starter_level(const std::string &path)
{
    SDL_Surface *image = SDL_CreateRGBSurface(SDL_SWSURFACE, STARTER_W, STARTER_H, 24, 0xff0000, 0xff00, 0xff, 0);
    if (!image)
        return false;
    SDL_FillRect(image, NULL, SDL_MapRGB(image->format, 0, 0, 0));
    SDL_Rect floor = {0, STARTER_H - 1, STARTER_W, 1}, pickup = {STARTER_W / 2, STARTER_H - 2, 1, 1};
    SDL_FillRect(image, &floor, SDL_MapRGB(image->format, 255, 255, 255));
    SDL_FillRect(image, &pickup, SDL_MapRGB(image->format, 0, 0, 255));
    bool ok = SDL_SaveBMP(image, path.c_str()) == 0;
    SDL_FreeSurface(image);
    return ok;
}

} // namespace

std::string free_pack_name()
{
    for (int k = 1;; k++) {
        std::string name = k == 1 ? "my-levels" : "my-levels-" + std::to_string(k);
        if (new_pack_refusal(name).empty())
            return name;
    }
}

bool make_new_pack(const std::string &name)
{
    mkdir("data/packs", 0755);
    char temp[] = "data/packs/.new-XXXXXX";
    if (!mkdtemp(temp))
        return false;
    std::string folder = temp;
    // Made whole in a hidden folder and renamed into place: a pack is never seen half made. The name
    // is its title too, so that two new packs are told apart in this list.
    bool ok = replace_file((folder + "/level-list").c_str(), "level-1\n") &&
              write_starter_level(folder + "/level-1.bmp") &&
              replace_file((folder + "/pack.txt").c_str(), pack_info_text({name, "", ""})) &&
              rename(temp, ("data/packs/" + name).c_str()) == 0;
    if (!ok)
        remove_folder(folder);
    return ok;
}

// B on a board's pack: installed, it is the set in play; true then.
static bool choose_board_pack(const board_pack &p, std::string *notice)
{
    std::string name = install_board_pack(p, notice);
    if (name.empty() || !set_pack(name))
        return false;
    save_pack_choice();
    return true;
}

static void draw_chooser(const std::vector<chooser_row> &rows, const std::vector<board_pack> &board, int shown,
                         const char *notice)
{
    FillScreen(NULL, 0, 0, 0);
    int on_board = shown - (int)rows.size() - 1; // the board's packs follow "New pack"
    BlitText(4, 4, on_board >= 0 ? "On the board: B installs it, START goes back"
                                 : "B plays, A renames, Y removes, START goes back", GREY, GREY, GREY);
    int first = shown - shown % ROWS;
    char text[96];
    for (int i = first; i < (int)(rows.size() + 1 + board.size()) && i < first + ROWS; i++) {
        int y = TOP + (i - first) * ROW_H, c = i == shown ? LIT : GREY;
        if (i > (int)rows.size()) {
            draw_board_pack(board[(size_t)i - rows.size() - 1], y, i == shown, c);
            continue;
        }
        if (i == (int)rows.size()) {
            BlitText(4, y, i == shown ? "> New pack" : "  New pack", c, c, c);
            continue;
        }
        const chooser_row &row = rows[(size_t)i];
        snprintf(text, sizeof text, "%s %s", i == shown ? ">" : " ", row.title.c_str());
        BlitText(4, y, text, c, c, c);
        if (row.problem.empty())
            snprintf(text, sizeof text, "   %s%s%d level%s, %d finished", row.author.empty() ? "" : "by ",
                     row.author.empty() ? "" : (row.author + ", ").c_str(), row.levels, row.levels == 1 ? "" : "s",
                     row.finished);
        else
            snprintf(text, sizeof text, "   cannot be played: %s", row.problem.c_str());
        BlitText(4, y + 16, text, c, c, c);
    }
    if (notice)
        BlitText(4, 224, notice, LIT, LIT, LIT);
    else if (on_board >= 0)
        BlitText(4, 224, board_levels_line(board[(size_t)on_board]).c_str(), GREY, GREY, GREY);
}

// What the chooser's naming keys did, for the notice line.
struct chooser_step {
    std::string notice;
    std::string shown; // the pack to show lit afterwards, when it is not the one lit before
    bool quit = false;
};

// B on "New pack": the name is asked first, a free one offered, and the pack made under it.
static chooser_step name_new_pack()
{
    chooser_step step;
    std::string name = free_pack_name();
    answer given = TypeName("Name of the new pack:", &name, PACK_NAME_MAX, new_pack_refusal);
    step.quit = given == ANSWER_QUIT;
    if (given != ANSWER_YES)
        return step;
    step.notice = make_new_pack(name) ? "New pack " + name + " made" : "No new pack: data/packs/ cannot be written";
    step.shown = name;
    return step;
}

// A: a new title for the pack lit; its folder, records and runs keep their name.
static chooser_step rename_shown_pack(const chooser_row &row)
{
    chooser_step step;
    pack_info info;
    std::string why;
    read_pack_info(row.name, &info, &why); // its own title, not the one the list tells apart
    std::string title = info.title;
    answer given = TypeName(("New name of " + row.title + ":").c_str(), &title, PACK_FIELD_MAX,
                            [&](const std::string &typed) { return pack_title_refusal(typed, row.name); });
    step.quit = given == ANSWER_QUIT;
    if (given == ANSWER_YES)
        step.notice = rename_pack(row.name, title, &why) ? "Renamed " + title : "Not renamed: " + why;
    return step;
}

// Y: the pack lit goes to the trash with its records, once the player says yes.
static chooser_step remove_shown_pack(const chooser_row &row)
{
    chooser_step step;
    answer given = AskToConfirm(("Remove the pack " + row.title + "?").c_str(),
                                "It goes to data/user/trash/ with its records.");
    step.quit = given == ANSWER_QUIT;
    if (given != ANSWER_YES)
        return step;
    std::string why, folder = trash_pack(row.name, &why);
    step.notice = folder.empty() ? "Not removed: " + why : "Removed to " + folder + (why.empty() ? "" : "; " + why);
    return step;
}

bool pack_chooser()
{
    CloseFont();
    LoadFont(CHOOSER_FONT);
    std::vector<chooser_row> rows = chooser_rows();
    std::vector<board_pack> board = board_chooser_packs();
    // After the sets, the line that makes a new pack, then the packs on the board.
    int shown = 0, count = (int)(rows.size() + 1 + board.size());
    for (int i = 0; i < (int)rows.size(); i++)
        if (rows[(size_t)i].name == pack)
            shown = i;
    std::string notice, playing = pack;
    int notice_frames = 0;
    bool done = false, chosen = false;
    while (!done) {
        input_pass();
        SDL_Event event;
        while (poll_event(&event)) {
            if (event.type == SDL_QUIT) {
                data.quit = 1;
                done = true;
            } else if (event.type == SDL_JOYBUTTONDOWN) {
                int button = event.jbutton.button;
                int new_pack = (int)rows.size();
                bool a_pack = shown > 0 && shown < new_pack;
                chooser_step step;
                // No wrapping: "New pack" is reached only on purpose, from the last pack down.
                if (button == BTN_UP || button == BTN_LEFT)
                    shown = std::max(shown - 1, 0);
                else if (button == BTN_DOWN || button == BTN_RIGHT)
                    shown = std::min(shown + 1, count - 1);
                else if (button == BTN_START)
                    done = true;
                else if (button == BTN_B && shown > new_pack) {
                    chosen = choose_board_pack(board[(size_t)(shown - new_pack - 1)], &step.notice);
                    done = chosen || data.quit;
                } else if (button == BTN_B && shown == new_pack)
                    step = name_new_pack();
                else if ((button == BTN_A || button == BTN_Y) && shown == 0)
                    step.notice = "The built-in levels keep their name";
                else if (button == BTN_A && a_pack)
                    step = rename_shown_pack(rows[(size_t)shown]);
                else if (button == BTN_Y && a_pack)
                    step = remove_shown_pack(rows[(size_t)shown]);
                else if (button == BTN_B && !rows[(size_t)shown].problem.empty())
                    step.notice = "This pack cannot be played";
                else if (button == BTN_B) {
                    chosen = rows[(size_t)shown].name != pack && set_pack(rows[(size_t)shown].name);
                    if (chosen)
                        save_pack_choice();
                    done = true;
                }
                if (step.quit) {
                    data.quit = 1;
                    done = true;
                }
                if (!step.notice.empty()) {
                    notice = step.notice;
                    notice_frames = NOTICE_FRAMES;
                    rows = chooser_rows();
                    count = (int)(rows.size() + 1 + board.size());
                    shown = std::min(shown, count - 1);
                    for (int i = 0; i < (int)rows.size(); i++)
                        if (!step.shown.empty() && rows[(size_t)i].name == step.shown)
                            shown = i;
                }
            }
        }
        draw_chooser(rows, board, shown, notice_frames > 0 ? notice.c_str() : NULL);
        notice_frames -= notice_frames > 0;
        FlipScreen();
        wait_ms(70);
    }
    CloseFont();
    // The pack in play removed: the built-in levels are the set in play now, and are loaded anew.
    return chosen || pack != playing;
}
