// main.cpp -- tilerun-board: options, then the server; or, started by the board itself, one run's check
#include "board.h"
#include "numbers.h"
#include <csignal>
#include <cstdio>
#include <climits>
#include <cstring>
#include <stdexcept>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <unistd.h>

// Turns the command line into one server_options and runs the board with it, unless the arguments
// name one of the one-shot modes, which return before any option is read. Options are checked in a
// single pass, and the first bad one ends the program with the usage text and status 2, before
// anything is opened. Setup then goes in a fixed order: signals blocked, database opened, checks
// set up, built-in levels read, database upgraded, signal thread started, server run. A step that
// fails undoes those before it and returns 1, and the normal end makes the same cleanup calls in
// the same order.
static const char USAGE[] =
    "usage: tilerun-board [--db FILE.sqlite | --db postgresql://...] [--host ADDRESS] [--port N]\n"
    "  --db WHERE        SQLite file, or a PostgreSQL URL shared by several boards (default board.sqlite)\n"
    "  --host ADDRESS    address to listen on (default 0.0.0.0)\n"
    "  --port N          port to listen on (default 8080; 0 takes any free port)\n"
    "  --workers N       runs checked at once (default: the number of cores it may run on)\n"
    "  --queue N         runs waiting for a check beyond those; more are refused (default 32)\n"
    "  --submit-rate N   runs an address may send a minute (default 60)\n"
    "  --submit-burst N  runs an address may send at once, before the rate holds it (default 20)\n"
    "  --request-rate N  requests of any kind an address may make a second (default 20, 100 at once)\n"
    "  --trust-proxy     the client's address is the last one in X-Forwarded-For (behind a proxy only)\n"
    "  --connections N   connections open at once, in all (default 256)\n"
    "  --per-address N   connections open at once from one address (default 16; none behind a proxy)\n"
    "  --request-time S  seconds in which a request's headers and body arrive whole, and an answer is\n"
    "                    written (default 10)\n"
    "  --idle-time S     seconds a connection may wait for its next request (default 5)\n"
    "  --check-cpu S     CPU seconds of one check, a decimal (default 5; a run of the longest time a run may\n"
    "                    claim costs well under 1)\n"
    "  --check-memory MB memory of one check (default 256)\n"
    "  --check-time S    wall seconds of one check (default 10)\n"
    "  --font FILE       accepted and unused: the checks draw nothing\n"
    "  --levels DIR      the built-in levels (level-list and images), named as such on the board\n"
    "                    (default: data/levels beside this program)\n"
    "  --level-images N  new level images an address, and a player, may add in an hour (default 10)\n"
    "  --level-kb N      kilobytes of new level images an address, and a player, may add in an hour\n"
    "                    (default 2048)\n";

// A number option's value; false when it is not a whole number in [min, max].
static bool number_option(const char *text, int min, int max, int *value)
{
    int number = whole_number(text);
    // Both bounds are allowed: for --port 65535 passes and 65536 does not. A refused number leaves
    // *value as it was.
    if (number < min || number > max)
        return false;
    *value = number;
    return true;
}

int main(int argc, char **argv)
{
    if (argc == 2 && !strcmp(argv[1], "--worker"))
        return worker_main();
    // exec_installer in packcheck.cpp starts this same program with exactly these arguments, after
    // changing to the scratch folder, so argv[2] is a name relative to that folder. Renaming the
    // option here means renaming it there.
    if (argc == 3 && !strcmp(argv[1], "--check-pack"))
        return pack_check_main(argv[2]);
    // Only --help alone succeeds; beside other options it reaches the loop below as an unknown
    // name and gives status 2.
    if (argc == 2 && !strcmp(argv[1], "--help")) {
        printf("%s", USAGE);
        return 0;
    }

    // The cores this board may run on (a unit's CPUAffinity, taskset), not all the machine's: more workers
    // than cores only take turns.
    cpu_set_t cores;
    int usable = sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores)
                                                                   : (int)std::thread::hardware_concurrency();
    // Filled by position, so the order must follow the members of server_options. The defaults are
    // repeated in USAGE, some in other units: the submit rate of 1 here is a second's, the 60
    // there a minute's.
    server_options options{"0.0.0.0", 8080, {256, 16, 10, 5}, usable, 32,
                           1 << 20, 256 << 10, 512 << 10, 1, 20, 20, 100, false, {5, 256, 10},
                           10, 2048 << 10, {}, {}};
    // hardware_concurrency may return 0 when it cannot tell the number of cores.
    if (options.workers < 1)
        options.workers = 1;
    std::string db = "board.sqlite", levels;
    // Each option but --trust-proxy takes the argument after it, which the i++ at the loop's end
    // skips. An option standing last without its value is refused.
    for (int i = 1; i < argc; i++) {
        std::string option = argv[i];
        const char *value = i + 1 < argc ? argv[i + 1] : NULL;
        int n = 0;
        bool ok = true;
        if (option == "--trust-proxy") {
            options.trust_proxy = true;
            continue;
        }
        if (!value) {
            ok = false;
        } else if (option == "--db") {
            db = value;
        } else if (option == "--host") {
            options.host = value;
        } else if (option == "--font") {
            // Older configurations name the font the checks once drew with.
        } else if (option == "--levels") {
            levels = value;
        } else if (option == "--level-images") {
            ok = number_option(value, 0, 1000000, &options.level_images);
        } else if (option == "--level-kb" && (ok = number_option(value, 0, 1000000000, &n))) {
            // Widened before the shift: the largest value allowed, 1000000000, becomes
            // 1024000000000 bytes, too many for an int.
            options.level_bytes = (long long)n << 10;
        } else if (option == "--port") {
            ok = number_option(value, 0, 65535, &options.port);
        } else if (option == "--workers") {
            ok = number_option(value, 1, 256, &options.workers);
        } else if (option == "--queue") {
            ok = number_option(value, 0, 10000, &options.queue);
        } else if (option == "--submit-rate" && (ok = number_option(value, 1, 1000000, &n))) {
            // Given per minute, kept per second: 90 becomes 1.5.
            options.submit_rate = n / 60.0;
        } else if (option == "--submit-burst" && (ok = number_option(value, 1, 1000000, &n))) {
            options.submit_burst = n;
        } else if (option == "--request-rate" && (ok = number_option(value, 1, 1000000, &n))) {
            options.request_rate = n;
            // The burst has no option of its own and follows the rate: 20 gives the default 100.
            options.request_burst = n * 5;
        } else if (option == "--check-cpu") {
            char *end = NULL;
            options.limits.cpu_seconds = strtod(value, &end);
            // The whole text must be the number, so "5s" is refused for what is left after the 5.
            // A NaN fails the comparisons too.
            ok = end != value && !*end && options.limits.cpu_seconds >= 0.001 && options.limits.cpu_seconds <= 600;
        } else if (option == "--check-memory") {
            ok = number_option(value, 32, 65536, &options.limits.memory_mb);
        } else if (option == "--connections") {
            ok = number_option(value, 1, 100000, &options.connections.total);
        } else if (option == "--per-address") {
            ok = number_option(value, 1, 100000, &options.connections.per_address);
        } else if (option == "--request-time") {
            ok = number_option(value, 1, 3600, &options.connections.request_seconds);
        } else if (option == "--idle-time") {
            ok = number_option(value, 1, 3600, &options.connections.idle_seconds);
        } else if (option == "--check-time") {
            ok = number_option(value, 1, 600, &options.limits.wall_seconds);
        } else if (option != "--submit-rate" && option != "--submit-burst" && option != "--request-rate" &&
                   option != "--level-kb") {
            ok = false;
        }
        if (!ok) {
            fprintf(stderr, "%s", USAGE);
            return 2;
        }
        i++;
    }
    // Behind a proxy every connection is the proxy's: only the cap in all applies.
    if (options.trust_proxy)
        options.connections.per_address = 0;

    signal(SIGPIPE, SIG_IGN);
    // SIGINT and SIGTERM stop the server from a thread of its own, not from a signal handler.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    // Done before this function starts any thread, since a new thread inherits the mask: a thread
    // with these signals unblocked could take one and end the process at once.
    pthread_sigmask(SIG_BLOCK, &stops, NULL);

    std::string why;
    if (!db_open(db, &why)) {
        fprintf(stderr, "tilerun-board: %s\n", why.c_str());
        return 1;
    }
    if (!check_setup(options.workers, options.limits, &why)) {
        fprintf(stderr, "tilerun-board: %s\n", why.c_str());
        db_close();
        return 1;
    }
    if (levels.empty()) {
        char self[PATH_MAX];
        // readlink adds no terminating zero, hence the length passed on. For
        // /opt/board/tilerun-board the levels are in /opt/board/data/levels; if the link cannot be
        // read, path is empty and data/levels is taken from the working directory.
        ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        std::string path(self, n > 0 ? (size_t)n : 0);
        levels = path.substr(0, path.rfind('/') + 1) + "data/levels";
    }
    options.builtin_list = builtin_levels(levels);
    options.builtin = builtin_names(options.builtin_list);
    // Only a warning: the board runs without built-in levels.
    if (options.builtin.empty())
        fprintf(stderr, "tilerun-board: no built-in levels in %s: none is named as built-in\n", levels.c_str());
    try {
        db_upgrade();
    } catch (const std::exception &e) {
        fprintf(stderr, "tilerun-board: %s\n", e.what());
        check_cleanup();
        db_close();
        return 1;
    }
    // A signal sent during the setup has stayed pending and is taken here. The thread waits for
    // one signal only, and works on its own copy of the set because it is detached.
    std::thread([stops] {
        int signal;
        sigwait(&stops, &signal);
        stop_serving();
    }).detach();
    int status = serve(options);
    check_cleanup();
    db_close();
    return status;
}
