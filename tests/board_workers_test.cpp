// board_workers_test.cpp -- the board's check workers: one that dies in a check, runs out of its CPU or
// breaks out of its system-call filter costs only its own restart; one that cannot start is the board's trouble
#include "board_support.h"
#include <gtest/gtest.h>
#include <cmath>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <future>
#include <sched.h>
#include <unistd.h>

namespace {

// The run of an hour of standing still: the longest a run may claim, every frame of it played.
std::string hour_long(const played &p)
{
    return p.run.substr(0, p.run.find("# time ")) + "# time 3600000\n# end\n";
}

// The CPU seconds a process has spent, by its CPU clock; -1 when it is gone.
double cpu_seconds_of(pid_t pid)
{
    clockid_t clock;
    timespec t;
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &t) != 0)
        return -1;
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

// A per-check CPU limit between what the short run and the hour-long claim cost a worker of this build (a
// checking build spends many times what a release one does), so that the one is checked and the other
// runs out, whichever build runs the test.
std::string limit_between(const played &p)
{
    board b = start_board(fresh_database(), {"--workers", "1"});
    pid_t worker = only_worker(b);
    auto cost = [&](const std::string &run, const char *player) {
        double before = cpu_seconds_of(worker);
        submit(b.port, {player, ALICE, run, p.image, ""});
        return cpu_seconds_of(worker) - before;
    };
    // The short run as a fresh worker's first check, which is what the case below sends to the worker
    // that replaced the one out of CPU.
    double short_run = cost(p.run, "alice"), hour = cost(hour_long(p), "idle");
    EXPECT_EQ(stop_board(b), 0);
    EXPECT_GT(hour, 4 * short_run) << "the hour-long claim costs far more than a short run";
    return std::to_string(std::max(0.001, std::sqrt(hour * short_run)));
}

// Whatever ends a worker in the middle of a check, the submission gets its reason, a fresh worker takes the
// dead one's place, and the next run is checked and stored.
TEST(BoardWorkers, AWorkerThatEndsInACheckIsReplaced)
{
    played p = play(walk_to(6), "2 press 6\n200 quit\n");
    std::string cpu_limit = limit_between(p);
    struct {
        const char *what;
        std::vector<std::string> options;
        bool socket_probe; // the test-only check that opens a network socket
        bool killed;       // SIGKILL from outside while the check waits in the worker
        std::string run, why;
    } cases[] = {
        {"killed", {}, false, true, p.run, "the check failed (signal 9)"},
        {"out of CPU", {"--check-cpu", cpu_limit}, false, false, hour_long(p), "the check ran out of CPU time"},
        {"opens a socket", {}, true, false, "socket probe\n", "the check failed (signal 31)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> options = {"--workers", "1"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        board b = start_board(fresh_database(), options, [&] {
            if (c.socket_probe)
                setenv("TILERUN_BOARD_SOCKET_PROBE", "1", 1);
        });
        ASSERT_GT(b.port, 0);
        pid_t first = only_worker(b);
        ASSERT_GT(first, 0);
        if (c.killed)
            kill(first, SIGSTOP);
        auto pending = std::async(std::launch::async, [&] { return submit(b.port, {"alice", ALICE, c.run, p.image, ""}); });
        if (c.killed) {
            for (int tries = 0; tries < 1000 && unread_by(first) <= 0; tries++)
                usleep(10000);
            ASSERT_GT(unread_by(first), 0) << "the check is in the worker";
            kill(first, SIGKILL);
        }
        sent r = pending.get();
        EXPECT_EQ(r.status, 422) << r.body;
        EXPECT_EQ(r.body.value("error", ""), "the run does not verify: " + c.why);
        pid_t next = only_worker(b);
        EXPECT_GT(next, 0);
        EXPECT_NE(next, first) << "the worker was replaced";
        EXPECT_EQ(submit(b.port, {"alice", ALICE, p.run, p.image, ""}).status, 201) << "the next check is served";
        EXPECT_EQ(only_worker(b), next) << "and its worker kept";
        EXPECT_EQ(stop_board(b), 0);
    }
}

// A worker is reused from check to check, and the longest claim costs it far less than the default CPU limit:
// checked to its end, never refused for CPU.
TEST(BoardWorkers, OneWorkerChecksRunAfterRun)
{
    played p = play(walk_to(6), "2 press 6\n200 quit\n");
    board b = start_board(fresh_database(), {"--workers", "1"});
    ASSERT_GT(b.port, 0);
    pid_t worker = only_worker(b);
    ASSERT_GT(worker, 0);
    for (int i = 0; i < 3; i++) {
        sent r = submit(b.port, {"idle", ALICE, hour_long(p), p.image, ""});
        EXPECT_EQ(r.body.value("error", ""), "the run does not verify: the run does not complete");
    }
    // A job's files hold its own bytes and none of the last one's: after a longer run file and a longer
    // image file, the shorter ones are read whole and alone.
    sent longer = submit(b.port, {"idle", ALICE, std::string(4 * p.run.size(), 'x') + "\n", p.image + std::string(4096, '\0'), ""});
    EXPECT_EQ(longer.status, 422) << longer.body;
    sent r = submit(b.port, {"idle", ALICE, p.run, p.image, ""});
    EXPECT_EQ(r.status, 201) << r.body;
    EXPECT_EQ(only_worker(b), worker);
    EXPECT_EQ(stop_board(b), 0);
}

// Without --workers, a board checks as many runs at once as it has cores to run on: those its affinity
// allows (a unit's CPUAffinity, taskset), not all of the machine's.
TEST(BoardWorkers, StartsAWorkerForEachCoreItMayRunOn)
{
    cpu_set_t mine;
    ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
    std::vector<int> cores;
    for (int core = 0; core < CPU_SETSIZE; core++)
        if (CPU_ISSET(core, &mine))
            cores.push_back(core);
    for (size_t count : {1, 2}) {
        SCOPED_TRACE(std::to_string(count) + " cores");
        if (cores.size() < count)
            GTEST_SKIP() << "this machine lets the test run on " << cores.size() << " core";
        board b = start_board(fresh_database(), {}, [&] {
            cpu_set_t some;
            CPU_ZERO(&some);
            for (size_t i = 0; i < count; i++)
                CPU_SET(cores[i], &some);
            sched_setaffinity(0, sizeof some, &some);
        });
        ASSERT_GT(b.port, 0);
        EXPECT_EQ(workers_of(b).size(), count);
        EXPECT_EQ(stop_board(b), 0);
    }
}

// A worker that cannot be started (its program is gone) is the board's trouble, not the run's: 503 with a time
// to wait and a reason without a path. Once it can start again, runs are checked.
TEST(BoardWorkers, AWorkerThatCannotStartIsNotARefusedRun)
{
    fs::path program = scratch_dir() / "tilerun-board";
    fs::copy_file(staged_game() / "tilerun-board", program);
    board b = start_board(fresh_database(), {"--workers", "1"}, {}, program.string());
    ASSERT_GT(b.port, 0);
    played p = play(walk_to(6), "2 press 6\n200 quit\n");
    fs::remove(program);
    pid_t worker = only_worker(b);
    ASSERT_GT(worker, 0);
    kill(worker, SIGKILL);
    for (int tries = 0; tries < 500 && !workers_of(b).empty(); tries++)
        usleep(10000);
    sent r = submit(b.port, {"alice", ALICE, p.run, p.image, ""});
    EXPECT_EQ(r.status, 503) << r.body;
    EXPECT_EQ(r.retry_after, "30");
    EXPECT_EQ(r.body.value("error", ""), "the board cannot check runs just now; try again later");
    fs::copy_file(staged_game() / "tilerun-board", program);
    EXPECT_EQ(submit(b.port, {"alice", ALICE, p.run, p.image, ""}).status, 201);
    EXPECT_EQ(stop_board(b), 0);
}

} // namespace
