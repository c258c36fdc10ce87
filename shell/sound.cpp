// sound.cpp -- the sound effects of play: loaded once, mixed with the music on the mixer's channels
#include "shell.h"
#include <SDL_mixer.h>
#include <string>

namespace {

const char *const SOUND_NAMES[SOUND_COUNT] = {"jump", "pickup", "death", "flip", "shield", "boost", "finish"};
Mix_Chunk *chunks[SOUND_COUNT];

} // namespace

void load_sounds()
{
    // A missing file, or no audio device, only costs that sound.
    for (int s = 0; s < SOUND_COUNT; s++)
        chunks[s] = Mix_LoadWAV(("data/sounds/" + std::string(SOUND_NAMES[s]) + ".wav").c_str());
}

void free_sounds()
{
    for (Mix_Chunk *&chunk : chunks) {
        if (chunk)
            Mix_FreeChunk(chunk);
        chunk = NULL;
    }
}

// The mixer only queues the sound for its own thread: the frame never waits for it. Every channel
// plays at the volume setvol gave them all, the music's.
void play_sound(sound which)
{
    if (chunks[which])
        Mix_PlayChannel(-1, chunks[which], 0);
}
