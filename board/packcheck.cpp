// packcheck.cpp -- a sent pack file checked by the game's own installer, in a process and a scratch folder of
// its own under the check limits, and what the installed pack holds, read back from that folder
#include "board.h"
#include "level.h"
#include "names.h"
#include "pack.h"
#include "packfile.h"
#include "savefile.h"
#include <nlohmann/json.hpp>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

using json = nlohmann::json;

namespace {

const char SENT_ZIP[] = "sent.zip";
enum { OUTPUT_MAX = 64 << 10 };

long long now_ms()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

// Between fork and exec only calls that are safe in a child of a threaded process.
[[noreturn]] void exec_installer(const char *self, const char *folder, int out, const check_limits &limits)
{
    // The unpacked files are bounded by the installer itself; the file limit stops what it would not.
    limit_checking_process((rlim_t)std::ceil(limits.cpu_seconds), PACK_ENTRY_MAX + 1, limits.memory_mb);
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(out, 1);
    dup2(out, 2);
    for (int fd = 3; fd < 1024; fd++)
        close(fd);
    if (chdir(folder) != 0)
        _exit(126);
    const char *argv[] = {self, "--check-pack", SENT_ZIP, NULL};
    execv(self, (char **)argv);
    _exit(127);
}

// What the installer in its process printed, within the wall time; false when it did not end in time.
bool run_installer(const std::string &folder, const check_limits &limits, std::string *output)
{
    char self[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    int out[2];
    if (length <= 0 || pipe2(out, O_CLOEXEC) != 0)
        return false;
    self[length] = 0;
    pid_t pid = fork();
    if (pid == 0)
        exec_installer(self, folder.c_str(), out[1], limits);
    close(out[1]);
    long long deadline = now_ms() + limits.wall_seconds * 1000LL;
    bool ended = false;
    while (pid > 0) {
        long long left = deadline - now_ms();
        struct pollfd p = {out[0], POLLIN, 0};
        if (left <= 0 || (poll(&p, 1, (int)left) < 0 && errno != EINTR))
            break;
        char block[4096];
        ssize_t n = read(out[0], block, sizeof block);
        if (n == 0) {
            ended = true;
            break;
        }
        if (n > 0 && output->size() < OUTPUT_MAX)
            output->append(block, (size_t)n);
    }
    close(out[0]);
    int status = 0;
    if (pid > 0) {
        if (!ended)
            kill(pid, SIGKILL);
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    return ended && WIFEXITED(status);
}

// A file the installer wrote, at most max bytes, never through a link.
bool read_bounded(const std::string &path, size_t max, std::string *bytes)
{
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    char block[16384];
    ssize_t n = 0;
    while (bytes->size() <= max && (n = read(fd, block, sizeof block)) > 0)
        bytes->append(block, (size_t)n);
    close(fd);
    return bytes->size() <= max && n == 0;
}

// The installer's answer, its last line, read into contents with the levels' image files.
void read_answer(const std::string &folder, const std::string &output, pack_contents *contents)
{
    size_t end = output.find_last_not_of('\n');
    size_t start = end == std::string::npos ? std::string::npos : output.rfind('\n', end);
    start = start == std::string::npos ? 0 : start + 1;
    json answer = end == std::string::npos ? json() : json::parse(output.substr(start, end + 1 - start), nullptr, false);
    if (!answer.is_object() || !(answer.contains("error") || answer.contains("pack"))) {
        contents->unavailable = true;
        contents->why = "the board could not check the pack";
        return;
    }
    if (answer.contains("error")) {
        contents->why = answer["error"].get<std::string>();
        // The game prints why it refused an image on the line before its answer.
        std::string before = output.substr(0, start);
        while (!before.empty() && before.back() == '\n')
            before.pop_back();
        size_t line = before.rfind('\n');
        before = before.substr(line == std::string::npos ? 0 : line + 1);
        size_t see = contents->why.find(" (see the line above)");
        if (see != std::string::npos)
            contents->why = contents->why.substr(0, see) + (before.empty() ? "" : ": " + before);
        contents->why = printable_text(contents->why);
        return;
    }
    contents->name = answer["pack"].get<std::string>();
    contents->title = answer["title"].get<std::string>();
    contents->author = answer["author"].get<std::string>();
    std::string packs = folder + "/data/packs/" + contents->name + "/";
    for (const json &level : answer["levels"]) {
        pack_contents::level entry{level.get<std::string>(), "", ""};
        for (const char *format : {"png", "bmp"})
            if (entry.image.empty() && read_bounded(packs + entry.name + "." + format, PACK_ENTRY_MAX, &entry.image))
                entry.format = format;
        if (entry.image.empty()) {
            contents->unavailable = true;
            contents->why = "the board could not read the checked pack";
            return;
        }
        contents->levels.push_back(entry);
    }
    contents->ok = true;
}

// The zip's bytes installed into data/packs/ by the game's installer; its answer: the pack's name, title,
// author and level list, or the installer's reason for refusing it.
json installed(const std::string &bytes)
{
    std::string name, why;
    if (!install_pack(bytes.data(), bytes.size(), false, &name, &why))
        return {{"error", why}};
    pack_info info;
    if (!set_pack(name) || !read_pack_info(name, &info, &why))
        return {{"error", "the installed pack cannot be read back"}};
    // What a pack says of itself is a stranger's text: held to the printable rule here already.
    return {{"pack", name}, {"title", printable_text(info.title.empty() ? name : info.title)},
            {"author", printable_text(info.author)}, {"levels", level_list_names()}};
}

} // namespace

pack_contents check_pack(const std::string &zip, const check_limits &limits)
{
    pack_contents contents{false, false, "", "", "", "", {}};
    const char *tmp = getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/tilerun-pack-XXXXXX";
    if (!mkdtemp(folder.data())) {
        contents.unavailable = true;
        contents.why = "the board has no room to check a pack";
        return contents;
    }
    std::string output;
    if (!replace_file((folder + "/" + SENT_ZIP).c_str(), zip, 0600)) {
        contents.unavailable = true;
        contents.why = "the board has no room to check a pack";
    } else if (!run_installer(folder, limits, &output)) {
        contents.why = "the pack could not be checked within the board's limits";
    } else {
        read_answer(folder, output, &contents);
    }
    remove_folder(folder);
    return contents;
}

int pack_check_main(const char *zip_file)
{
    mkdir("data", 0755); // the scratch folder is the game's folder: the pack goes to its data/packs/
    std::string bytes;
    json answer = read_bounded(zip_file, PACK_FILE_MAX, &bytes)
                      ? installed(bytes)
                      : json{{"error", "larger than " + std::to_string(PACK_FILE_MAX) + " bytes"}};
    printf("\n%s\n", answer.dump(-1, ' ', false, json::error_handler_t::replace).c_str());
    return answer.contains("error") ? 1 : 0;
}

pack_contents check_pack_here(const std::string &zip, const check_limits &)
{
    pack_contents contents{false, false, "", "", "", "", {}};
    json answer = installed(zip);
    read_answer(".", "\n" + answer.dump(-1, ' ', false, json::error_handler_t::replace) + "\n", &contents);
    set_pack("");
    if (contents.ok) {
        remove_folder("data/packs/" + contents.name);
        remove_folder("data/user/packs/" + contents.name);
    }
    return contents;
}
