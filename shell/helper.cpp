// helper.cpp -- finding and starting tilerun-net, the program beside the game
#include "helper.h"
#include <cerrno>
#include <cstdio>
#include <cstring>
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
