// names.cpp -- the level name rule
#include "names.h"

bool valid_level_name(const char *name, size_t len)
{
    if (len < 1 || len > LEVEL_NAME_MAX || name[0] == '.')
        return false;
    // '/' would leave data/levels/, CR or LF would split the list's line, NUL would cut the path short.
    for (size_t i = 0; i < len; i++) {
        char c = name[i];
        if (c == '/' || c == '\r' || c == '\n' || c == '\0')
            return false;
    }
    return true;
}

bool printable_level_name(const std::string &name)
{
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f)
            return false;
    return valid_level_name(name.data(), name.size());
}

// The length of the UTF-8 sequence at text[i], 0 when none starts there.
static size_t utf8_length(const std::string &text, size_t i)
{
    unsigned char c = text[i];
    size_t n = c < 0x80 ? 1 : (c & 0xe0) == 0xc0 ? 2 : (c & 0xf0) == 0xe0 ? 3 : (c & 0xf8) == 0xf0 ? 4 : 0;
    if (n == 0 || i + n > text.size() || (n == 2 && c < 0xc2) || (n == 4 && c > 0xf4))
        return 0;
    for (size_t k = 1; k < n; k++)
        if (((unsigned char)text[i + k] & 0xc0) != 0x80)
            return 0;
    unsigned char d = text[i + 1];
    // Overlong forms, UTF-16 surrogates and code points past U+10FFFF are no UTF-8.
    if ((n == 3 && c == 0xe0 && d < 0xa0) || (n == 3 && c == 0xed && d >= 0xa0) ||
        (n == 4 && c == 0xf0 && d < 0x90) || (n == 4 && c == 0xf4 && d >= 0x90))
        return 0;
    return n;
}

std::string printable_text(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = text[i];
        size_t n = utf8_length(text, i);
        if (n == 0)
            out += '?', n = 1;
        else if (c < 0x20 || c == 0x7f || (c == 0xc2 && (unsigned char)text[i + 1] < 0xa0))
            ; // C0, DEL, and C1 (U+0080 to U+009F)
        else
            out.append(text, i, n);
        i += n;
    }
    return out;
}
