// client.h -- what the board client's commands share: one request to the board, and what it said
#pragma once
#include <curl/curl.h>
#include <string>

enum { BOARD_REPLY_MAX = 1 << 20 }; // bytes of a reply other than a pack's zip

// One request within what is left of the command's deadline; the HTTP status, or 0 with the reason in
// reply when there was no answer (a reply over limit bytes is none). *retry_after gets the seconds a
// Retry-After header asks for, 0 without one. With progress, "progress DONE TOTAL" lines on stdout.
long request(CURL *curl, const std::string &url, curl_mime *form, std::string *reply, int *retry_after = NULL,
             size_t limit = BOARD_REPLY_MAX, bool progress = false);
// What a board said: its message or its error, else the status. The caller makes it printable.
std::string said(long status, const std::string &reply);

// --fetch-packs: the board's pack list, every page and each pack's levels, kept in data/user/board/packs.
bool fetch_packs(CURL *curl, const std::string &url);
// --get-pack NAME: the pack's zip, installed by the checks of --add-pack.
bool get_pack(CURL *curl, const std::string &url, const std::string &name, bool replace, bool progress);
