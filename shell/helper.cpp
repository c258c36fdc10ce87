// helper.cpp -- finding and starting tilerun-net, the program beside the game
#include "helper.h"
#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

std::string helper_path()
{
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return HELPER_PROGRAM; // no /proc: the working folder, as the game and the editor find each other
    std::string path(self, (size_t)n);
    size_t slash = path.rfind('/');
    return path.substr(0, slash + 1) + HELPER_PROGRAM;
}

int exec_helper(char **argv)
{
    std::string path = helper_path();
    fflush(stdout);
    execv(path.c_str(), argv);
    printf("%s cannot be started: %s\n", path.c_str(), strerror(errno));
    return 127;
}

int start_helper(const std::vector<std::string> &args, int *out)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return -1;
    std::string path = helper_path();
    std::vector<char *> argv{const_cast<char *>("tilerun")};
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(NULL);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    // The game's handlers of the quit signals go with the exec; what it blocks would go along.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t child;
    fflush(stdout);
    int failed = posix_spawn(&child, path.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(ends[1]);
    if (failed) {
        close(ends[0]);
        return -1;
    }
    *out = ends[0];
    return child;
}
