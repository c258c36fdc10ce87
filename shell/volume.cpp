// volume.cpp -- the sound volume, its steps and the volume file
#include "shell.h"
#include "numbers.h"
#include "savefile.h"
#include <SDL_mixer.h>
#include <cstdio>
#include <cstdlib>

enum { VOLUME_DEFAULT = 64 };
int curvol = VOLUME_DEFAULT;

static const char VOLUME_PATH[] = "data/user/volume";
enum { VOLUME_STEP = 10 };

void setvol()
{
    Mix_VolumeMusic(curvol);
    Mix_Volume(-1, curvol);
}

static void save_volume()
{
    char text[4];
    snprintf(text, sizeof text, "%d", curvol);
    replace_file(VOLUME_PATH, text); // a volume that cannot be saved still applies
}

void incvol()
{
    curvol += VOLUME_STEP;
    if (curvol > VOLUME_MAX)
        curvol = VOLUME_MAX;
    setvol();
    save_volume();
}

void decvol()
{
    curvol -= VOLUME_STEP;
    if (curvol < 0)
        curvol = 0;
    setvol();
    save_volume();
}

void loadvol()
{
    FILE *file = fopen(VOLUME_PATH, "r");
    if (!file)
        return;
    char line[4];
    int volume;
    if (fgets(line, sizeof line, file)) {
        // As atoi: a line without digits is silence. A number too large for an int (the three
        // characters read cannot hold one, but the rule is the same for every number) is the default.
        number_read read = read_int(line, &volume);
        curvol = read == NUMBER_OK ? volume : read == NUMBER_NONE ? 0 : VOLUME_DEFAULT;
    }
    fclose(file);
}
