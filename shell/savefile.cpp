// savefile.cpp -- atomic replacement of the small user files
#include "savefile.h"
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

// The rename itself is an entry of the folder: it lasts a power cut only once the folder is synced.
static void sync_folder_of(const char *path)
{
    const char *slash = strrchr(path, '/');
    std::string folder = slash ? std::string(path, (size_t)(slash - path)) : ".";
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return;
    fsync(fd);
    close(fd);
}

bool replace_file(const char *path, const char *text)
{
    char temp[256];
    if (snprintf(temp, sizeof temp, "%s.tmp", path) >= (int)sizeof temp)
        return false;
    int fd = open(temp, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    size_t len = strlen(text), written = 0;
    bool ok = true;
    while (ok && written < len) { // a large file may take more than one write
        ssize_t n = write(fd, text + written, len - written);
        ok = n > 0;
        written += ok ? (size_t)n : 0;
    }
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    if (ok && rename(temp, path) == 0) {
        sync_folder_of(path);
        return true;
    }
    unlink(temp);
    return false;
}

bool read_choice(const char *path)
{
    FILE *file = fopen(path, "r");
    bool on = false;
    if (file) {
        on = fgetc(file) == '1';
        fclose(file);
    }
    return on;
}

void save_choice(const char *path, bool on)
{
    replace_file(path, on ? "1\n" : "0\n"); // a choice that cannot be saved still applies
}
