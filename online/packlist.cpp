// packlist.cpp -- tilerun --board --fetch-packs and --get-pack: the board's packs listed for the chooser,
// and one installed through the checks every pack file passes
#include "client.h"
#include "boardpacks.h"
#include "names.h"
#include "pack.h"
#include "savefile.h"
#ifdef TILERUN_PACK_FILES
#include "packfile.h"
#endif
#include <nlohmann/json.hpp>
#include <csignal>
#include <cstdio>
#include <sys/stat.h>

namespace {

using nlohmann::json;

// A board's pages of 50: as many as BOARD_PACKS_MAX packs fill, and never more.
enum { PAGE_PACKS = 50, PAGES_MAX = BOARD_PACKS_MAX / PAGE_PACKS };

std::string field(const json &object, const char *key)
{
    return object.is_object() && object.contains(key) && object[key].is_string() ? object[key].get<std::string>() : "";
}

// The stop that ends a command, with the board's words made printable.
bool refused(const std::string &what, long status, const std::string &reply)
{
    printf("%s\n", printable_text(what + ": " + said(status, reply)).c_str());
    return false;
}

// One pack's levels and their author times, from its own page.
bool fetch_levels(CURL *curl, const std::string &url, board_pack *p)
{
    std::string reply;
    long status = request(curl, url + "/api/packs/" + p->name, NULL, &reply);
    if (status != 200)
        return refused(p->name, status, reply);
    json body = json::parse(reply, nullptr, false);
    if (!body.is_object() || !body.contains("levels") || !body["levels"].is_array())
        return refused(p->name, status, "the board's page of the pack is not a pack's");
    for (const json &level : body["levels"]) {
        if (p->levels.size() == BOARD_PACK_LEVELS_MAX)
            break;
        p->levels.push_back({field(level, "name"), field(level, "author_clock")});
    }
    return true;
}

} // namespace

bool fetch_packs(CURL *curl, const std::string &url)
{
    std::vector<board_pack> packs;
    // The pages are asked for by number, from 0 as the board counts them: a "next" that named another
    // host is never followed.
    for (int page = 0; page < PAGES_MAX; page++) {
        std::string reply;
        long status = request(curl, url + "/api/packs?page=" + std::to_string(page), NULL, &reply);
        if (status != 200)
            return refused("the board's pack list", status, reply);
        json body = json::parse(reply, nullptr, false);
        if (!body.is_object() || !body.contains("packs") || !body["packs"].is_array()) {
            printf("the board's pack list is not a list of packs: nothing kept\n");
            return false;
        }
        for (const json &entry : body["packs"]) {
            board_pack p{field(entry, "name"), field(entry, "title"), field(entry, "author"), field(entry, "player"),
                         field(entry, "date"), {}};
            if (valid_pack_name(p.name) && packs.size() < BOARD_PACKS_MAX)
                packs.push_back(p);
        }
        if (!body.contains("next") || body["next"].is_null() || packs.size() >= BOARD_PACKS_MAX)
            break;
    }
    for (board_pack &p : packs)
        if (!fetch_levels(curl, url, &p))
            return false;
    std::string text = board_packs_text(packs);
    if (!replace_file(BOARD_PACKS_PATH, text)) {
        printf("%s cannot be saved\n", BOARD_PACKS_PATH);
        return false;
    }
    printf("%zu pack%s on the board, listed in the pack chooser\n", packs.size(), packs.size() == 1 ? "" : "s");
    return true;
}

bool get_pack(CURL *curl, const std::string &url, const std::string &name, bool replace, bool progress)
{
    std::string shown = printable_text(name);
    if (!valid_pack_name(name)) {
        printf("%s: no pack name\n", shown.c_str());
        return false;
    }
#ifdef TILERUN_PACK_FILES
    // One byte over the installer's own limit is enough to refuse the file.
    std::string zip;
    long status = request(curl, url + "/api/packs/" + name + "/zip", NULL, &zip, NULL, PACK_FILE_MAX + 1, progress);
    if (status != 200)
        return refused(name, status, zip);
    std::string installed, why;
    // Once downloaded, the pack is installed whole or not at all: a stop asked now waits for the end.
    sigset_t quit, before;
    sigemptyset(&quit);
    sigaddset(&quit, SIGINT);
    sigaddset(&quit, SIGTERM);
    sigprocmask(SIG_BLOCK, &quit, &before);
    bool ok = install_pack(zip.data(), zip.size(), replace, &installed, &why);
    if (ok)
        printf("%s: pack %s installed\n", shown.c_str(), installed.c_str());
    else
        printf("%s: refused, nothing installed: %s\n", shown.c_str(), printable_text(why).c_str());
    fflush(stdout);
    sigprocmask(SIG_SETMASK, &before, NULL);
    return ok;
#else
    (void)curl, (void)url, (void)replace, (void)progress;
    printf("%s: this build installs no pack files\n", shown.c_str());
    return false;
#endif
}
