// check.cpp -- runs verified by the game's own code in the board's sandboxed workers, and what a worker does
#include "board.h"
#include "run.h"
#include "level.h"
#include "imagefile.h"
#include "kinds.h"
#include "names.h"
#include "savefile.h"
#include <dirent.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

std::string work;      // the workers' folder: the links to their jobs' files
int owner = -1;        // the lock on the workers' folder, held while the board runs
const char FOLDER_PREFIX[] = "tilerun-board-", OWNER_FILE[] = "owner";
// A folder of a board that has no owner file yet is left alone this long: it may be starting.
enum { STARTING_SECONDS = 600 };

// The worker's last line, cleaned: the game's own messages are ASCII; anything else came from the input.
std::string last_line(const std::string &output)
{
    size_t end = output.find_last_not_of("\n");
    if (end == std::string::npos)
        return "";
    size_t start = output.rfind('\n', end);
    start = start == std::string::npos ? 0 : start + 1;
    std::string line = output.substr(start, end + 1 - start);
    for (char &c : line)
        if ((unsigned char)c < 0x20 || (unsigned char)c >= 0x7f)
            c = '?';
    return line.substr(0, 200);
}

// Why a worker that gave no result line failed, for the player.
std::string failure(const job_result &job, const check_limits &limits)
{
    if (job.late)
        return "the check ran out of time (" + std::to_string(limits.wall_seconds) + " s)";
    if (job.out_of_cpu)
        return "the check ran out of CPU time";
    if (WIFSIGNALED(job.status)) {
        int signal = WTERMSIG(job.status);
        std::string why = signal == SIGXCPU ? "the check ran out of CPU time"
                          : "the check failed (signal " + std::to_string(signal) + ")";
        return signal == SIGSEGV || signal == SIGABRT ? why + ", perhaps out of memory" : why;
    }
    std::string line = last_line(job.output);
    return line.empty() ? "the check gave no answer" : line;
}

// Workers' folders that boards killed before their clean-up left in tmp: those whose owner file no board
// holds locked any more, and those of boards too old to keep one.
void remove_left_folders(const std::string &tmp)
{
    DIR *folder = opendir(tmp.c_str());
    if (!folder)
        return;
    while (struct dirent *entry = readdir(folder)) {
        std::string name = entry->d_name;
        struct stat about;
        if (name.rfind(FOLDER_PREFIX, 0) != 0 || name.size() != sizeof FOLDER_PREFIX - 1 + 6 ||
            fstatat(dirfd(folder), name.c_str(), &about, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(about.st_mode) ||
            about.st_uid != geteuid())
            continue;
        int lock = open((tmp + "/" + name + "/" + OWNER_FILE).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        bool left = lock >= 0 ? flock(lock, LOCK_EX | LOCK_NB) == 0 : time(NULL) - about.st_mtime > STARTING_SECONDS;
        if (lock >= 0)
            close(lock);
        if (left)
            remove_folder(tmp + "/" + name);
    }
    closedir(folder);
}

} // namespace

bool check_setup(int workers, const check_limits &limits, std::string *why)
{
    const char *tmp = getenv("TMPDIR");
    std::string folder = tmp && *tmp ? tmp : "/tmp";
    remove_left_folders(folder);
    std::string pattern = folder + "/" + FOLDER_PREFIX + "XXXXXX";
    if (!mkdtemp(pattern.data())) {
        *why = "cannot make a folder for the workers: " + std::string(strerror(errno));
        return false;
    }
    work = pattern;
    // Held for the board's life: a board that finds it unlocked knows this one is gone.
    owner = open((work + "/" + OWNER_FILE).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (owner < 0 || flock(owner, LOCK_EX | LOCK_NB) != 0) {
        *why = "cannot lock the workers' folder: " + std::string(strerror(errno));
        check_cleanup();
        return false;
    }
    if (!workers_start(work, workers, limits, why)) {
        check_cleanup();
        return false;
    }
    return true;
}

void check_cleanup()
{
    workers_stop();
    if (work.empty())
        return;
    remove_folder(work);
    if (owner >= 0)
        close(owner);
    owner = -1;
    work.clear();
}

check_result check_run(const std::string &run, const std::string &image, const std::string &format,
                       const check_limits &limits)
{
    check_result result{false, false, "", 0, "", "", "", 0, 0};
    job_result job = worker_job('c', run, image, format, limits);
    std::string line = last_line(job.output);
    unsigned long long sum;
    int time, w, h, name_at = 0;
    char key[17];
    if (job.unavailable) {
        result.unavailable = true;
        result.why = "the board cannot check runs just now";
    } else if (job.passed && sscanf(line.c_str(), "verified %d %16llx %16[0-9a-f] %d %d %n", &time, &sum, key, &w, &h,
                      &name_at) == 5 &&
               name_at) {
        // Level names are shown as the cleaned line has them: anything but printable ASCII as '?'.
        char hex[17];
        snprintf(hex, sizeof hex, "%016llx", sum);
        result = {true, false, "", time, hex, key, line.substr((size_t)name_at), w, h};
    } else {
        result.why = failure(job, limits);
    }
    return result;
}

level_shape check_level(const std::string &image, const std::string &format, const check_limits &limits)
{
    level_shape shape{false, false, "", "", 0, 0, ""};
    job_result job = worker_job('l', "", image, format, limits);
    char key[17];
    if (job.unavailable || !job.answered) {
        shape.unknown = true;
        shape.why = job.unavailable ? "the board cannot check levels just now" : failure(job, limits);
    } else if (job.passed && sscanf(last_line(job.output).c_str(), "level %16[0-9a-f] %d %d", key, &shape.width, &shape.height) == 3) {
        // The line before the result: the tiles, one symbol each.
        size_t start = job.output.rfind("tiles ", job.output.rfind('\n', job.output.find_last_not_of('\n')));
        size_t end = start == std::string::npos ? start : job.output.find('\n', start);
        std::string tiles = end == std::string::npos ? "" : job.output.substr(start + 6, end - start - 6);
        if ((long long)tiles.size() != (long long)shape.width * shape.height)
            tiles.clear();
        shape = {true, false, "", key, shape.width, shape.height, tiles};
    } else {
        shape.why = failure(job, limits);
    }
    return shape;
}

level_shape read_level_shape(const char *path)
{
    level_shape shape{false, false, "the level image cannot be read as a PNG or BMP level", "", 0, 0, ""};
    SDL_Surface *image = load_level_image(path);
    if (!image)
        return shape;
    set_level_image(image);
    // The tiles as the game tells them apart: a tile's kind, or none.
    std::string tiles = std::to_string(image->w) + "x" + std::to_string(image->h) + "\n", symbols;
    int pickups = 0;
    for (int y = 0; y < image->h; y++)
        for (int x = 0; x < image->w; x++) {
            int kind = tile_kind_of(get_pixel(image, x, y));
            pickups += kind == KIND_PICKUP;
            tiles += (char)(kind < 0 ? KIND_COUNT : kind);
            symbols += kind < 0 ? '?' : kinds[kind].symbol;
        }
    shape = {pickups > 0, false, pickups > 0 ? "" : "the level has no pickup: the game would end it in its first frame",
             sha256_hex(tiles).substr(0, 16), image->w, image->h, symbols};
    SDL_FreeSurface(image);
    data.map = NULL;
    return shape;
}

check_result check_files(const char *run_file, const char *image_file)
{
    check_result result{false, false, "", 0, "", "", "", 0, 0};
    level_shape shape = read_level_shape(image_file);
    if (!shape.playable) {
        result.why = shape.why;
        return result;
    }
    run_record run;
    result.why = verify_image_run(run_file, image_file, &run);
    if (!result.why.empty())
        return result;
    char sum[17];
    snprintf(sum, sizeof sum, "%016llx", data.image_sum);
    return {true, false, "", run.time, sum, shape.key, run.level, shape.width, shape.height};
}

// The worker's job: check_files, one line out.
int check_main(const char *run_file, const char *image_file)
{
    check_result checked = check_files(run_file, image_file);
    if (!checked.verified) {
        printf("%s\n", checked.why.c_str());
        return 1;
    }
    printf("verified %d %s %s %d %d %s\n", checked.time, checked.image.c_str(), checked.key.c_str(), checked.width,
           checked.height, checked.level.c_str());
    return 0;
}

int level_main(const char *image_file)
{
    level_shape shape = read_level_shape(image_file);
    if (!shape.playable) {
        printf("%s\n", shape.why.c_str());
        return 1;
    }
    printf("tiles %s\nlevel %s %d %d\n", shape.tiles.c_str(), shape.key.c_str(), shape.width, shape.height);
    return 0;
}

std::string run_digest(const std::string &run)
{
    // The game's reader reads files only: the text goes in a file in memory.
    int fd = memfd_create("run", MFD_CLOEXEC);
    if (fd < 0 || write(fd, run.data(), run.size()) != (ssize_t)run.size()) {
        if (fd >= 0)
            close(fd);
        return "";
    }
    run_record read;
    std::string why;
    run_status status = read_run(("/proc/self/fd/" + std::to_string(fd)).c_str(), &read, &why);
    close(fd);
    if (status != RUN_READ)
        return "";
    // Only the events, written as the game writes them: the header (level name, image, time, pack) does
    // not change what the run plays.
    return sha256_hex(run_text({"", 0, 0, read.events}));
}

std::vector<builtin_level> builtin_levels(const std::string &folder)
{
    std::vector<builtin_level> levels;
    FILE *list = fopen((folder + "/level-list").c_str(), "r");
    if (!list)
        return levels;
    char line[256];
    while (fgets(line, sizeof line, list)) {
        line[strcspn(line, "\r\n")] = 0;
        if (!valid_level_name(line, strlen(line)))
            continue;
        for (const char *format : {".png", ".bmp"}) {
            std::string path = folder + "/" + line + format;
            if (access(path.c_str(), R_OK) != 0)
                continue;
            level_shape shape = read_level_shape(path.c_str());
            if (shape.playable)
                levels.push_back({shape.key, line, shape.tiles, shape.width, shape.height});
            break;
        }
    }
    fclose(list);
    return levels;
}

std::map<std::string, std::string> builtin_names(const std::vector<builtin_level> &levels)
{
    std::map<std::string, std::string> names;
    for (const builtin_level &level : levels)
        names.emplace(level.key, level.name);
    return names;
}
