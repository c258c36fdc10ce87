// packfile.cpp -- pack files: a zip of a pack's level list, images, pack.txt and titles, written and installed
#include "packfile.h"
#include "imagefile.h"
#include "level.h"
#include "names.h"
#include "pack.h"
#include "records.h"
#include "run.h"
#include "savefile.h"
#include "shell.h"
#include "titles.h"
#include <archive.h>
#include <archive_entry.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct refusal {
    std::string why;
};

[[noreturn]] void refuse(const std::string &why)
{
    throw refusal{why};
}

// libarchive's word on what went wrong, which it does not always have.
std::string archive_problem(archive *zip)
{
    const char *text = archive_error_string(zip);
    return text ? text : "damaged";
}

bool has_suffix(const std::string &text, const char *suffix)
{
    size_t n = strlen(suffix);
    return text.size() >= n && !text.compare(text.size() - n, n, suffix);
}

// The level a file name is the image of ("a" for a.png or a.bmp), or empty for no level image.
std::string image_level(const std::string &file)
{
    if (!has_suffix(file, ".png") && !has_suffix(file, ".bmp"))
        return "";
    std::string level = file.substr(0, file.size() - 4);
    return valid_level_name(level.c_str(), level.size()) ? level : "";
}

// The level list of data/packs/FOLDER, read as the game reads a list, without ending on a bad one.
std::vector<std::string> list_of(const std::string &folder)
{
    std::string played = pack;
    pack = folder;
    std::vector<std::string> names = level_list_names();
    pack = played;
    return names;
}

// The game ends itself on some images (one larger than the screen); here that refuses the pack.
void fatal_refuses()
{
    throw refusal{"a level image the game refuses (see the line above)"};
}

// The checks every pack passes, on the files of data/packs/FOLDER: a list the game reads, every
// listed level with an image, every image one the game loads, pack.txt by its rules, and no file
// that is none of these. Returns the level list's names; *sums, when given, gets the checksum a run
// names each image by, by file name.
std::vector<std::string> check_pack_folder(const std::string &folder, const std::set<std::string> &files,
                                           std::map<std::string, unsigned long long> *sums = NULL)
{
    std::string played = pack;
    void (*hook)() = fatal_hook;
    pack = folder; // level_file now names the folder's files
    fatal_hook = fatal_refuses;
    std::vector<std::string> names;
    try {
        names = level_list_names();
        // A pack's level names are printed and saved in runs: the list reader holds them to the printable rule.
        if (names.empty())
            refuse("level-list is missing or empty, or a line of it is no level name (1 to " +
                   std::to_string(LEVEL_NAME_MAX) + " characters, no '/' or control characters, not starting with '.')");
        std::set<std::string> listed(names.begin(), names.end());
        for (const std::string &file : files) {
            // The titles are read bounded and printable whatever they hold.
            if (file == "level-list" || file == "pack.txt" || file == TITLES_FILE)
                continue;
            std::string level = image_level(file);
            if (level.empty() || !listed.count(level))
                refuse(file + " is neither level-list, pack.txt, titles nor the image of a level of the list");
            SDL_Surface *image = load_level_image(level_file(file).c_str());
            if (!image)
                refuse(file + " is a level image the game refuses");
            SDL_FreeSurface(image);
            if (sums)
                (*sums)[file] = loaded_image_checksum();
        }
        for (const std::string &level : names)
            if (!files.count(level + ".png") && !files.count(level + ".bmp"))
                refuse("the level " + level + " has no image");
        pack_info info;
        std::string why;
        if (!read_pack_info(folder, &info, &why))
            refuse(why);
    } catch (const refusal &) {
        pack = played;
        fatal_hook = hook;
        throw;
    }
    pack = played;
    fatal_hook = hook;
    return names;
}

// Regular files of a folder, by name.
std::set<std::string> folder_files(const std::string &folder)
{
    std::set<std::string> files;
    DIR *dir = opendir(folder.c_str());
    if (!dir)
        return files;
    struct stat info;
    while (dirent *entry = readdir(dir))
        if (entry->d_name[0] != '.' && stat((folder + "/" + entry->d_name).c_str(), &info) == 0 &&
            S_ISREG(info.st_mode))
            files.insert(entry->d_name);
    closedir(dir);
    return files;
}

bool read_file(const std::string &path, std::vector<char> *bytes)
{
    FILE *file = fopen(path.c_str(), "rb");
    if (!file)
        return false;
    char block[8192];
    for (size_t n; (n = fread(block, 1, sizeof block, file)) > 0;)
        bytes->insert(bytes->end(), block, block + n);
    bool ok = !ferror(file);
    fclose(file);
    return ok;
}

// What an entry's path must be: "NAME/" or "NAME/FILE", NAME a pack's name and FILE without '/'.
// Sets *name and *file (empty for the folder itself).
void check_entry_path(const char *path, std::string *name, std::string *file)
{
    if (!path || !*path)
        refuse("an entry without a name");
    std::string text = path;
    if (text[0] == '/')
        refuse(text + ": an absolute path");
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find('/', at);
        if (end == std::string::npos)
            end = text.size();
        if (text.compare(at, end - at, "..") == 0)
            refuse(text + ": a path with ..");
        at = end + 1;
    }
    size_t slash = text.find('/');
    if (slash == std::string::npos)
        refuse(text + ": every file of a pack lies in its folder NAME/");
    *name = text.substr(0, slash);
    *file = text.substr(slash + 1);
    if (!valid_pack_name(*name))
        refuse(*name + ": a pack's name is 1 to " + std::to_string(PACK_NAME_MAX) +
               " letters, digits, '-' or '_', starting with a letter or digit");
    if (file->find('/') != std::string::npos)
        refuse(text + ": a pack has no folders inside its own");
    if (!file->empty() && (*file)[0] == '.')
        refuse(text + ": a hidden file");
}

// Writes the data of the current entry to path, within the limits; *total counts all files.
void unpack_entry(archive *zip, const std::string &path, size_t *total, size_t limit)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
    if (fd < 0)
        refuse(path + ": cannot be written (" + strerror(errno) + ")");
    size_t size = 0;
    char block[16384];
    la_ssize_t n;
    bool ok = true;
    while (ok && (n = archive_read_data(zip, block, sizeof block)) > 0) {
        size += (size_t)n;
        *total += (size_t)n;
        if (size > PACK_ENTRY_MAX || *total > PACK_BYTES_MAX || *total > limit) {
            close(fd);
            refuse(size > PACK_ENTRY_MAX ? "a file larger than " + std::to_string(PACK_ENTRY_MAX) + " bytes"
                   : *total > PACK_BYTES_MAX ? "more than " + std::to_string(PACK_BYTES_MAX) + " bytes unpacked"
                                              : "unpacks to more than " + std::to_string(PACK_RATIO_MAX) +
                                                    " times its own size");
        }
        ok = write(fd, block, (size_t)n) == n;
    }
    ok = n == 0 && ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (!ok)
        refuse(n < 0 ? "a damaged entry: " + archive_problem(zip) : path + ": cannot be written");
}

// Reads every entry into folder; the pack's name is that of the entries' folder.
std::string unpack(archive *zip, const std::string &folder, size_t size, std::set<std::string> *files)
{
    std::string pack_name;
    size_t total = 0, entries = 0;
    archive_entry *entry;
    int status;
    while ((status = archive_read_next_header(zip, &entry)) == ARCHIVE_OK) {
        if (++entries > PACK_ENTRIES_MAX)
            refuse("more than " + std::to_string(PACK_ENTRIES_MAX) + " entries");
        std::string name, file;
        check_entry_path(archive_entry_pathname(entry), &name, &file);
        if (!pack_name.empty() && name != pack_name)
            refuse("files of two packs, " + pack_name + " and " + name);
        pack_name = name;
        if (archive_entry_hardlink(entry) || archive_entry_symlink(entry))
            refuse(std::string(archive_entry_pathname(entry)) + ": a link");
        mode_t type = archive_entry_filetype(entry);
        if (file.empty() && type == AE_IFDIR)
            continue;
        if (type != AE_IFREG)
            refuse(std::string(archive_entry_pathname(entry)) +
                   (type == AE_IFDIR ? ": a folder inside the pack" : ": neither a file nor a folder"));
        if (!files->insert(file).second)
            refuse(file + " twice");
        unpack_entry(zip, folder + "/" + file, &total, size * PACK_RATIO_MAX);
    }
    if (status != ARCHIVE_EOF)
        refuse("not a zip file the game reads: " + archive_problem(zip));
    if (pack_name.empty())
        refuse("an empty zip file");
    return pack_name;
}

// Names are read as UTF-8, with the zip's UTF-8 flag or without it (as the game's own export writes
// them, and the reader's hdrcharset option says), and the level-name rule decides. libarchive
// converts every name into the character set of the locale in force, ASCII in the game, which never
// sets one: the reading is done in C.UTF-8, from the option on, which takes the locale's character set.
std::string unpack_utf8(archive *zip, const void *bytes, size_t size, const std::string &folder,
                        std::set<std::string> *files)
{
    locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", (locale_t)0);
    locale_t was = utf8 ? uselocale(utf8) : (locale_t)0;
    std::string name, problem;
    try {
        archive_read_set_format_option(zip, "zip", "hdrcharset", "UTF-8");
        if (archive_read_open_memory(zip, bytes, size) != ARCHIVE_OK)
            refuse("not a zip file the game reads: " + archive_problem(zip));
        name = unpack(zip, folder, size, files);
    } catch (const refusal &refused) {
        problem = refused.why;
    }
    if (utf8) {
        uselocale(was);
        freelocale(utf8);
    }
    if (!problem.empty())
        refuse(problem);
    return name;
}

void sync_path(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// Puts the checked folder in place of an installed pack in one step; the old pack ends up under
// the folder's name, for the caller to remove.
void swap_in(const std::string &folder, const std::string &installed)
{
    if (renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, installed.c_str(), RENAME_EXCHANGE) == 0)
        return;
    // A file system without the exchange: the old pack moves aside first, so for a moment
    // there is no pack of that name, but never half of one.
    std::string aside = folder + "-old";
    if (rename(installed.c_str(), aside.c_str()) != 0)
        refuse(installed + ": cannot be replaced (" + strerror(errno) + ")");
    if (rename(folder.c_str(), installed.c_str()) != 0) {
        rename(aside.c_str(), installed.c_str());
        refuse(installed + ": cannot be replaced (" + strerror(errno) + ")");
    }
    rename(aside.c_str(), folder.c_str());
}

// The image file the game plays level `level` from in data/packs/FOLDER: the PNG, else the BMP.
std::string image_file_of(const std::string &folder, const std::string &level)
{
    struct stat info;
    std::string png = "data/packs/" + folder + "/" + level + ".png";
    return stat(png.c_str(), &info) == 0 ? png : "data/packs/" + folder + "/" + level + ".bmp";
}

// Records follow the level, not its name: in the records of the pack just installed as `name`, each
// level whose image is not the one they were made on loses its best time, and its run moves aside.
// The image they were made on is the old pack's, in the folder `old` (empty when there was none, as
// after a pack removed by hand), for a level the old list named; else it is the one the level's
// saved run names, and a best time stays only beside the run that proves it on this very image.
void take_stale_records_off(const std::string &name, const std::vector<std::string> &names,
                            const std::string &old, const std::vector<std::string> &before,
                            const std::map<std::string, unsigned long long> &sums)
{
    std::string played = pack, records = "data/user/packs/" + name;
    struct stat info;
    if (stat(records.c_str(), &info) != 0)
        return; // no records of that name
    pack = name; // for run_path and level_file
    std::vector<std::string> lines = file_lines(records + "/hiscore");
    for (size_t line = 0; line < names.size(); line++) {
        const std::string &level = names[line];
        std::string image = image_file_of(name, level);
        std::vector<char> now, then;
        bool same;
        if (!old.empty() && std::find(before.begin(), before.end(), level) != before.end() &&
            read_file(image_file_of(old, level), &then)) {
            same = read_file(image, &now) && now == then;
        } else {
            run_record run;
            std::string why;
            int record = line < lines.size() ? hiscore_line_record(lines[line]) : -1;
            auto sum = sums.find(image.substr(image.rfind('/') + 1));
            same = read_run(run_path(level).c_str(), &run, &why) == RUN_READ && run.level == level &&
                   run.pack == name && sum != sums.end() && run.image == sum->second &&
                   (record == -1 || run.time == record);
        }
        std::string what = same ? "" : take_old_records_off(records, line, level);
        if (!what.empty())
            printf("%s is a new version: %s\n", image.c_str(), what.c_str());
    }
    pack = played;
}

// libarchive's writer hands the zip's bytes here, to be saved whole by the save helper.
la_ssize_t add_to_text(archive *, void *text, const void *bytes, size_t size)
{
    static_cast<std::string *>(text)->append(static_cast<const char *>(bytes), size);
    return (la_ssize_t)size;
}

} // namespace

bool install_pack(const void *bytes, size_t size, bool replace, std::string *name, std::string *why)
{
    if (size > PACK_FILE_MAX) {
        *why = "larger than " + std::to_string(PACK_FILE_MAX) + " bytes";
        return false;
    }
    struct stat info;
    bool made_packs = stat("data/packs", &info) != 0 && mkdir("data/packs", 0755) == 0;
    char temp[] = "data/packs/.add-XXXXXX";
    if (!mkdtemp(temp)) {
        *why = std::string("data/packs/ cannot be written (") + strerror(errno) + ")";
        return false;
    }
    chmod(temp, 0755); // mkdtemp makes it private; the pack it becomes is not
    std::string folder = temp, hidden = folder.substr(strlen("data/packs/"));
    archive *zip = archive_read_new();
    archive_read_support_format_zip(zip);
    bool ok = false;
    try {
        std::set<std::string> files;
        *name = unpack_utf8(zip, bytes, size, folder, &files);
        std::string installed = "data/packs/" + *name;
        bool present = lstat(installed.c_str(), &info) == 0;
        if (present && !replace)
            refuse("a pack named " + *name + " is installed already (--replace installs over it)");
        std::map<std::string, unsigned long long> sums;
        std::vector<std::string> names = check_pack_folder(hidden, files, &sums), before;
        sync_path(folder);
        if (!present) {
            if (rename(folder.c_str(), installed.c_str()) != 0)
                refuse(installed + ": cannot be made (" + strerror(errno) + ")");
        } else {
            before = list_of(*name);
            swap_in(folder, installed);
            std::string played = pack;
            pack = *name;
            if (stat(user_file("hiscore").c_str(), &info) == 0 && !carry_records(before, names))
                printf("The best times of %s could not be carried over to its new level list\n", name->c_str());
            pack = played;
        }
        // The pack replaced now lies in the hidden folder, until it is removed below.
        take_stale_records_off(*name, names, present ? hidden : "", before, sums);
        sync_path("data/packs");
        ok = true;
    } catch (const refusal &refused) {
        *why = refused.why;
    }
    archive_read_free(zip);
    // On success what is left there is the pack replaced, if any: a pack folder that was a link is
    // that link now, removed itself with its target untouched.
    remove_folder(folder);
    if (!ok && made_packs)
        rmdir("data/packs");
    return ok;
}

bool export_pack(const std::string &name, const std::string &zip_path, std::string *why)
{
    if (!valid_pack_name(name)) {
        *why = name + ": no pack's name";
        return false;
    }
    std::string folder = "data/packs/" + name;
    std::set<std::string> all = folder_files(folder), files{"level-list"};
    for (const char *optional : {"pack.txt", TITLES_FILE})
        if (all.count(optional))
            files.insert(optional);
    archive *zip = NULL;
    try {
        if (!all.count("level-list"))
            refuse(folder + ": no such pack");
        // The player's other files in the folder stay at home: only the list's images go.
        std::vector<std::string> names = list_of(name);
        for (const std::string &level : names)
            for (const char *ext : {".png", ".bmp"})
                if (all.count(level + ext))
                    files.insert(level + ext);
        check_pack_folder(name, files);
        // Made in memory and saved as every file of the game is: through a fresh private temporary
        // file, so that nothing planted beside FILE.zip is written through.
        std::string text;
        zip = archive_write_new();
        archive_write_set_format_zip(zip);
        archive_write_set_bytes_in_last_block(zip, 1); // no padding after the zip's end
        if (archive_write_open(zip, &text, NULL, add_to_text, NULL) != ARCHIVE_OK)
            refuse("the zip cannot be made: " + archive_problem(zip));
        for (const std::string &file : files) {
            std::vector<char> bytes;
            if (!read_file(folder + "/" + file, &bytes))
                refuse(folder + "/" + file + ": cannot be read");
            archive_entry *entry = archive_entry_new();
            archive_entry_set_pathname(entry, (name + "/" + file).c_str());
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0644);
            archive_entry_set_size(entry, (la_int64_t)bytes.size());
            bool written = archive_write_header(zip, entry) == ARCHIVE_OK &&
                           archive_write_data(zip, bytes.data(), bytes.size()) == (la_ssize_t)bytes.size();
            archive_entry_free(entry);
            if (!written)
                refuse("the zip cannot be made: " + archive_problem(zip));
        }
        if (archive_write_close(zip) != ARCHIVE_OK)
            refuse("the zip cannot be made: " + archive_problem(zip));
        archive_write_free(zip);
        zip = NULL;
        if (!replace_file(zip_path.c_str(), text))
            refuse(zip_path + ": cannot be written (" + strerror(errno) + ")");
    } catch (const refusal &refused) {
        if (zip)
            archive_write_free(zip);
        *why = refused.why;
        return false;
    }
    return true;
}

int pack_file_main(int argc, char **argv)
{
    std::string why, name;
    if (!strcmp(argv[1], "--export-pack")) {
        if (argc != 4) {
            printf("usage: tilerun --export-pack NAME FILE.zip\n");
            return 2;
        }
        if (!export_pack(argv[2], argv[3], &why)) {
            printf("%s: not exported: %s\n", printable_text(argv[2]).c_str(), printable_text(why).c_str());
            return 1;
        }
        printf("%s: exported to %s\n", argv[2], printable_text(argv[3]).c_str());
        return 0;
    }
    bool replace = argc == 4 && !strcmp(argv[3], "--replace");
    if (argc != 3 && !replace) {
        printf("usage: tilerun --add-pack FILE.zip [--replace]\n");
        return 2;
    }
    // The file is sized before it is read: one byte over the limit is enough to refuse it.
    std::vector<char> bytes;
    FILE *file = fopen(argv[2], "rb");
    if (!file) {
        printf("%s: cannot be read\n", printable_text(argv[2]).c_str());
        return 1;
    }
    bytes.resize(PACK_FILE_MAX + 1);
    bytes.resize(fread(bytes.data(), 1, bytes.size(), file));
    fclose(file);
    if (!install_pack(bytes.data(), bytes.size(), replace, &name, &why)) {
        // The reason may name an entry of the zip: a stranger's text.
        printf("%s: refused, nothing installed: %s\n", printable_text(argv[2]).c_str(), printable_text(why).c_str());
        return 1;
    }
    printf("%s: pack %s installed\n", printable_text(argv[2]).c_str(), name.c_str());
    return 0;
}
