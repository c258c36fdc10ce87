// text.cpp -- small text helpers of the board: base64, token hashes, names, HTML, dates, image formats
#include "board.h"
#include <openssl/sha.h>
#include <cstdio>
#include <cstring>
#include <ctime>

static const char BASE64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64_encode(const std::string &bytes)
{
    std::string text;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        unsigned n = (unsigned char)bytes[i] << 16;
        if (i + 1 < bytes.size())
            n |= (unsigned char)bytes[i + 1] << 8;
        if (i + 2 < bytes.size())
            n |= (unsigned char)bytes[i + 2];
        text += BASE64[n >> 18 & 63];
        text += BASE64[n >> 12 & 63];
        text += i + 1 < bytes.size() ? BASE64[n >> 6 & 63] : '=';
        text += i + 2 < bytes.size() ? BASE64[n & 63] : '=';
    }
    return text;
}

std::string base64_decode(const std::string &text)
{
    std::string bytes;
    unsigned n = 0;
    int bits = 0;
    for (char c : text) {
        const char *at = c ? strchr(BASE64, c) : NULL;
        if (!at)
            continue; // padding
        n = n << 6 | (unsigned)(at - BASE64);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += (char)(n >> bits & 255);
        }
    }
    return bytes;
}

std::string sha256_hex(const std::string &text)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256((const unsigned char *)text.data(), text.size(), digest);
    std::string hex;
    char pair[3];
    for (unsigned char byte : digest) {
        snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    return hex;
}

// Names are shown on pages and in the game: any printable text, but no control characters (C0, DEL,
// C1), which could rewrite a terminal or a log line, and no malformed UTF-8.
bool valid_player_name(const std::string &name)
{
    if (name.empty() || name.size() > 32 || name.front() == ' ' || name.back() == ' ')
        return false;
    for (size_t i = 0; i < name.size();) {
        unsigned char c = (unsigned char)name[i];
        if (c < 0x20 || c == 0x7f)
            return false;
        if (c < 0x80) {
            i++;
            continue;
        }
        int more = c < 0xc2 ? -1 : c < 0xe0 ? 1 : c < 0xf0 ? 2 : c <= 0xf4 ? 3 : -1;
        if (more < 0)
            return false;
        unsigned code = c & (0x3f >> more);
        for (int k = 1; k <= more; k++) {
            if (i + k >= name.size() || ((unsigned char)name[i + k] & 0xc0) != 0x80)
                return false;
            code = code << 6 | ((unsigned char)name[i + k] & 0x3f);
        }
        bool shortest = more == 1 || (more == 2 && code >= 0x800) || (more == 3 && code >= 0x10000);
        if (!shortest || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff) || (code >= 0x80 && code < 0xa0))
            return false;
        i += (size_t)more + 1;
    }
    return true;
}

std::string html_escape(const std::string &text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string image_format(const std::string &bytes)
{
    if (bytes.rfind("\x89PNG\r\n\x1a\n", 0) == 0)
        return "png";
    if (bytes.rfind("BM", 0) == 0)
        return "bmp";
    return "";
}

std::string date_of(long long seconds)
{
    time_t t = (time_t)seconds;
    struct tm utc;
    char text[32];
    gmtime_r(&t, &utc);
    strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}
