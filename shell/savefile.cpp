// savefile.cpp -- atomic replacement of the small user files
#include "savefile.h"
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

bool replace_file(const char *path, const char *text)
{
    char temp[256];
    if (snprintf(temp, sizeof temp, "%s.tmp", path) >= (int)sizeof temp)
        return false;
    int fd = open(temp, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    size_t len = strlen(text);
    bool ok = write(fd, text, len) == (ssize_t)len;
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    if (ok && rename(temp, path) == 0)
        return true;
    unlink(temp);
    return false;
}
