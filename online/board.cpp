// board.cpp -- tilerun --board: sends the player's verified best runs to a records board and fetches the
// world's best run of every level, checked here by the game's own verifier before it is kept
#include "board.h"
#include "client.h"
#include "level.h"
#include "imagefile.h"
#include "names.h"
#include "packfile.h"
#include "pack.h"
#include "records.h"
#include "run.h"
#include "savefile.h"
#include <curl/curl.h>
#include <nlohmann/json.hpp>
#include <chrono>
#include <functional>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char BOARD_DIR[] = "data/user/board";
// A whole --send or --fetch ends within DEADLINE_S seconds (--timeout sets another), and it stops at the
// first request the board does not answer: one that finds no connection within CONNECT_S or receives
// nothing for IDLE_S. A stalled board costs one wait, not one a level.
enum { DEADLINE_S = 120, CONNECT_S = 10, IDLE_S = 30 };
std::chrono::steady_clock::time_point deadline;
int deadline_s = DEADLINE_S;
// What is kept of a command's settings: the URL once a board answered there as a board does (a reply
// of its JSON), the name once the board took a run under it. A mistyped URL or a name the board refused
// would otherwise fail every later command until given again.
bool board_answered, name_accepted;

std::string read_line_file(const std::string &path)
{
    FILE *file = fopen(path.c_str(), "r");
    if (!file)
        return "";
    char line[512] = "";
    if (!fgets(line, sizeof line, file))
        line[0] = 0;
    fclose(file);
    line[strcspn(line, "\r\n")] = 0;
    return line;
}

std::string read_bytes(const std::string &path)
{
    std::string bytes;
    FILE *file = fopen(path.c_str(), "rb");
    if (!file)
        return bytes;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, file)) > 0;)
        bytes.append(buffer, n);
    fclose(file);
    return bytes;
}

// The token for url in the tokens file's lines "TOKEN URL", "" when it has none.
std::string token_in(const std::string &tokens, const std::string &url)
{
    for (size_t at = 0; at < tokens.size();) {
        size_t end = std::min(tokens.find('\n', at), tokens.size());
        std::string line = tokens.substr(at, end - at);
        size_t space = line.find(' ');
        if (space != std::string::npos && space >= 32 && line.substr(space + 1) == url)
            return line.substr(0, space);
        at = end + 1;
    }
    return "";
}

// The player's secret for their name on this board alone, made on the first send to it and kept, mode
// 600, in the tokens file: a board learns its own token only, never one that posts as the player on
// another. The one token an older game kept for every board goes on as the token of the board it
// remembered (remembered_url), the only board it can be sure of.
std::string token(const std::string &url, const std::string &remembered_url)
{
    std::string path = std::string(BOARD_DIR) + "/tokens", old = read_line_file(std::string(BOARD_DIR) + "/token");
    int lock = lock_folder_of(path.c_str()); // two copies of the game sending at once make one token
    std::string saved = read_bytes(path), tokens = saved, kept;
    if (access(path.c_str(), F_OK) != 0 && old.size() >= 32 && !remembered_url.empty())
        tokens = old + " " + remembered_url + "\n";
    kept = token_in(tokens, url);
    unsigned char random[24];
    if (kept.empty() && getrandom(random, sizeof random, 0) == (ssize_t)sizeof random) {
        char pair[3];
        for (unsigned char byte : random) {
            snprintf(pair, sizeof pair, "%02x", byte);
            kept += pair;
        }
        if (!tokens.empty() && tokens.back() != '\n')
            tokens += '\n';
        tokens += kept + " " + url + "\n";
    }
    if (tokens != saved && !replace_file(path.c_str(), tokens, 0600))
        kept = "";
    unlock_folder(lock);
    return kept;
}

} // namespace

// A reply kept up to its limit: one byte more ends the transfer, and the request fails.
struct reply_buffer {
    std::string *text;
    size_t limit;
    bool over;
};

size_t collect(char *bytes, size_t size, size_t count, void *buffer)
{
    reply_buffer *reply = (reply_buffer *)buffer;
    reply->over = reply->text->size() + size * count > reply->limit;
    if (reply->over)
        return 0; // a reply this long is no board's
    reply->text->append(bytes, size * count);
    return size * count;
}

// "progress DONE TOTAL" on each whole percent of a download, for the game that shows it.
int show_progress(void *last, curl_off_t total, curl_off_t done, curl_off_t, curl_off_t)
{
    int *shown = (int *)last, percent = total > 0 ? (int)(done * 100 / total) : -1;
    if (percent != *shown) {
        *shown = percent;
        printf("progress %lld %lld\n", (long long)done, (long long)total);
        fflush(stdout);
    }
    return 0;
}

long request(CURL *curl, const std::string &url, curl_mime *form, std::string *reply, int *retry_after, size_t limit,
             bool progress)
{
    reply->clear();
    if (retry_after)
        *retry_after = 0;
    long left_ms =
        (long)std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left_ms <= 0) {
        *reply = "the " + std::to_string(deadline_s) + " s deadline passed";
        return 0;
    }
    char error[CURL_ERROR_SIZE] = "";
    curl_easy_reset(curl);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    reply_buffer buffer{reply, limit, false};
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &buffer);
    int shown = -2;
    if (progress) {
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, show_progress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &shown);
    }
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, left_ms);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, (long)CONNECT_S);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, (long)IDLE_S);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "tilerun");
    if (form)
        curl_easy_setopt(curl, CURLOPT_MIMEPOST, form);
    CURLcode result = curl_easy_perform(curl);
    if (result != CURLE_OK) {
        *reply = buffer.over ? "a reply of more than " + std::to_string(limit) + " bytes"
                             : error[0] ? error : curl_easy_strerror(result);
        return 0;
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_header *header = NULL;
    if (retry_after && curl_easy_header(curl, "Retry-After", 0, CURLH_HEADER, -1, &header) == CURLHE_OK)
        *retry_after = std::max(0, atoi(header->value));
    nlohmann::json body = nlohmann::json::parse(*reply, nullptr, false);
    board_answered = board_answered || body.is_object();
    return status;
}

namespace {

// The seconds left of the command's deadline.
long seconds_left()
{
    return (long)std::chrono::duration_cast<std::chrono::seconds>(deadline - std::chrono::steady_clock::now()).count();
}

void add_part(curl_mime *form, const char *name, const std::string &data, const char *filename = NULL)
{
    curl_mimepart *part = curl_mime_addpart(form);
    curl_mime_name(part, name);
    curl_mime_data(part, data.data(), data.size());
    if (filename)
        curl_mime_filename(part, filename);
}

} // namespace

// What a board said: its message or its error, else the status. The caller makes it printable.
std::string said(long status, const std::string &reply)
{
    if (status == 0)
        return "no answer (" + reply + ")";
    nlohmann::json body = nlohmann::json::parse(reply, nullptr, false);
    if (body.is_object() && body.contains("message") && body["message"].is_string())
        return body["message"];
    if (body.is_object() && body.contains("error") && body["error"].is_string())
        return body["error"];
    return "HTTP " + std::to_string(status);
}

namespace {

// One level's line, led by its pack's name for a pack's level. Its text comes from a board, its name from
// a list that may come from a pack: control characters are dropped, so no board or pack can retitle, clear
// or forge the player's terminal.
void print_level_line(const std::string &name, const std::string &text)
{
    std::string set = pack.empty() ? "" : pack + " ";
    printf("%s%d %s\n", set.c_str(), data.level + 1, printable_text(name + ": " + text).c_str());
}

bool board_silent; // a request went unanswered: nothing more is asked of the board

// The last line when the board did not answer: nothing more is asked of it.
bool stopped()
{
    printf("stopped: the board did not answer\n");
    board_silent = true;
    return false;
}

// After a send's answer line: false when the command ends there (no answer, or a wait past the
// deadline); the name is kept once the board took something under it.
bool go_on_after(long status, bool too_long)
{
    if (status == 0)
        return stopped();
    if (too_long) {
        printf("stopped: the board is busy beyond the %d s deadline\n", deadline_s);
        return false;
    }
    name_accepted = name_accepted || status == 200 || status == 201;
    return true;
}

// The level's image file as load_level finds it, in the set in play.
std::string image_path(const std::string &name)
{
    std::string png = level_file(name + ".png");
    return access(png.c_str(), R_OK) == 0 ? png : level_file(name + ".bmp");
}

// A form posted to the board. A board that is busy (429, 503) and says how long to wait is waited for,
// within the command's deadline, and asked again, `what` leading the line that says so; *too_long says it
// asked for longer than the deadline leaves.
long post_waiting(CURL *curl, const std::string &url, const std::function<void(curl_mime *)> &fill,
                  const std::string &what, std::string *reply, bool *too_long)
{
    for (;;) {
        int wait = 0;
        curl_mime *form = curl_mime_init(curl);
        fill(form);
        long status = request(curl, url, form, reply, &wait);
        curl_mime_free(form);
        *too_long = (status == 429 || status == 503) && wait > 0 && wait >= seconds_left();
        if ((status != 429 && status != 503) || wait <= 0 || *too_long)
            return status;
        printf("%s: waiting %d s, as the board asks\n", printable_text(what).c_str(), wait);
        fflush(stdout);
        std::this_thread::sleep_for(std::chrono::seconds(wait));
    }
}

// One level's run sent, with its image when the board does not know the level yet.
long send_run(CURL *curl, const std::string &url, const std::string &name, const std::string &secret,
              const std::string &text, const std::string &key, std::string *reply, bool *too_long)
{
    for (bool with_image = false;; with_image = true) {
        long status = post_waiting(
            curl, url + "/api/runs",
            [&](curl_mime *form) {
                add_part(form, "player", name);
                add_part(form, "token", secret);
                add_part(form, "run", text, "best.run");
                if (with_image)
                    add_part(form, "image", read_bytes(image_path(data.levelname)), "level");
                else
                    add_part(form, "level", key);
            },
            std::to_string(data.level + 1) + " " + data.levelname, reply, too_long);
        // The board does not know the level: it is sent again with its image.
        if (status != 404 || with_image)
            return status;
    }
}

// Level data.level's name and best time loaded; true, with its run and its run file's path, when the
// best time has its run.
bool best_run(run_record *run, std::string *path)
{
    load_level_name();
    data.besttime = -1;
    load_hiscore();
    std::string why;
    *path = run_path(data.levelname);
    return data.besttime >= 0 && read_run(path->c_str(), run, &why) == RUN_READ && run->time == data.besttime;
}

// Every best time with its run, sent; the board checks each and says what it kept.
bool send(CURL *curl, const std::string &url, const std::string &name, const std::string &secret, int levels)
{
    bool ok = true;
    int sent = 0;
    for (data.level = 0; data.level < levels; data.level++) {
        run_record run;
        std::string path;
        if (!best_run(&run, &path))
            continue; // nothing to send
        char key[17];
        snprintf(key, sizeof key, "%016llx", run.image);
        std::string reply;
        bool too_long = false;
        long status = send_run(curl, url, name, secret, read_bytes(path), key, &reply, &too_long);
        print_level_line(data.levelname, said(status, reply));
        if (!go_on_after(status, too_long))
            return false;
        ok = ok && (status == 200 || status == 201);
        sent++;
    }
    if (!sent)
        printf("no best time with its run to send\n");
    return ok;
}

// The world's best run of every level of the set in play, kept beside its records (data/user/board/ for
// the built-in levels) when the game verifies it on the level's image here: a board cannot make the select
// screen show a time its run does not prove.
bool fetch(CURL *curl, const std::string &url)
{
    int levels = check_level_list();
    mkdir(user_file("board").c_str(), 0755);
    bool ok = true;
    for (data.level = 0; data.level < levels; data.level++) {
        load_level_name();
        std::string name = data.levelname, image = image_path(name);
        SDL_Surface *surface = load_level_image(image.c_str());
        if (!surface) {
            print_level_line(name, "the level image cannot be read");
            ok = false;
            continue;
        }
        SDL_FreeSurface(surface);
        char key[17];
        snprintf(key, sizeof key, "%016llx", loaded_image_checksum());
        std::string reply, line;
        long status = request(curl, url + "/api/levels/" + key + "/run", NULL, &reply);
        if (status == 404) {
            line = "no run on the board";
        } else if (status != 200) {
            line = said(status, reply);
            ok = false;
        } else {
            std::string fetched = user_file("board/fetched.run");
            run_record run;
            std::string why = replace_file(fetched.c_str(), reply.c_str()) ? verify_image_run(fetched.c_str(), image.c_str(), &run)
                                                                           : "cannot be saved";
            if (why.empty() && rename(fetched.c_str(), board_run_path(name).c_str()) == 0) {
                line = "world best " + clock_text(run.time);
            } else {
                unlink(fetched.c_str());
                line = "the board's run does not verify here: " + why;
                ok = false;
            }
        }
        print_level_line(name, line);
        if (status == 0)
            return stopped();
    }
    return ok;
}

// Without --pack, every installed pack's levels after the built-in ones: each has its world records.
bool fetch_every_set(CURL *curl, const std::string &url, bool one_set)
{
    if (one_set)
        return fetch(curl, url);
    bool ok = fetch(curl, url);
    for (const std::string &name : installed_packs()) {
        if (board_silent)
            break;
        if (!set_pack(name))
            continue;
        ok = fetch(curl, url) && ok;
    }
    set_pack("");
    return ok;
}

// The pack's file, as --export-pack makes it, sent with its maker's run of every level: the proof that each
// can be finished, its time the level's author time. A level without a best time with its run is named, and
// nothing is sent.
bool send_pack(CURL *curl, const std::string &url, const std::string &name, const std::string &secret,
               const std::string &pack_name)
{
    if (!set_pack(pack_name)) {
        printf("%s: no such pack in data/packs/\n", printable_text(pack_name).c_str());
        return false;
    }
    std::vector<std::pair<std::string, std::string>> runs; // level, run file
    int levels = check_level_list();
    for (data.level = 0; data.level < levels; data.level++) {
        run_record run;
        std::string path;
        if (!best_run(&run, &path)) {
            printf("%s\n", printable_text(pack_name + ": " + data.levelname + " has no best time with its run:"
                                          " finish it, then send the pack; nothing sent").c_str());
            return false;
        }
        runs.push_back({data.levelname, read_bytes(path)});
    }
    // Exported through a scratch file of the client's own, read back and removed.
    std::string zip_path = std::string(BOARD_DIR) + "/sent-pack.zip", why;
    bool exported = export_pack(pack_name, zip_path, &why);
    std::string zip = exported ? read_bytes(zip_path) : "";
    unlink(zip_path.c_str());
    if (!exported) {
        printf("%s\n", printable_text(pack_name + ": not exported: " + why).c_str());
        return false;
    }
    std::string reply;
    bool too_long = false;
    long status = post_waiting(
        curl, url + "/api/packs",
        [&](curl_mime *form) {
            add_part(form, "player", name);
            add_part(form, "token", secret);
            add_part(form, "pack", zip, (pack_name + ".zip").c_str());
            for (const auto &[level, run] : runs)
                add_part(form, "run", run, (level + ".run").c_str());
        },
        pack_name, &reply, &too_long);
    printf("%s\n", printable_text(pack_name + ": " + said(status, reply)).c_str());
    return go_on_after(status, too_long) && (status == 200 || status == 201);
}

} // namespace

int board_main(int argc, char **argv)
{
    // tilerun --board [URL] (--send [--name NAME] | --fetch | --fetch-packs | --get-pack NAME [--replace] |
    //                       --send-pack NAME [--name NAME]) [--timeout SECONDS] [--pack NAME]
    std::string url, name, mode, wanted, sent_pack;
    bool replace = false, progress = false;
    for (int i = 2; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "--send" || arg == "--fetch" || arg == "--fetch-packs")
            mode = arg;
        else if (arg == "--get-pack" && i + 1 < argc)
            mode = arg, wanted = argv[++i];
        else if (arg == "--replace")
            replace = true;
        else if (arg == "--progress") // the game's chooser reads the download's progress
            progress = true;
        else if (arg == "--send-pack" && i + 1 < argc)
            mode = arg, sent_pack = argv[++i];
        else if (arg == "--name" && i + 1 < argc)
            name = argv[++i];
        else if (arg == "--timeout" && i + 1 < argc)
            deadline_s = atoi(argv[++i]);
        else if (url.empty() && arg.rfind("--", 0) != 0)
            url = arg;
        else
            mode = "";
    }
    if (mode.empty() || deadline_s <= 0) {
        printf("usage: tilerun --board [URL] --send [--name NAME] [--timeout SECONDS] [--pack NAME]\n"
               "       tilerun --board [URL] --fetch [--timeout SECONDS] [--pack NAME]\n"
               "       tilerun --board [URL] --fetch-packs [--timeout SECONDS]\n"
               "       tilerun --board [URL] --get-pack NAME [--replace] [--timeout SECONDS]\n"
               "       tilerun --board [URL] --send-pack NAME [--name NAME] [--timeout SECONDS]\n"
               "--send sends the built-in levels' best times, or those of the pack named; --fetch fetches the\n"
               "world's best runs of the built-in levels and of every installed pack, or of the pack named.\n"
               "--fetch-packs keeps the board's list of packs for the pack chooser; --get-pack installs one\n"
               "of them, checked as --add-pack checks a pack file; --send-pack publishes the pack named with\n"
               "its maker's run of every level.\n"
               "A command ends within %d s unless --timeout sets another, waits as a busy board asks within it,\n"
               "and stops when the board does not answer.\n",
               DEADLINE_S);
        return 2;
    }
    mkdir("data/user", 0755);
    mkdir(BOARD_DIR, 0755);
    std::string url_path = std::string(BOARD_DIR) + "/url", name_path = std::string(BOARD_DIR) + "/name";
    std::string remembered_url = read_line_file(url_path);
    if (url.empty())
        url = remembered_url;
    if (url.empty()) {
        printf("no board: give its URL once, as in tilerun --board http://HOST:8080 --fetch\n");
        return 2;
    }
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    for (char c : url)
        if ((unsigned char)c <= ' ' || c == 0x7f) {
            printf("a board URL has no spaces or control characters\n");
            return 2;
        }
    bool sends = mode == "--send" || mode == "--send-pack";
    if (sends) {
        if (name.empty())
            name = read_line_file(name_path);
        if (name.empty()) {
            printf("no player name yet: give one, as in tilerun --board --send --name NAME\n");
            return 2;
        }
    }
    std::string secret = sends ? token(url, remembered_url) : "";
    if (sends && secret.empty()) {
        printf("%s/tokens cannot be saved\n", BOARD_DIR);
        return 1;
    }
    set_load_diagnostics(false);
    bool one_set = !pack.empty(); // --pack NAME: that pack's levels alone
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL *curl = curl_easy_init();
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(deadline_s);
    bool ok = false;
    if (curl && mode == "--send")
        ok = send(curl, url, name, secret, check_level_list());
    else if (curl && mode == "--fetch")
        ok = fetch_every_set(curl, url, one_set);
    else if (curl && mode == "--send-pack")
        ok = send_pack(curl, url, name, secret, sent_pack);
    else if (curl && mode == "--fetch-packs")
        ok = fetch_packs(curl, url);
    else if (curl)
        ok = get_pack(curl, url, wanted, replace, progress);
    if (curl)
        curl_easy_cleanup(curl);
    curl_global_cleanup();
    // Later calls need no URL and no name, once the board has shown it is one and has taken the name.
    if (board_answered)
        replace_file(url_path.c_str(), (url + "\n").c_str());
    if (name_accepted)
        replace_file(name_path.c_str(), (name + "\n").c_str());
    return ok ? 0 : 1;
}
