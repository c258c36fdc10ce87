// board.cpp -- tilerun --board: sends the player's verified best runs to a records board and fetches the
// world's best run of every level, checked here by the game's own verifier before it is kept
#include "board.h"
#include "level.h"
#include "imagefile.h"
#include "names.h"
#include "records.h"
#include "run.h"
#include "savefile.h"
#include <curl/curl.h>
#include <nlohmann/json.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char BOARD_DIR[] = "data/user/board";
// A whole --send or --fetch ends within DEADLINE_S seconds (--timeout sets another), and it stops at the
// first request the board does not answer: one that finds no connection within CONNECT_S or receives
// nothing for IDLE_S. A stalled board costs one wait, not one a level.
enum { DEADLINE_S = 120, CONNECT_S = 10, IDLE_S = 30, MAX_REPLY = 1 << 20 };
std::chrono::steady_clock::time_point deadline;
int deadline_s = DEADLINE_S;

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

size_t collect(char *bytes, size_t size, size_t count, void *reply)
{
    std::string *text = (std::string *)reply;
    if (text->size() + size * count > MAX_REPLY)
        return 0; // a reply this long is no board's
    text->append(bytes, size * count);
    return size * count;
}

// One request within what is left of the deadline; the HTTP status, or 0 with the reason in reply when
// there was no answer.
long request(CURL *curl, const std::string &url, curl_mime *form, std::string *reply)
{
    reply->clear();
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
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, reply);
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
        *reply = error[0] ? error : curl_easy_strerror(result);
        return 0;
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

void add_part(curl_mime *form, const char *name, const std::string &data, const char *filename = NULL)
{
    curl_mimepart *part = curl_mime_addpart(form);
    curl_mime_name(part, name);
    curl_mime_data(part, data.data(), data.size());
    if (filename)
        curl_mime_filename(part, filename);
}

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

// One level's line. Its text comes from a board, its name from a list that may come from a pack: control
// characters are dropped, so no board or pack can retitle, clear or forge the player's terminal.
void print_level_line(const std::string &name, const std::string &text)
{
    printf("%d %s\n", data.level + 1, printable_text(name + ": " + text).c_str());
}

// The last line when the board did not answer: nothing more is asked of it.
bool stopped()
{
    printf("stopped: the board did not answer\n");
    return false;
}

// The level's image file as load_level finds it.
std::string image_path(const std::string &name)
{
    std::string png = "data/levels/" + name + ".png";
    return access(png.c_str(), R_OK) == 0 ? png : "data/levels/" + name + ".bmp";
}

// Every best time with its run, sent; the board checks each and says what it kept.
bool send(CURL *curl, const std::string &url, const std::string &name, const std::string &secret, int levels)
{
    bool ok = true;
    int sent = 0;
    for (data.level = 0; data.level < levels; data.level++) {
        load_level_name();
        data.besttime = -1;
        load_hiscore();
        run_record run;
        std::string why, path = run_path(data.levelname);
        if (data.besttime < 0 || read_run(path.c_str(), &run, &why) != RUN_READ || run.time != data.besttime)
            continue; // no best time with its run: nothing to send
        char key[17];
        snprintf(key, sizeof key, "%016llx", run.image);
        std::string text = read_bytes(path), reply;
        long status = 0;
        // The image goes along only when the board does not have the level yet.
        for (bool with_image : {false, true}) {
            curl_mime *form = curl_mime_init(curl);
            add_part(form, "player", name);
            add_part(form, "token", secret);
            add_part(form, "run", text, "best.run");
            if (with_image)
                add_part(form, "image", read_bytes(image_path(data.levelname)), "level");
            else
                add_part(form, "level", key);
            status = request(curl, url + "/api/runs", form, &reply);
            curl_mime_free(form);
            if (status != 404)
                break;
        }
        print_level_line(data.levelname, said(status, reply));
        if (status == 0)
            return stopped();
        ok = ok && (status == 200 || status == 201);
        sent++;
    }
    if (!sent)
        printf("no best time with its run to send\n");
    return ok;
}

// The world's best run of every level, kept in data/user/board/ when the game verifies it on the level's
// image here: a board cannot make the select screen show a time its run does not prove.
bool fetch(CURL *curl, const std::string &url, int levels)
{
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
            std::string fetched = std::string(BOARD_DIR) + "/fetched.run";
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

} // namespace

int board_main(int argc, char **argv)
{
    // tilerun --board [URL] (--send [--name NAME] | --fetch) [--timeout SECONDS]
    std::string url, name, mode;
    for (int i = 2; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "--send" || arg == "--fetch")
            mode = arg;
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
        printf("usage: tilerun --board [URL] --send [--name NAME] [--timeout SECONDS]\n"
               "       tilerun --board [URL] --fetch [--timeout SECONDS]\n"
               "A command ends within %d s unless --timeout sets another, and stops when the board does not answer.\n",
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
    replace_file(url_path.c_str(), (url + "\n").c_str()); // later calls need no URL
    if (mode == "--send") {
        if (name.empty())
            name = read_line_file(name_path);
        if (name.empty()) {
            printf("no player name yet: give one, as in tilerun --board --send --name NAME\n");
            return 2;
        }
        replace_file(name_path.c_str(), (name + "\n").c_str());
    }
    std::string secret = mode == "--send" ? token(url, remembered_url) : "";
    if (mode == "--send" && secret.empty()) {
        printf("%s/tokens cannot be saved\n", BOARD_DIR);
        return 1;
    }
    set_load_diagnostics(false);
    int levels = check_level_list();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL *curl = curl_easy_init();
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(deadline_s);
    bool ok = curl && (mode == "--send" ? send(curl, url, name, secret, levels) : fetch(curl, url, levels));
    if (curl)
        curl_easy_cleanup(curl);
    curl_global_cleanup();
    return ok ? 0 : 1;
}
