// board.cpp -- tilerun --board: sends the player's verified best runs to a records board and fetches the
// world's best run of every level, checked here by the game's own verifier before it is kept
#include "board.h"
#include "level.h"
#include "imagefile.h"
#include "records.h"
#include "run.h"
#include "savefile.h"
#include <curl/curl.h>
#include <nlohmann/json.hpp>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char BOARD_DIR[] = "data/user/board";
enum { TIMEOUT_S = 30, MAX_REPLY = 1 << 20 };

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

// The player's secret for their name on every board: made once, kept readable by them alone.
std::string token()
{
    std::string path = std::string(BOARD_DIR) + "/token", kept = read_line_file(path);
    if (kept.size() >= 32)
        return kept;
    unsigned char random[24];
    if (getrandom(random, sizeof random, 0) != (ssize_t)sizeof random)
        return "";
    std::string made;
    char pair[3];
    for (unsigned char byte : random) {
        snprintf(pair, sizeof pair, "%02x", byte);
        made += pair;
    }
    umask(077);
    bool saved = replace_file(path.c_str(), (made + "\n").c_str());
    chmod(path.c_str(), 0600);
    return saved ? made : "";
}

size_t collect(char *bytes, size_t size, size_t count, void *reply)
{
    std::string *text = (std::string *)reply;
    if (text->size() + size * count > MAX_REPLY)
        return 0; // a reply this long is no board's
    text->append(bytes, size * count);
    return size * count;
}

// One request; the HTTP status, or 0 with the reason in reply when there was no answer.
long request(CURL *curl, const std::string &url, curl_mime *form, std::string *reply)
{
    reply->clear();
    curl_easy_reset(curl);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, reply);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, (long)TIMEOUT_S);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "tilerun");
    if (form)
        curl_easy_setopt(curl, CURLOPT_MIMEPOST, form);
    CURLcode result = curl_easy_perform(curl);
    if (result != CURLE_OK) {
        *reply = curl_easy_strerror(result);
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

// What a board said: its message or its error, else the status.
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
        printf("%d %s: %s\n", data.level + 1, data.levelname, said(status, reply).c_str());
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
            printf("%d %s: the level image cannot be read\n", data.level + 1, name.c_str());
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
        printf("%d %s: %s\n", data.level + 1, name.c_str(), line.c_str());
    }
    return ok;
}

} // namespace

int board_main(int argc, char **argv)
{
    // tilerun --board [URL] (--send [--name NAME] | --fetch)
    std::string url, name, mode;
    for (int i = 2; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "--send" || arg == "--fetch")
            mode = arg;
        else if (arg == "--name" && i + 1 < argc)
            name = argv[++i];
        else if (url.empty() && arg.rfind("--", 0) != 0)
            url = arg;
        else
            mode = "";
    }
    if (mode.empty()) {
        printf("usage: tilerun --board [URL] --send [--name NAME]\n       tilerun --board [URL] --fetch\n");
        return 2;
    }
    mkdir("data/user", 0755);
    mkdir(BOARD_DIR, 0755);
    std::string url_path = std::string(BOARD_DIR) + "/url", name_path = std::string(BOARD_DIR) + "/name";
    if (url.empty())
        url = read_line_file(url_path);
    if (url.empty()) {
        printf("no board: give its URL once, as in tilerun --board http://HOST:8080 --fetch\n");
        return 2;
    }
    while (!url.empty() && url.back() == '/')
        url.pop_back();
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
    std::string secret = mode == "--send" ? token() : "";
    if (mode == "--send" && secret.empty()) {
        printf("%s/token cannot be made\n", BOARD_DIR);
        return 1;
    }
    set_load_diagnostics(false);
    int levels = check_level_list();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL *curl = curl_easy_init();
    bool ok = curl && (mode == "--send" ? send(curl, url, name, secret, levels) : fetch(curl, url, levels));
    if (curl)
        curl_easy_cleanup(curl);
    curl_global_cleanup();
    return ok ? 0 : 1;
}
