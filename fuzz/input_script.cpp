// input_script.cpp -- fuzz target: the lines of an input script, as the game parses each
#include "support.h"
#include "input.h"
#include <string>

// Cuts the input at line breaks and gives each piece to parse_input_line; only an event from an
// accepted line with a nonzero step has its fields checked.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    std::string text((const char *)bytes, size);
    // The bound includes text.size(), so empty input still parses one blank line, and "a\n" gives
    // "a\n" and then "\n".
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start) + "\n";
        input_event event;
        if (!parse_input_line(line.c_str(), &event) && event.step) {
            require(event.step >= 1, "a step before the first");
            bool button = event.what == INPUT_PRESS || event.what == INPUT_RELEASE;
            require(!button || (event.button >= 0 && event.button < BTN_COUNT), "a button out of range");
            require(event.what != INPUT_SHOT || !event.path.empty(), "a shot without a path");
            require(event.what != INPUT_TYPE || (event.value >= ' ' && event.value <= '~'),
                    "a typed key that is no printable character");
        }
        // After the last piece end is text.size(), so start passes the bound and the loop stops.
        start = end + 1;
    }
    return 0;
}
