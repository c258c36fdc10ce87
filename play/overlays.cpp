// overlays.cpp -- drawn over play to say what happened: the death burst, the off-screen marker, the volume bar, notices, the power's swatch
#include "play.h"
#include "level.h"
#include "kinds.h"
#include "shell.h"
#include <algorithm>

namespace {

// Places on the 320x240 screen, whatever the level's tile size. Every shape has a black rim, so it
// reads over tiles of any colour.
enum {
    BURST_SPARK = 4,       // side of each of the burst's eight sparks
    BURST_START = 8,       // their distance from the death place in the first frame: apart, not touching
    BURST_SPEED = 4,       // and how much further they fly each frame
    // The centre stays this far inside the screen, so that a fall, which dies below it, shows
    // its first frame whole.
    BURST_MARGIN = BURST_START + BURST_SPARK / 2 + 1,
    MARKER_ROWS = 5,       // an arrow of 5 rows, its tip on the edge, 11 pixels wide at its black base
    SWATCH_SIZE = 12,      // the running power's tile, left of "POWER: N" at (220, 5)
    SWATCH_X = 205,
    SWATCH_Y = 6,
    // The line of notices and the volume bar, at the bottom: plain texts on black boxes, which
    // read over any tile and cost a ninth of an outlined text.
    FEEDBACK_Y = 221,
    FEEDBACK_BOX_H = 17,   // the 12-point font's line, and a pixel above and below
    NOTICE_X = 5,
    NOTICE_BOX_W = 82,     // the longest notice, "Ghost: yours", is 76 pixels wide
    VOLUME_TEXT_X = 199,   // "Volume" (45 pixels wide), left of the bar
    VOLUME_BAR_X = 250,
    VOLUME_BAR_Y = 225,
    VOLUME_BAR_W = VOLUME_MAX / 2, // two volume units a pixel
    VOLUME_BAR_H = 8,
    VOLUME_EMPTY_GREY = 60,
};

int burst_age = DEATH_BURST_FRAMES; // frames of the burst shown so far; DEATH_BURST_FRAMES: none
int burst_x, burst_y;               // its centre
int volume_frames;                  // frames left of the volume bar
const char *notice;
int notice_frames;

// The player's square is drawn in quadrants of half a tile, never less than a pixel (hud.cpp).
int half_w()
{
    return std::max(data.tile_w / 2, 1);
}

int half_h()
{
    return std::max(data.tile_h / 2, 1);
}

// A rectangle in a colour, with a black rim of one pixel around it.
void fill_rimmed(int x, int y, int w, int h, int r, int g, int b)
{
    SDL_Rect rim = {(Sint16)(x - 1), (Sint16)(y - 1), (Uint16)(w + 2), (Uint16)(h + 2)};
    FillScreen(&rim, 0, 0, 0);
    SDL_Rect inside = {(Sint16)x, (Sint16)y, (Uint16)w, (Uint16)h};
    FillScreen(&inside, r, g, b);
}

// Eight sparks flying out from the death place, red and yellow as the player was.
void draw_death_burst()
{
    if (burst_age >= DEATH_BURST_FRAMES)
        return;
    static const int directions[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
    int straight = BURST_START + burst_age * BURST_SPEED, diagonal = straight * 7 / 10;
    for (int i = 0; i < 8; i++) {
        int dx = directions[i][0], dy = directions[i][1], far = dx && dy ? diagonal : straight;
        fill_rimmed(burst_x + dx * far - BURST_SPARK / 2, burst_y + dy * far - BURST_SPARK / 2, BURST_SPARK,
                    BURST_SPARK, 255, i % 2 ? 255 : 0, 0);
    }
}

// An arrow at the top or bottom edge, at the player's column, while no row of the player is on the screen.
void draw_offscreen_marker()
{
    bool above = data.y + 2 * half_h() <= 0, below = data.y >= SCREEN_H;
    if (!above && !below)
        return;
    int centre = std::clamp(data.x + half_w(), (int)MARKER_ROWS, SCREEN_W - 1 - MARKER_ROWS);
    for (int i = 0; i <= MARKER_ROWS; i++) {
        Sint16 row = (Sint16)(above ? i : SCREEN_H - 1 - i);
        int rim = i < MARKER_ROWS ? i + 1 : MARKER_ROWS; // half the black row's width, less its middle
        SDL_Rect black = {(Sint16)(centre - rim), row, (Uint16)(2 * rim + 1), 1};
        FillScreen(&black, 0, 0, 0);
        if (i == MARKER_ROWS)
            break;
        SDL_Rect arrow = {(Sint16)(centre - i), row, (Uint16)(2 * i + 1), 1};
        FillScreen(&arrow, data.power ? 0 : 255, 255, data.power ? 255 : 0); // the player's yellow, or cyan with a power
    }
}

// The tile of the power that is running, marked as the grid's tiles are when marks are shown.
void draw_power_swatch()
{
    if (data.power_time <= 0 || (data.power != 1 && data.power != 2))
        return;
    const tile_kind &kind = kinds[data.power == 1 ? KIND_SHIELD : KIND_BOOST];
    fill_rimmed(SWATCH_X, SWATCH_Y, SWATCH_SIZE, SWATCH_SIZE, kind.fr, kind.fg, kind.fb);
    if (marks_shown())
        draw_kind_mark(data.power == 1 ? KIND_SHIELD : KIND_BOOST, SWATCH_X, SWATCH_Y, SWATCH_SIZE);
}

// A black box from x over the width w of the feedback line.
void feedback_box(int x, int w)
{
    SDL_Rect box = {(Sint16)x, (Sint16)(FEEDBACK_Y - 1), (Uint16)w, (Uint16)FEEDBACK_BOX_H};
    FillScreen(&box, 0, 0, 0);
}

void draw_feedback()
{
    if (notice_frames > 0) {
        feedback_box(NOTICE_X - 2, NOTICE_BOX_W);
        BlitText(NOTICE_X, FEEDBACK_Y, notice, HUD_GREY, HUD_GREY, HUD_GREY);
    }
    if (volume_frames > 0) {
        feedback_box(VOLUME_TEXT_X - 2, VOLUME_BAR_X + VOLUME_BAR_W + 2 - (VOLUME_TEXT_X - 2));
        BlitText(VOLUME_TEXT_X, FEEDBACK_Y, "Volume", HUD_GREY, HUD_GREY, HUD_GREY);
        SDL_Rect empty = {(Sint16)VOLUME_BAR_X, (Sint16)VOLUME_BAR_Y, (Uint16)VOLUME_BAR_W, (Uint16)VOLUME_BAR_H};
        FillScreen(&empty, VOLUME_EMPTY_GREY, VOLUME_EMPTY_GREY, VOLUME_EMPTY_GREY);
        // The volume file is not clamped when read: the bar is.
        int full = std::clamp(curvol, 0, (int)VOLUME_MAX) * VOLUME_BAR_W / VOLUME_MAX;
        SDL_Rect level = {(Sint16)VOLUME_BAR_X, (Sint16)VOLUME_BAR_Y, (Uint16)full, (Uint16)VOLUME_BAR_H};
        FillScreen(&level, HUD_GREY, HUD_GREY, HUD_GREY);
    }
}

} // namespace

void draw_overlays()
{
    draw_power_swatch();
    draw_offscreen_marker();
    draw_death_burst();
    draw_feedback();
}

void step_overlays(bool died)
{
    if (burst_age < DEATH_BURST_FRAMES)
        burst_age++;
    if (died) {
        burst_age = 0;
        burst_x = std::clamp(data.x + half_w(), (int)BURST_MARGIN, SCREEN_W - 1 - BURST_MARGIN);
        burst_y = std::clamp(data.y + half_h(), (int)BURST_MARGIN, SCREEN_H - 1 - BURST_MARGIN);
    } else if (data.result == -1) {
        burst_age = DEATH_BURST_FRAMES; // a restart or another level: that attempt starts clean
    }
    if (volume_frames > 0)
        volume_frames--;
    if (notice_frames > 0)
        notice_frames--;
}

void show_volume()
{
    volume_frames = FEEDBACK_FRAMES;
}

void show_notice(const char *text)
{
    notice = text;
    notice_frames = text ? FEEDBACK_FRAMES : 0;
}
