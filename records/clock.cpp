// clock.cpp -- a time in game milliseconds as the game shows it
#include "records.h"

std::string clock_text(int ms)
{
    char text[32];
    snprintf(text, sizeof text, "%02d:%02d.%03d", ms / 60000, ms / 1000 % 60, ms % 1000);
    return text;
}
