// shell.h -- start-up and shutdown, display, text and volume helpers, and the input layer
#pragma once
#include <SDL.h>
#include <SDL_ttf.h>
#include <functional>
#include <string>

extern SDL_Surface *screen;
extern TTF_Font *font;
extern int curvol;
extern int levelarg;

// startup.cpp
// The exit status of a program whose libraries or display cannot start (the reason is printed):
// the same as any other fatal error.
enum { START_FAILED = 1 };
int init_all();
int init_SDL();
int init_video();
int init_audio();
int menu();
void show_intro();
void shutdown_all();
void shutdown_nomenu();
// Ends the program with exit status 1 after a fatal error has been printed, without the shutdown.
// The sound is stopped first: on SDL 1.2 over SDL2 the audio thread would run on into library code
// that exit() is already unloading.
[[noreturn]] void exit_fatal();
// Called by exit_fatal, when set, before it exits: the fuzz targets throw from it, to go on with
// the next input after a fatal error, as an exit ends the fuzzing process.
extern void (*fatal_hook)();
int get_levelarg();
int parse_levelarg(int argc, char **argv);
// The level editor starts the game with this variable set to 1 when the player leaves it.
inline constexpr char FROM_EDITOR_VARIABLE[] = "TILERUN_FROM_EDITOR";
// And with this one set to the reason when it could not make a new level: play opens on the
// level select screen, saying why.
inline constexpr char EDITOR_NOTICE_VARIABLE[] = "TILERUN_EDITOR_NOTICE";
// With this one set to 1 the level of the command line is played from EDITOR_PLAY_PATH, the level
// as it stands in the editor, saved or not: the level file is only written by a save.
inline constexpr char PLAY_COPY_VARIABLE[] = "TILERUN_PLAY_COPY";
// With this one set to 1 the game opens on the level select screen, as after leaving the editor.
inline constexpr char TO_SELECT_VARIABLE[] = "TILERUN_TO_SELECT";
// What the editor leaves for the way back while a level is played from it.
inline constexpr char EDITOR_SESSION_PATH[] = "data/user/editor-session";
inline constexpr char EDITOR_PLAY_PATH[] = "data/user/editor-play.png";
// Reads the editor's marks; `set` is the level set the command line named, which the copy stands in.
void note_editor_start(const std::string &set);
// The editor's reason, once: NULL when there is none, or after it was taken.
const char *take_editor_notice();
// True once when the editor asked for the level select screen.
bool take_select_start();
// True when this run of the game was started by the level editor: it never changes progress.
bool started_from_editor();
// Whether level `level` (zero-based) of `set` is played from the editor's copy.
bool plays_editor_copy(int level, const std::string &set);
// Removes the session and the copy the editor left for its way back, when play no longer goes there.
void forget_editor_play();

// display.cpp
void SetScreen(SDL_Surface *surface);
void BlitToScreen(SDL_Surface *source, SDL_Rect *srcrect, SDL_Rect *dstrect);
void FlipScreen();
void FillScreen(SDL_Rect *rect, int r, int g, int b);
SDL_Surface *load_png_display(const char *path);
// The font of this size as `font`; each size is opened once and kept. CloseFont leaves `font` without
// one; close_fonts closes them all, before the font engine stops.
void LoadFont(int size);
void CloseFont();
void close_fonts();
void BlitText(int x, int y, const char *text, int r, int g, int b);
// The same text with a one-pixel black outline, readable over any tile; what is drawn over a level.
void BlitTextOutlined(int x, int y, const char *text, int r, int g, int b);

// keyboard.cpp: modal screens in the font loaded (the 12-point one), each pass an input pass.
enum answer { ANSWER_NO, ANSWER_YES, ANSWER_QUIT };
// Asks for a name of letters, digits, '-', '_' and spaces, at most `most` of them, starting from
// *name. On the on-screen keyboard the stick moves, B types the key lit (Aa: capitals, Space, Del,
// OK, Cancel), A
// deletes, START is OK and SELECT cancels; a real keyboard types directly, Backspace deletes. OK
// asks refusal why the name cannot be taken: an empty answer takes it into *name, any other shows
// and the keyboard stays. ANSWER_QUIT on a quit request, which the caller then acts on.
answer TypeName(const char *question, std::string *name, size_t most,
                const std::function<std::string(const std::string &)> &refusal);
// A question and a line saying what it means: B is yes, SELECT or A no.
answer AskToConfirm(const char *question, const char *detail);

// sound.cpp: the sound effects of play, from "data/sounds/NAME.wav"
enum sound { SOUND_JUMP, SOUND_PICKUP, SOUND_DEATH, SOUND_FLIP, SOUND_SHIELD, SOUND_BOOST, SOUND_FINISH, SOUND_COUNT };
void load_sounds();
void free_sounds();
void play_sound(sound which);

// marks.cpp: whether tiles carry shapes of their kinds, the player's choice in "data/user/marks"
void load_marks_choice();
bool marks_shown();
void toggle_marks();

// volume.cpp
enum { VOLUME_MAX = 128 }; // the mixer's loudest
void incvol();
void decvol();
void setvol();
void loadvol();
