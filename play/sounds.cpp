// sounds.cpp -- the player's events of a frame, told apart from its state around the update, and played as sounds
#include "play.h"
#include "level.h"
#include "shell.h"

// Movement runs in the solver and for the ghost far more often than in play, and it must stay
// the same with sound or without, so it knows nothing of sound: the play loop compares the
// player's state before and after the update and plays what changed.
player_moment moment_before_update(int jumping_before_inputs)
{
    // Only a press of B sets jumping within the inputs; walking off a ledge sets it in the update.
    return {jumping_before_inputs == 0 && data.jumping == 1, data.result, flips_made(), data.pickups_left};
}

int player_events(const player_moment &before)
{
    int events = 0;
    if (before.jumped)
        events |= 1 << SOUND_JUMP;
    if (flips_made() != before.flips)
        events |= 1 << SOUND_FLIP;
    // A power is set to its full frames and counted down once in the frame it is taken.
    if (data.power == 1 && data.power_time == SHIELD_FRAMES - 1)
        events |= 1 << SOUND_SHIELD;
    if (data.power == 2 && data.power_time == BOOST_FRAMES - 1)
        events |= 1 << SOUND_BOOST;
    if (before.result == 0 && data.result == -1) // the restart button set it before the update
        events |= 1 << SOUND_DEATH;
    return events;
}

void play_event_sounds(const player_moment &before, int events)
{
    // After draw_map's count and the completion test: finishing wins over dying, as in play.
    if (data.result == 1)
        events = (events & ~(1 << SOUND_DEATH)) | 1 << SOUND_FINISH;
    else if (data.pickups_left < before.pickups_left)
        events |= 1 << SOUND_PICKUP;
    for (int s = 0; s < SOUND_COUNT; s++)
        if (events & 1 << s)
            play_sound((sound)s);
}
