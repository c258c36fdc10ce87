// frame_bench.cpp -- wall-clock time of play frames, map drawing, HUD and overlay drawing and a full-screen fill
#include "input.h"
#include "level.h"
#include "play.h"
#include "shell.h"
#include "scene.h"
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

// An attempt starts over after this many frames, as in the instruction count: the benchmark
// levels keep the player running right with a power on for all of them.
enum { ATTEMPT_FRAMES = 100 };

// Every level as its load left it; frames take pickups and flip the image, so each benchmark
// starts from a copy. Loading once keeps the loader's lines out of the results.
struct loaded_level {
    game_data fresh;
    std::vector<Uint8> pixels;
};
std::vector<loaded_level> levels;

void load_levels(int count)
{
    for (int i = 0; i < count; i++) {
        data.level = i;
        start_attempt();
        const Uint8 *pixels = (const Uint8 *)data.map->pixels;
        levels.push_back({data, std::vector<Uint8>(pixels, pixels + data.map->h * data.map->pitch)});
        data.map = NULL; // kept in levels[i].fresh
    }
}

// Back to the start of an attempt on the level, holding right.
void restart(int level)
{
    const loaded_level &loaded = levels[level];
    data = loaded.fresh;
    memcpy(data.map->pixels, loaded.pixels.data(), loaded.pixels.size());
    handle_button(BTN_RIGHT, true);
}

void frame(benchmark::State &state, int level)
{
    restart(level);
    int frames = 0;
    for (auto _ : state) {
        bool over = false;
        play_frame(&over);
        if (over || ++frames == ATTEMPT_FRAMES) {
            state.PauseTiming();
            restart(level);
            frames = 0;
            state.ResumeTiming();
        }
    }
}

void map_drawing(benchmark::State &state, int level)
{
    restart(level);
    for (auto _ : state)
        draw_map();
}

void hud(benchmark::State &state)
{
    data.tile_w = data.tile_h = 16;
    data.x = 100, data.y = 128;
    data.power = 1, data.power_time = 37;
    data.minutes = 1, data.seconds = 23, data.millis = 475;
    for (auto _ : state)
        draw_sprites();
}

// Every overlay at once: the burst, the marker, the volume bar, a notice and the marked swatch.
void overlays(benchmark::State &state)
{
    show_overlay("all");
    for (auto _ : state)
        draw_overlays();
}

void full_screen_fill(benchmark::State &state)
{
    for (auto _ : state)
        FillScreen(NULL, 10, 20, 30);
}

std::vector<std::string> read_level_list()
{
    std::vector<std::string> names;
    FILE *list = fopen("data/levels/level-list", "r");
    char line[256];
    while (list && fgets(line, sizeof line, list)) {
        line[strcspn(line, "\r\n")] = 0;
        names.push_back(line);
    }
    if (list)
        fclose(list);
    return names;
}

} // namespace

// frame_bench GAME_DIR [benchmark options]: GAME_DIR holds the font and the benchmark levels.
int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (argc != 2 || chdir(argv[1]) != 0) {
        fprintf(stderr, "usage: frame_bench GAME_DIR [--benchmark_...]\n");
        return 2;
    }
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("TILERUN_FAST", "1", 1);
    input_setup();
    if (init_SDL() == -1 || init_video() == -1)
        return 1;
    LoadFont(12);

    std::vector<std::string> names = read_level_list();
    load_levels((int)names.size());
    for (int i = 0; i < (int)names.size(); i++) {
        benchmark::RegisterBenchmark(("frame/" + names[i]).c_str(), frame, i);
        benchmark::RegisterBenchmark(("draw_map/" + names[i]).c_str(), map_drawing, i);
    }
    benchmark::RegisterBenchmark("draw_sprites/power+timer", hud);
    benchmark::RegisterBenchmark("draw_overlays/all", overlays);
    benchmark::RegisterBenchmark("FillScreen/whole screen", full_screen_fill);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CloseFont();
    SDL_Quit();
    return 0;
}
