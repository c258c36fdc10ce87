// chooser.cpp -- the pack chooser: START on the level select screen picks the built-in levels or a pack
#include "records.h"
#include "boardpacks.h"
#include "level.h"
#include "pack.h"
#include "shell.h"
#include "input.h"
#include "savefile.h"
#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

namespace {

enum { CHOOSER_FONT = 12, ROW_H = 40, TOP = 24, ROWS = 5, GREY = 150, LIT = 255, NEW_PACK_FRAMES = 20 };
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

bool write_text(const std::string &path, const char *text)
{
    FILE *file = fopen(path.c_str(), "w");
    if (!file)
        return false;
    bool ok = fputs(text, file) >= 0;
    return fclose(file) == 0 && ok;
}

} // namespace

std::string free_pack_name()
{
    struct stat info;
    for (int k = 1;; k++) {
        std::string name = k == 1 ? "my-levels" : "my-levels-" + std::to_string(k);
        // A name whose records are still kept would hand them to a pack they do not belong to; a link
        // there, even one to nothing, holds the name too.
        if (lstat(("data/packs/" + name).c_str(), &info) && lstat(("data/user/packs/" + name).c_str(), &info))
            return name;
    }
}

std::string make_new_pack()
{
    mkdir("data/packs", 0755);
    char temp[] = "data/packs/.new-XXXXXX";
    if (!mkdtemp(temp))
        return "";
    std::string name = free_pack_name(), folder = temp;
    // Made whole in a hidden folder and renamed into place: a pack is never seen half made.
    bool ok = write_text(folder + "/level-list", "level-1\n") && write_starter_level(folder + "/level-1.bmp") &&
              write_text(folder + "/pack.txt", "title My levels\nauthor \nabout \n") &&
              rename(temp, ("data/packs/" + name).c_str()) == 0;
    if (!ok) {
        remove_folder(folder);
        return "";
    }
    return name;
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
                                 : "Choose a level set: B plays it, START goes back", GREY, GREY, GREY);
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
    const char *notice = NULL;
    std::string board_notice;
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
                if (button == BTN_UP || button == BTN_LEFT)
                    shown = (shown + count - 1) % count;
                else if (button == BTN_DOWN || button == BTN_RIGHT)
                    shown = (shown + 1) % count;
                else if (button == BTN_START)
                    done = true;
                else if (button == BTN_B && shown > (int)rows.size()) {
                    chosen = choose_board_pack(board[(size_t)shown - rows.size() - 1], &board_notice);
                    done = chosen || data.quit;
                    notice = board_notice.c_str();
                    notice_frames = NEW_PACK_FRAMES;
                } else if (button == BTN_B && shown == (int)rows.size()) {
                    std::string name = make_new_pack();
                    notice = name.empty() ? "No new pack: data/packs/ cannot be written" : "New pack made";
                    notice_frames = NEW_PACK_FRAMES;
                    rows = chooser_rows();
                    count = (int)(rows.size() + 1 + board.size());
                    for (int i = 0; i < (int)rows.size(); i++)
                        if (rows[(size_t)i].name == name)
                            shown = i;
                } else if (button == BTN_B && !rows[(size_t)shown].problem.empty()) {
                    notice = "This pack cannot be played";
                    notice_frames = NEW_PACK_FRAMES;
                } else if (button == BTN_B) {
                    chosen = rows[(size_t)shown].name != pack && set_pack(rows[(size_t)shown].name);
                    if (chosen)
                        save_pack_choice();
                    done = true;
                }
            }
        }
        draw_chooser(rows, board, shown, notice_frames > 0 ? notice : NULL);
        notice_frames -= notice_frames > 0;
        FlipScreen();
        wait_ms(70);
    }
    CloseFont();
    return chosen;
}
