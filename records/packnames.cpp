// packnames.cpp -- the names and titles of the player's packs: what a new name may be, and renaming a pack's title
#include "records.h"
#include "pack.h"
#include "savefile.h"
#include <cctype>
#include <sys/stat.h>

// Titles are compared without regard to case, and that one comparison decides both which names are
// refused and which titles get a suffix. A refusal is the sentence to show, with an empty string
// meaning the name is free. rename_pack checks no clash itself, so its caller asks
// pack_title_refusal first.
static bool same_title(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++)
        if (tolower((unsigned char)a[i]) != tolower((unsigned char)b[i]))
            return false;
    return true;
}

std::string pack_title_refusal(const std::string &title, const std::string &except)
{
    for (const std::string &name : installed_packs()) {
        pack_info info;
        std::string why;
        // A pack whose pack.txt cannot be read is passed over, so it blocks no title.
        if (name != except && read_pack_info(name, &info, &why) && same_title(info.title, title))
            return "The pack " + name + " is called " + info.title + " already";
    }
    return "";
}

std::string new_pack_refusal(const std::string &name)
{
    if (!valid_pack_name(name))
        return "A pack's name is letters, digits, - and _, a letter or digit first";
    // lstat looks at a link itself, so even a dangling link keeps its name taken.
    struct stat info;
    // A name whose records are still kept would hand them to a pack they do not belong to.
    if (lstat(("data/packs/" + name).c_str(), &info) == 0 || lstat(("data/user/packs/" + name).c_str(), &info) == 0)
        return "The name " + name + " is taken";
    // The name becomes the new pack's title too; the empty exception leaves no installed pack out.
    return pack_title_refusal(name, "");
}

std::string pack_info_text(const pack_info &info)
{
    return "title " + info.title + "\nauthor " + info.author + "\nabout " + info.about + "\n";
}

bool rename_pack(const std::string &name, const std::string &title, std::string *why)
{
    pack_info info;
    if (!read_pack_info(name, &info, why))
        return false;
    info.title = title;
    if (!replace_file(("data/packs/" + name + "/pack.txt").c_str(), pack_info_text(info))) {
        *why = "data/packs/" + name + "/pack.txt cannot be written";
        return false;
    }
    return true;
}

void tell_titles_apart(std::vector<std::string> &titles, const std::vector<std::string> &names)
{
    // Suffixes go into a copy: written in place, the first of two equal titles would stop matching
    // and the second would stay bare.
    std::vector<std::string> shown = titles;
    for (size_t i = 0; i < titles.size(); i++)
        for (size_t j = 0; j < titles.size(); j++)
            if (i != j && !names[i].empty() && same_title(titles[i], titles[j]))
                shown[i] = titles[i] + " (" + names[i] + ")";
    titles = shown;
}
