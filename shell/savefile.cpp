// savefile.cpp -- atomic replacement of the small user files, the folder lock around their updates, and removal that follows no link
#include "savefile.h"
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

static std::string folder_of(const char *path)
{
    const char *slash = strrchr(path, '/');
    return slash ? std::string(path, (size_t)(slash - path)) : ".";
}

// The rename itself is an entry of the folder: it lasts a power cut only once the folder is synced.
static void sync_folder_of(const char *path)
{
    int fd = open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return;
    fsync(fd);
    close(fd);
}

bool replace_file(const char *path, const std::string &text, mode_t mode)
{
    // mkstemp creates the name with O_EXCL: a link or file planted there makes it pick another name.
    std::string temp = std::string(path) + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0)
        return false;
    // mkstemp makes the file private to us; it then gets the mode asked for, as a new file would.
    mode_t mask = umask(0);
    umask(mask);
    bool ok = fchmod(fd, mode & ~mask) == 0;
    size_t len = text.size(), written = 0;
    while (ok && written < len) { // a large file may take more than one write
        ssize_t n = write(fd, text.data() + written, len - written);
        ok = n > 0;
        written += ok ? (size_t)n : 0;
    }
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    if (ok && rename(temp.c_str(), path) == 0) {
        sync_folder_of(path);
        return true;
    }
    unlink(temp.c_str());
    return false;
}

// Removes the entry name of the folder open as dir. unlinkat removes a file or a link itself; only
// what it refuses as a folder is opened, with O_NOFOLLOW so that a link swapped in meanwhile is
// refused rather than entered.
static bool remove_at(int dir, const char *name, int depth)
{
    if (unlinkat(dir, name, 0) == 0 || errno == ENOENT)
        return true;
    if ((errno != EISDIR && errno != EPERM) || depth == 0)
        return false;
    int fd = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR *folder = fd >= 0 ? fdopendir(fd) : NULL;
    if (!folder) {
        if (fd >= 0)
            close(fd);
        return false;
    }
    std::vector<std::string> names; // all read first: a folder changed while read may skip entries
    while (dirent *entry = readdir(folder))
        if (strcmp(entry->d_name, ".") && strcmp(entry->d_name, ".."))
            names.push_back(entry->d_name);
    bool ok = true;
    for (const std::string &entry : names)
        ok = remove_at(fd, entry.c_str(), depth - 1) && ok;
    closedir(folder);
    return unlinkat(dir, name, AT_REMOVEDIR) == 0 && ok;
}

bool remove_folder(const std::string &path)
{
    enum { DEPTH_MAX = 32 }; // the game's folders hold none; a deeper tree is left rather than risk the stack
    return remove_at(AT_FDCWD, path.c_str(), DEPTH_MAX);
}

int lock_folder_of(const char *path)
{
    int fd = open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR)
        ;
    return fd; // a file system without flock leaves the saves unlocked, as they were before
}

void unlock_folder(int handle)
{
    if (handle >= 0)
        close(handle); // closing drops the lock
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
