// state.cpp -- the one record of play state
#include "level.h"

game_data data; // static storage: every field starts at zero, map empty
