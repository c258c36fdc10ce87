// pad_file.cpp -- fuzz target: the player's gamepad button file, read over the defaults
#include "support.h"
#include "pad.h"
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    enter_scratch_game();
    return 0;
}

static std::string table_of(const std::string &file)
{
    write_file("data/user/pad", file);
    pads_reset();
    pad_load_mapping("data/user/pad", false);
    return pad_mapping_text();
}

// Any bytes: the button table that comes out is well formed, and a comment added at the end of
// every line (after a value, after a comment, on a blank line) changes nothing.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    std::string file(reinterpret_cast<const char *>(bytes), size);
    std::string table = table_of(file);
    size_t start = 0;
    for (size_t end; (end = table.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = table.substr(start, end - start);
        char name[16];
        int pad_button, used = 0;
        require(sscanf(line.c_str(), "%15[A-Z] = %d%n", name, &pad_button, &used) == 2 &&
                    used == (int)line.size() && pad_button >= 0 && pad_button < 256,
                "a line of the table that is not NAME = N");
    }
    require(start == table.size(), "the table ends without its line break");

    std::string commented;
    for (char c : file)
        commented += c == '\n' ? std::string(" # note\n") : std::string(1, c);
    require(table_of(commented + " # note") == table, "a comment at the end of a line changed the table");
    return 0;
}
