// check.cpp -- runs verified by the game's own code in a fresh process with hard CPU, memory and time limits
#include "board.h"
#include "run.h"
#include "level.h"
#include <cerrno>
#include <climits>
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

namespace {

std::string work;      // the workers' folder: the font, and one folder a check
std::string self;      // this program, started again as a worker
enum { OUTPUT_MAX = 4096 };

bool write_file(const std::string &path, const std::string &bytes)
{
    FILE *file = fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return fclose(file) == 0 && ok;
}

long long now_ms()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

// Between fork and exec only calls that are safe in a child of a threaded process: the board's
// request threads may hold any lock at the moment of the fork.
[[noreturn]] void start_worker(int out, const char *run, const char *image, const check_limits &limits)
{
    struct rlimit cpu = {(rlim_t)limits.cpu_seconds, (rlim_t)limits.cpu_seconds + 1};
    struct rlimit memory = {(rlim_t)limits.memory_mb << 20, (rlim_t)limits.memory_mb << 20};
    struct rlimit files = {1 << 20, 1 << 20}; // it writes nothing; a hostile decoder gets little room
    struct rlimit core = {0, 0};
    setrlimit(RLIMIT_CPU, &cpu);
#ifndef __SANITIZE_ADDRESS__ // the address sanitizer reserves terabytes of address space up front
    setrlimit(RLIMIT_AS, &memory);
#endif
    setrlimit(RLIMIT_FSIZE, &files);
    setrlimit(RLIMIT_CORE, &core);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, NULL); // the board blocks its stop signals for a thread of its own
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(out, 1);
    dup2(out, 2);
    for (int fd = 3; fd < 1024; fd++)
        close(fd);
    if (chdir(work.c_str()) != 0)
        _exit(126);
    const char *argv[] = {self.c_str(), "--check", run, image, NULL};
    execv(self.c_str(), (char **)argv);
    _exit(127);
}

// The worker's output, up to OUTPUT_MAX bytes, read until it ends or the wall time is over.
std::string collect(int in, pid_t pid, int wall_seconds, bool *late)
{
    std::string output;
    long long deadline = now_ms() + wall_seconds * 1000LL;
    *late = false;
    for (;;) {
        long long left = deadline - now_ms();
        if (left <= 0) {
            *late = true;
            kill(pid, SIGKILL);
            break;
        }
        struct pollfd p = {in, POLLIN, 0};
        if (poll(&p, 1, (int)left) <= 0)
            continue;
        char buffer[512];
        ssize_t n = read(in, buffer, sizeof buffer);
        if (n <= 0)
            break;
        if (output.size() < OUTPUT_MAX)
            output.append(buffer, (size_t)n);
    }
    return output;
}

std::string last_line(const std::string &output)
{
    size_t end = output.find_last_not_of("\n");
    if (end == std::string::npos)
        return "";
    size_t start = output.rfind('\n', end);
    std::string line = output.substr(start == std::string::npos ? 0 : start + 1, end + 1 - (start == std::string::npos ? 0 : start + 1));
    for (char &c : line)
        if ((unsigned char)c < 0x20 || (unsigned char)c >= 0x7f)
            c = '?'; // the game's own messages are ASCII; anything else came from the input
    return line.substr(0, 200);
}

} // namespace

bool check_setup(const std::string &font, std::string *why)
{
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        *why = "cannot find this program to start its workers";
        return false;
    }
    self.assign(path, (size_t)n);
    const char *tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tilerun-board-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        *why = "cannot make a folder for the workers: " + std::string(strerror(errno));
        return false;
    }
    work = pattern;
    mkdir((work + "/data").c_str(), 0700);
    mkdir((work + "/data/font").c_str(), 0700);
    if (symlink(font.c_str(), (work + "/data/font/font.ttf").c_str()) != 0 || access(font.c_str(), R_OK) != 0) {
        *why = font + ": the game's font cannot be read (give --font)";
        check_cleanup();
        return false;
    }
    return true;
}

void check_cleanup()
{
    if (work.empty())
        return;
    unlink((work + "/data/font/font.ttf").c_str());
    rmdir((work + "/data/font").c_str());
    rmdir((work + "/data").c_str());
    rmdir(work.c_str());
    work.clear();
}

check_result check_run(const std::string &run, const std::string &image, const std::string &format,
                       const check_limits &limits)
{
    check_result result{false, "", 0, "", "", 0, 0};
    std::string job = work + "/job-XXXXXX";
    if (!mkdtemp(job.data())) {
        result.why = "the board cannot check runs just now";
        return result;
    }
    std::string run_file = job + "/sent.run", image_file = job + "/level." + format;
    int pipe_fds[2] = {-1, -1};
    pid_t pid = -1;
    if (write_file(run_file, run) && write_file(image_file, image) && pipe2(pipe_fds, O_CLOEXEC) == 0)
        pid = fork();
    if (pid == 0)
        start_worker(pipe_fds[1], run_file.c_str(), image_file.c_str(), limits);
    std::string output;
    bool late = false;
    int status = 0;
    if (pipe_fds[1] >= 0)
        close(pipe_fds[1]);
    if (pid > 0) {
        output = collect(pipe_fds[0], pid, limits.wall_seconds, &late);
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (pipe_fds[0] >= 0)
        close(pipe_fds[0]);
    unlink(run_file.c_str());
    unlink(image_file.c_str());
    rmdir(job.c_str());

    std::string line = last_line(output);
    unsigned long long sum;
    int time, w, h, name_at = 0;
    if (pid < 0) {
        result.why = "the board cannot check runs just now";
    } else if (late) {
        result.why = "the check ran out of time (" + std::to_string(limits.wall_seconds) + " s)";
    } else if (WIFSIGNALED(status)) {
        int signal = WTERMSIG(status);
        result.why = signal == SIGXCPU || signal == SIGKILL ? "the check ran out of CPU time"
                     : "the check failed (signal " + std::to_string(signal) + ")";
        if (signal == SIGSEGV || signal == SIGABRT)
            result.why += ", perhaps out of memory";
    } else if (WEXITSTATUS(status) == 0 &&
               sscanf(line.c_str(), "verified %d %16llx %d %d %n", &time, &sum, &w, &h, &name_at) == 4 && name_at) {
        // Level names are shown as the cleaned line has them: anything but printable ASCII as '?'.
        char hex[17];
        snprintf(hex, sizeof hex, "%016llx", sum);
        result = {true, "", time, hex, line.substr((size_t)name_at), w, h};
    } else {
        result.why = line.empty() ? "the check gave no answer" : line;
    }
    return result;
}

// The worker: the game's verifier on one run and one image, one line out.
int check_main(const char *run_file, const char *image_file)
{
    run_record run;
    std::string why = verify_image_run(run_file, image_file, &run);
    if (!why.empty()) {
        printf("%s\n", why.c_str());
        return 1;
    }
    printf("verified %d %016llx %d %d %s\n", run.time, data.image_sum, data.map_w, data.map_h, run.level.c_str());
    return 0;
}
