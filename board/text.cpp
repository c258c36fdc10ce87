// text.cpp -- small text helpers of the board: base64, token hashes, player names, HTML, dates, image formats
#include "board.h"
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/uspoof.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <cstdio>
#include <cstring>
#include <ctime>

// Stateless conversions between strings that may be called in any order; what they share is this
// base64 alphabet and one ICU spoof checker. Stored image files are base64 text and are decoded
// before a level is checked. A player name is first brought to one accepted spelling or refused
// with a reason, and is reduced separately to a skeleton, which the database keeps unique across
// players.
static const char BASE64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64_encode(const std::string &bytes)
{
    std::string text;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // The cast keeps a byte above 127 from turning negative and setting the higher bits. The
        // single byte M gives n = 0x4D0000, sextets 19 and 16, so TQ and two padding signs.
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
        // strchr also finds the terminating zero of the alphabet, so a zero byte must be kept out
        // or it would count as value 64.
        const char *at = c ? strchr(BASE64, c) : NULL;
        if (!at)
            continue; // padding
        // Old bits fall off the top of n unharmed, since only the newest whole byte is taken
        // below. T and W (19, 22) give 1238 with 12 bits; shifted by 4 that is 77, the letter M,
        // and 4 bits wait for the next character. Fewer than 8 bits left at the end are dropped.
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
    // Looked up once: OpenSSL's one-call digests look the algorithm up again on every call.
    static EVP_MD *sha256 = EVP_MD_fetch(NULL, "SHA256", NULL);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    if (!sha256 || !EVP_Digest(text.data(), text.size(), digest, NULL, sha256, NULL))
        SHA256((const unsigned char *)text.data(), text.size(), digest);
    std::string hex;
    char pair[3];
    for (unsigned char byte : digest) {
        snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    return hex;
}

// The spoof checker is set up once and then only read, which ICU allows from many threads at once. A
// name keeps to one script, or Latin beside one other that is not Cyrillic or Greek; to one kind of
// digits; and repeats no combining mark on one letter. NULL when ICU cannot make it.
static const USpoofChecker *spoof_checker()
{
    // A failed set-up is kept as well: later calls get NULL again without another try.
    static USpoofChecker *checker = [] {
        UErrorCode status = U_ZERO_ERROR;
        USpoofChecker *made = uspoof_open(&status);
        uspoof_setChecks(made, USPOOF_RESTRICTION_LEVEL | USPOOF_MIXED_NUMBERS | USPOOF_INVISIBLE, &status);
        uspoof_setRestrictionLevel(made, USPOOF_MODERATELY_RESTRICTIVE);
        return U_SUCCESS(status) ? made : nullptr;
    }();
    return checker;
}

// Characters no one sees, or that turn the text around them: controls, format and bidi characters
// (zero-width spaces and joiners, byte-order marks, overrides), private and unassigned code points.
static bool invisible(UChar32 c)
{
    int8_t type = u_charType(c);
    // The last test catches ignorable characters whose category looks harmless, such as the Hangul
    // fillers, which count as letters.
    return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR || type == U_SURROGATE || type == U_PRIVATE_USE_CHAR ||
           type == U_UNASSIGNED || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR ||
           u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

// Returns the name in NFC as UTF-8, or an empty string with the reason in why, which is left alone
// on success.
std::string normal_player_name(const std::string &name, std::string *why)
{
    enum { MAX_CHARACTERS = 32, MAX_BYTES = 512 }; // the bytes a name in any normal form may take
    UErrorCode status = U_ZERO_ERROR;
    std::u16string given(MAX_BYTES, u'\0'), nfc(MAX_BYTES, u'\0');
    int32_t length = 0;
    // UTF-16 never needs more units than UTF-8 has bytes, so a name within the limit fits the
    // buffer.
    if (name.size() <= MAX_BYTES)
        u_strFromUTF8(given.data(), (int32_t)given.size(), &length, name.data(), (int32_t)name.size(), &status);
    if (name.size() > MAX_BYTES || U_FAILURE(status)) {
        *why = name.size() > MAX_BYTES ? "a player name is 1 to 32 characters" : "a player name is UTF-8";
        return "";
    }
    // Composed first, so that e followed by a combining acute counts as one character and both
    // spellings become one name.
    length = unorm2_normalize(unorm2_getNFCInstance(&status), given.data(), length, nfc.data(), (int32_t)nfc.size(),
                              &status);
    int characters = 0;
    // Starting with a space before makes a leading space fail as a double one.
    UChar32 c = 0, before = ' ';
    for (int32_t i = 0; U_SUCCESS(status) && i < length; before = c) {
        // Moves i past one or two units, so code points are counted; i equal to length then means
        // c is the last.
        U16_NEXT(nfc.data(), i, length, c);
        characters++;
        if (invisible(c)) {
            *why = "a player name is without control, format, bidi, zero-width, private or unassigned characters";
            return "";
        }
        if ((u_charType(c) == U_SPACE_SEPARATOR && c != ' ') || (c == ' ' && before == ' ') ||
            (c == ' ' && i == length)) {
            *why = "a player name is words with one plain space between them, and no space at either end";
            return "";
        }
        if (characters == 1 && (U_GET_GC_MASK(c) & U_GC_M_MASK)) {
            *why = "a player name is not led by a combining mark";
            return "";
        }
    }
    if (U_FAILURE(status) || characters < 1 || characters > MAX_CHARACTERS) {
        *why = "a player name is 1 to 32 characters";
        return "";
    }
    // Without a checker every name is refused.
    const USpoofChecker *checker = spoof_checker();
    if (!checker || uspoof_check2(checker, nfc.data(), length, NULL, &status) != 0 || U_FAILURE(status)) {
        *why = "a player name is in one script, or Latin beside one other that looks unlike it, with one kind of "
               "digits";
        return "";
    }
    // At most 32 code points are left, 128 bytes in UTF-8, so this is ample.
    std::string out(MAX_BYTES, '\0');
    int32_t out_length = 0;
    u_strToUTF8(out.data(), (int32_t)out.size(), &out_length, nfc.data(), length, &status);
    out.resize(U_SUCCESS(status) ? (size_t)out_length : 0);
    if (out.empty())
        *why = "a player name is 1 to 32 characters";
    return out;
}

std::string name_skeleton(const std::string &name)
{
    UErrorCode status = U_ZERO_ERROR;
    const USpoofChecker *checker = spoof_checker();
    // Called without a buffer just to learn the length; ICU reports that as an overflow error, so
    // status is reset before the real call.
    int32_t length = checker ? uspoof_getSkeletonUTF8(checker, 0, name.data(), (int32_t)name.size(), NULL, 0, &status) : 0;
    std::string skeleton((size_t)length, '\0');
    status = U_ZERO_ERROR;
    if (checker)
        uspoof_getSkeletonUTF8(checker, 0, name.data(), (int32_t)name.size(), skeleton.data(), length, &status);
    return checker && U_SUCCESS(status) ? skeleton : name; // without ICU only the same name is the same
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
        // A control character has no place in a page's text: it shows as the replacement mark.
        default: out += (unsigned char)c < 0x20 || c == 0x7f ? "&#xfffd;" : std::string(1, c);
        }
    }
    return out;
}

// Judges by the leading bytes alone; the rest may still fail to decode. Empty means neither
// format.
std::string image_format(const std::string &bytes)
{
    if (bytes.rfind("\x89PNG\r\n\x1a\n", 0) == 0)
        return "png";
    if (bytes.rfind("BM", 0) == 0)
        return "bmp";
    return "";
}

// Takes seconds since 1970 and gives UTC: 0 is 1970-01-01T00:00:00Z. The added times of runs are
// in milliseconds and need dividing by 1000 first.
std::string date_of(long long seconds)
{
    time_t t = (time_t)seconds;
    struct tm utc;
    char text[32];
    gmtime_r(&t, &utc);
    strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}
