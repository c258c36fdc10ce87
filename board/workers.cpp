// workers.cpp -- the board's check workers: a few long-lived copies of this program, each under CPU,
// memory and file limits and shut in a system-call filter of its own, fed one job at a time over a pipe
// and replaced when one dies, runs out of its limits or of time
#include "board.h"
#include <seccomp.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

// A job's files, as the game's loaders read them: links in the workers' folder to the worker's own files
// in memory. /proc/self is the worker that opens them, so one set of links serves every worker.
enum { RUN_FD = 3, IMAGE_FD = 4 };
const char RUN_LINK[] = "sent.run", PNG_LINK[] = "level.png", BMP_LINK[] = "level.bmp";
// The request's and the answer's bounds: a request is at most a request's body; an answer is a short line,
// after a level's tiles (at most 320x240 of them) when it reads a level.
enum { REQUEST_MAX = 16 << 20, OUTPUT_MAX = 96 << 10 };
// Whole CPU seconds a worker may spend in its life, in checks of the per-check limit: it is replaced before
// its next job once fewer than one check's limit are left, so the cumulative limit never ends a check.
enum { LIFE_CHECKS = 8, LIFE_SPARE = 10 };
const char READY = 'R', PASSED = 'Y', FAILED = 'N', END = '\0';

struct worker {
    pid_t pid = -1;
    int to = -1, from = -1; // its request pipe, its answer pipe
    bool ready = false;     // it said it is ready
    bool busy = false;
};

std::string self, folder;
check_limits started_with; // the limits the workers are started under
std::mutex pool_lock;
std::condition_variable pool_free;
std::vector<worker> pool;

long long now_ms()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

// The CPU seconds a worker has spent, or -1 when it is gone.
double cpu_of(pid_t pid)
{
    clockid_t clock;
    struct timespec t;
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &t) != 0)
        return -1;
    return t.tv_sec + t.tv_nsec / 1e9;
}

int life_seconds(const check_limits &limits)
{
    return (int)std::ceil(limits.cpu_seconds) * LIFE_CHECKS + LIFE_SPARE;
}

// Between fork and exec only calls that are safe in a child of a threaded process: the board's request
// threads may hold any lock at the moment of the fork.
[[noreturn]] void exec_worker(int in, int out, const check_limits &limits)
{
    limit_checking_process((rlim_t)life_seconds(limits), 2 * REQUEST_MAX, limits.memory_mb); // its two files in memory
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    for (int fd = 3; fd < 1024; fd++)
        close(fd);
    if (chdir(folder.c_str()) != 0)
        _exit(126);
    const char *argv[] = {self.c_str(), "--worker", NULL};
    execv(self.c_str(), (char **)argv);
    _exit(127);
}

void end_worker(worker &w, int *status)
{
    if (w.pid > 0) {
        kill(w.pid, SIGKILL);
        while (waitpid(w.pid, status, 0) < 0 && errno == EINTR) {
        }
    }
    if (w.to >= 0)
        close(w.to);
    if (w.from >= 0)
        close(w.from);
    w = worker{};
}

void start_worker(worker &w, const check_limits &limits)
{
    int requests[2], answers[2];
    if (pipe2(requests, O_CLOEXEC) != 0)
        return;
    if (pipe2(answers, O_CLOEXEC) != 0) {
        close(requests[0]);
        close(requests[1]);
        return;
    }
    pid_t pid = fork();
    if (pid == 0)
        exec_worker(requests[0], answers[1], limits);
    close(requests[0]);
    close(answers[1]);
    w.pid = pid;
    w.to = requests[1];
    w.from = answers[0];
    fcntl(w.to, F_SETFL, O_NONBLOCK);
    fcntl(w.from, F_SETFL, O_NONBLOCK);
    if (pid < 0)
        end_worker(w, NULL);
}

// Waits until fd is ready for events or the deadline passes; false at the deadline or when the worker
// spent more CPU than the check may since spent_from (then *out_of_cpu).
bool wait_for(int fd, short events, long long deadline, pid_t pid, double spent_from, double cpu_limit,
              bool *out_of_cpu)
{
    for (;;) {
        double spent = cpu_of(pid) - spent_from;
        if (spent >= cpu_limit) {
            *out_of_cpu = true;
            return false;
        }
        long long left = deadline - now_ms();
        if (left <= 0)
            return false;
        // A worker of one thread spends no more CPU than the time that passes: look again when it could
        // have spent the rest.
        long long cpu_left = (long long)((cpu_limit - spent) * 1000) + 1;
        struct pollfd p = {fd, events, 0};
        int n = poll(&p, 1, (int)std::min(left, cpu_left));
        if (n > 0)
            return true;
        if (n < 0 && errno != EINTR)
            return false;
    }
}

// Waits for a new worker's word that it is shut in and ready; false when it ended or was late.
bool await_ready(worker &w, long long deadline)
{
    bool out_of_cpu = false;
    char byte;
    if (w.pid > 0 && !w.ready)
        w.ready = wait_for(w.from, POLLIN, deadline, w.pid, 0, 1e9, &out_of_cpu) && read(w.from, &byte, 1) == 1 &&
                  byte == READY;
    return w.ready;
}

void put_u32(std::string &to, size_t n)
{
    for (int i = 0; i < 4; i++)
        to += (char)(n >> (8 * i) & 0xff);
}

// Reads or writes exactly size bytes, op moving them from where it has got to; false when the other end
// is gone.
template <class Op> bool whole(size_t size, Op op)
{
    for (size_t done = 0; done < size;) {
        ssize_t n = op(done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += (size_t)n;
    }
    return true;
}

bool read_all(int fd, char *to, size_t size)
{
    return whole(size, [&](size_t done) { return read(fd, to + done, size - done); });
}

bool write_all(int fd, const char *from, size_t size)
{
    return whole(size, [&](size_t done) { return write(fd, from + done, size - done); });
}

// The file in memory holds bytes and nothing after them. Written over, then cut to length: emptying it first
// would hand its pages back only to take them again, which cost a worker more than most checks do.
bool fill(int fd, const std::string &bytes)
{
    return pwrite(fd, bytes.data(), bytes.size(), 0) == (ssize_t)bytes.size() && ftruncate(fd, (off_t)bytes.size()) == 0;
}

// What a check needs once its program is loaded: its pipes and its two files in memory, reading the
// files through their links, memory that never becomes code, the clock, what SDL asks when it starts (who
// runs it; its signal handlers), and the end. No network, no
// file written or made, no new program or process. Anything else ends the worker.
bool shut_in()
{
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_KILL_PROCESS);
    if (!filter)
        return false;
    bool ok = true;
    for (int call : {SCMP_SYS(read), SCMP_SYS(write), SCMP_SYS(pread64), SCMP_SYS(pwrite64), SCMP_SYS(lseek),
                     SCMP_SYS(close), SCMP_SYS(fstat), SCMP_SYS(newfstatat), SCMP_SYS(statx), SCMP_SYS(ftruncate),
                     SCMP_SYS(brk), SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(madvise), SCMP_SYS(futex),
                     SCMP_SYS(clock_gettime), SCMP_SYS(gettimeofday), SCMP_SYS(getpid), SCMP_SYS(gettid),
                     SCMP_SYS(getuid), SCMP_SYS(geteuid), SCMP_SYS(getgid), SCMP_SYS(getegid), SCMP_SYS(getresuid),
                     SCMP_SYS(getresgid), SCMP_SYS(rt_sigaction), SCMP_SYS(rt_sigreturn), SCMP_SYS(rt_sigprocmask),
                     SCMP_SYS(exit), SCMP_SYS(exit_group)})
        ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0) == 0;
    // Memory, readable and writable, never executable.
    for (int call : {SCMP_SYS(mmap), SCMP_SYS(mprotect)})
        ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 1, SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0)) == 0;
    // Asking which signal stack is in use, never setting one: a checking build's longjmp asks when the
    // image decoder gives up on a file.
    ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(sigaltstack), 1, SCMP_A0(SCMP_CMP_EQ, 0)) == 0;
    // Files opened for reading only, none made.
    const scmp_datum_t writing = O_ACCMODE | O_CREAT | O_TRUNC | O_APPEND;
    ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(openat), 1,
                                SCMP_A2(SCMP_CMP_MASKED_EQ, writing, O_RDONLY)) == 0;
    ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(open), 1,
                                SCMP_A1(SCMP_CMP_MASKED_EQ, writing, O_RDONLY)) == 0;
    ok = ok && seccomp_load(filter) == 0;
    seccomp_release(filter);
    return ok;
}

} // namespace

bool workers_start(const std::string &where, int count, const check_limits &limits, std::string *why)
{
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        *why = "cannot find this program to start its workers";
        return false;
    }
    self.assign(path, (size_t)n);
    folder = where;
    for (auto [link, fd] : {std::pair{RUN_LINK, RUN_FD}, {PNG_LINK, IMAGE_FD}, {BMP_LINK, IMAGE_FD}})
        if (symlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), (folder + "/" + link).c_str()) != 0) {
            *why = "cannot make the workers' links: " + std::string(strerror(errno));
            return false;
        }
    started_with = limits;
    pool.assign((size_t)count, worker{});
    for (worker &w : pool)
        start_worker(w, limits);
    // The board serves once its workers are ready, and not at all when they cannot be.
    long long deadline = now_ms() + limits.wall_seconds * 1000LL;
    for (worker &w : pool)
        if (!await_ready(w, deadline)) {
            *why = "the check workers cannot start";
            workers_stop();
            return false;
        }
    return true;
}

void workers_stop()
{
    std::lock_guard<std::mutex> held(pool_lock);
    for (worker &w : pool)
        end_worker(w, NULL);
    pool.clear();
}

job_result worker_job(char kind, const std::string &run, const std::string &image, const std::string &format,
                      const check_limits &limits)
{
    job_result result{true, false, false, false, false, 0, ""};
    worker *w;
    {
        std::unique_lock<std::mutex> held(pool_lock);
        pool_free.wait(held, [] {
            return pool.empty() || std::any_of(pool.begin(), pool.end(), [](const worker &w) { return !w.busy; });
        });
        if (pool.empty())
            return result;
        w = &*std::find_if(pool.begin(), pool.end(), [](const worker &w) { return !w.busy; });
        w->busy = true;
    }
    // One that ended between jobs, or has spent most of its life's CPU, is replaced before the job.
    double spent = w->pid > 0 ? cpu_of(w->pid) : -1;
    if (w->pid > 0 && (waitpid(w->pid, NULL, WNOHANG) != 0 || spent < 0 ||
                       spent > life_seconds(started_with) - std::ceil(limits.cpu_seconds) - 1))
        end_worker(*w, NULL);
    if (w->pid <= 0)
        start_worker(*w, started_with);
    long long deadline = now_ms() + limits.wall_seconds * 1000LL;
    bool out_of_cpu = false;
    char byte;
    if (await_ready(*w, deadline)) {
        result.unavailable = false;
        while (read(w->from, &byte, 1) == 1) { // what a worker said after its last answer is no part of this one
        }
        std::string request = {kind, format == "bmp" ? 'b' : 'p'};
        put_u32(request, run.size());
        put_u32(request, image.size());
        request += run;
        request += image;
        double start = cpu_of(w->pid);
        // Written at once while the pipe takes it; waited for only when it is full.
        size_t sent = 0;
        while (sent < request.size()) {
            ssize_t n = write(w->to, request.data() + sent, request.size() - sent);
            if (n > 0)
                sent += (size_t)n;
            else if ((n < 0 && errno != EAGAIN && errno != EINTR) ||
                     !wait_for(w->to, POLLOUT, deadline, w->pid, start, limits.cpu_seconds, &out_of_cpu))
                break;
        }
        bool ended = false;
        while (sent == request.size() && !ended &&
               wait_for(w->from, POLLIN, deadline, w->pid, start, limits.cpu_seconds, &out_of_cpu)) {
            char buffer[512];
            ssize_t n = read(w->from, buffer, sizeof buffer);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                break;
            for (ssize_t i = 0; i < n && !ended; i++)
                if (buffer[i] == END)
                    ended = true;
                else if (result.output.size() < OUTPUT_MAX)
                    result.output += buffer[i];
        }
        if (ended && !result.output.empty()) {
            result.answered = true;
            result.passed = result.output.back() == PASSED;
            result.output.pop_back();
        } else {
            result.late = !out_of_cpu && now_ms() >= deadline;
            result.out_of_cpu = out_of_cpu;
            end_worker(*w, &result.status);
            start_worker(*w, started_with); // warm for the next job
        }
    } else {
        end_worker(*w, NULL);
    }
    std::lock_guard<std::mutex> held(pool_lock);
    w->busy = false;
    pool_free.notify_one();
    return result;
}

int worker_main()
{
    int run = memfd_create("run", 0), image = memfd_create("image", 0);
    if (run < 0 || image < 0 || dup2(run, RUN_FD) != RUN_FD || dup2(image, IMAGE_FD) != IMAGE_FD)
        return 1;
    // Only a test's board has it: a check of such a run then opens a network socket, which the filter forbids.
    bool socket_probe = getenv("TILERUN_BOARD_SOCKET_PROBE") != NULL;
    // A buffer of its own now: stdio would otherwise ask whether the output is a terminal at the first line.
    static char output[OUTPUT_MAX];
    setvbuf(stdout, output, _IOFBF, sizeof output);
    if (!shut_in())
        return 1;
    if (!write_all(1, &READY, 1))
        return 1;
    for (;;) {
        unsigned char head[10];
        if (!read_all(0, (char *)head, sizeof head))
            return 0; // the board is gone
        size_t sizes[2] = {0, 0};
        for (int s = 0; s < 2; s++)
            for (int i = 3; i >= 0; i--)
                sizes[s] = sizes[s] << 8 | head[2 + 4 * s + i];
        if (sizes[0] > REQUEST_MAX || sizes[1] > REQUEST_MAX)
            return 1;
        std::string run_bytes(sizes[0], '\0'), image_bytes(sizes[1], '\0');
        if (!read_all(0, run_bytes.data(), sizes[0]) || !read_all(0, image_bytes.data(), sizes[1]) ||
            !fill(RUN_FD, run_bytes) || !fill(IMAGE_FD, image_bytes))
            return 1;
        const char *image_link = head[1] == 'b' ? BMP_LINK : PNG_LINK;
        int code = 1;
        if (head[0] == 'c' && socket_probe && run_bytes == "socket probe\n")
            printf("%s\n", socket(AF_INET, SOCK_STREAM, 0) >= 0 ? "a socket was opened" : "no socket");
        else if (head[0] == 'c')
            code = check_main(RUN_LINK, image_link);
        else
            code = level_main(image_link);
        // The answer ends with its verdict: a message of the game's that holds text of the input may look
        // like a result line, but only the worker's own code says the job succeeded. It goes out in one
        // write with the result line, so that the board wakes once for it.
        const char end[] = {code == 0 ? PASSED : FAILED, END};
        if (fwrite(end, 1, sizeof end, stdout) != sizeof end || fflush(stdout) != 0)
            return 0;
    }
}


void limit_checking_process(rlim_t cpu_seconds, rlim_t file_bytes, [[maybe_unused]] int memory_mb)
{
    struct rlimit cpu = {cpu_seconds, cpu_seconds + 1}, files = {file_bytes, file_bytes}, none = {0, 0};
    setrlimit(RLIMIT_CPU, &cpu);
#ifndef __SANITIZE_ADDRESS__ // the address sanitizer reserves terabytes of address space up front
    struct rlimit memory = {(rlim_t)memory_mb << 20, (rlim_t)memory_mb << 20};
    setrlimit(RLIMIT_AS, &memory);
#endif
    setrlimit(RLIMIT_FSIZE, &files);
    setrlimit(RLIMIT_CORE, &none);
    sigset_t unblocked;
    sigemptyset(&unblocked);
    sigprocmask(SIG_SETMASK, &unblocked, NULL); // the board blocks its stop signals for a thread of its own
    signal(SIGPIPE, SIG_DFL);
}
