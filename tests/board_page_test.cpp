// board_page_test.cpp -- the board's site: hostile names shown as text on every page, level pictures in
// the game's colours, the built-in levels in the order of their list, and level pages of their own
#include "board_support.h"
#include "kinds.h"
#include "level.h"
#include "pngfile.h"
#include <gtest/gtest.h>
#include <regex>

namespace {

struct hostile {
    std::string raw, shown; // as sent, and as the page's HTML must hold it
};
const hostile HOSTILE[] = {
    {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
    {"x\" onerror=\"alert(1)", "x&quot; onerror=&quot;alert(1)"},
    {"it's <b>&amp;", "it&#39;s &lt;b&gt;&amp;amp;"},
    {"bell\a and \x1b[31mred\x7f", "bell&#xfffd; and &#xfffd;[31mred&#xfffd;"},
    {std::string(300, 'W') + "<i>", std::string(300, 'W') + "&lt;i&gt;"},
};

std::string key_of(int i)
{
    char key[17];
    snprintf(key, sizeof key, "%016x", i);
    return key;
}

// Each hostile text is a level's name, its sender's name and the name of the player with a run on it, and
// the title and author of a pack of that level, its level's name in the pack and its publisher.
void fill_hostile(const std::string &db)
{
    std::vector<std::string> statements;
    for (size_t i = 0; i < std::size(HOSTILE); i++) {
        std::string text = HOSTILE[i].raw, quoted;
        for (char c : text)
            quoted += c == '\'' ? std::string("''") : std::string(1, c);
        std::string key = key_of((int)i + 1), n = std::to_string(i);
        statements.push_back("INSERT INTO players (name, token_hash, added) VALUES ('" + quoted + "', 'h', 0)");
        statements.push_back("INSERT INTO levels (key, name, sender, width, height, image, added, keyed) VALUES ('" +
                             key + "', '" + quoted + "', '" + quoted + "', 20, 15, '" + key + "', 0, 1)");
        statements.push_back("INSERT INTO images (sum, level, format, bytes, size, sender, address, added) VALUES ('" +
                             key + "', '" + key + "', 'png', '', 0, 'x', '', 0)");
        statements.push_back("INSERT INTO runs (level, player, time, run, digest, added) VALUES ('" + key + "', '" +
                             quoted + "', 1500, 'r', 'd" + n + "', 0)");
        statements.push_back("INSERT INTO packs (name, title, author, player, levels, zip, added) VALUES ('p" + n +
                             "', '" + quoted + "', '" + quoted + "', '" + quoted + "', 1, '', " + n + ")");
        statements.push_back("INSERT INTO pack_levels (pack, position, name, level, author_time) VALUES ('p" + n +
                             "', 0, '" + quoted + "', '" + key + "', 1000)");
    }
    sql(db, statements);
}

// Names, senders and players are the senders' words: on the front page and on each level's page they show
// as text, in the text and in every attribute, and never as markup or a control character.
TEST(BoardPages, EveryNameShowsAsTextOnEveryPage)
{
    std::string db = fresh_database();
    board b = start_board(db);
    ASSERT_GT(b.port, 0);
    fill_hostile(db);
    std::vector<std::string> paths = {"/", "/packs"};
    for (size_t i = 0; i < std::size(HOSTILE); i++) {
        paths.push_back("/level/" + key_of((int)i + 1));
        paths.push_back("/pack/p" + std::to_string(i));
    }
    for (const std::string &path : paths) {
        SCOPED_TRACE(path);
        int status;
        std::string page = get(b.port, path, &status);
        ASSERT_EQ(status, 200) << page;
        EXPECT_EQ(page.find("<script"), std::string::npos);
        EXPECT_EQ(page.find("<i>"), std::string::npos);
        EXPECT_EQ(page.find("\" onerror"), std::string::npos);
        for (char c : page)
            ASSERT_TRUE(((unsigned char)c >= 0x20 && c != 0x7f) || c == '\n') << "control character " << (int)c;
        for (size_t i = 0; i < std::size(HOSTILE); i++) {
            const std::string &shown = HOSTILE[i].shown, key = key_of((int)i + 1), pack = "p" + std::to_string(i);
            std::vector<std::string> texts; // what the page shows of the level, its runs and its pack
            if (path == "/" || path == "/packs")
                texts.push_back("<a href=\"/pack/" + pack + "\">" + shown + "</a></td><td>" + shown + "</td>");
            if (path == "/")
                texts.push_back("<h3><a href=\"/level/" + key + "\">" + shown + "</a></h3><p class=\"by\">sent by " +
                                shown + "</p><p>Record <span class=\"time\">00:01.500</span> by <span class=\"player\">" +
                                shown + "</span>");
            if (path == "/level/" + key)
                texts = {"<h1>" + shown + "</h1>\n<p class=\"by\">sent by " + shown + ", 20 by 15 tiles</p>",
                         "class=\"player\">" + shown + "</td>"};
            if (path == "/pack/" + pack)
                texts = {"<h1>" + shown + "</h1>\n<p class=\"by\">by " + shown + ", published by <span class=\"player\">" +
                             shown + "</span>",
                         "<h3><a href=\"/level/" + key + "\">" + shown + "</a></h3><p class=\"by\">author time"};
            if (path != "/packs" && !texts.empty())
                texts.push_back("alt=\"map of " + shown + ", 20 by 15 tiles\"");
            for (const std::string &text : texts)
                EXPECT_NE(page.find(text), std::string::npos) << text;
        }
    }
    EXPECT_EQ(stop_board(b), 0);
}

// A level's picture: one pixel a tile, each in the colour the game fills that kind of tile with (not the
// image's key colour), for a level a player sent and for a built-in level nobody has sent a run of yet;
// the built-in levels listed as their list orders them.
TEST(BoardPages, PicturesHoldTheGamesColourOfEachTileAndBuiltInLevelsKeepTheirOrder)
{
    grid sent = walk_to(6), builtin = walk_to(10);
    sent[0].replace(12, 4, "x~SB");
    builtin[2].replace(3, 3, "x#o");
    fs::path game = scratch_game();
    write_level(game, "walk", builtin);
    write_level(game, "a-walk", walk_to(14));
    write_list(game, {"walk", "a-walk"}); // the list's order, not the names'

    board b = start_board(fresh_database(), {"--levels", (game / "data/levels").string()});
    ASSERT_GT(b.port, 0);
    played p = play(sent, "2 press 6\n200 quit\n");
    ASSERT_EQ(submit(b.port, {"alice", ALICE, p.run, p.image, ""}).status, 201);
    std::string front = get(b.port, "/");
    std::smatch builtin_link;
    ASSERT_TRUE(std::regex_search(front, builtin_link, std::regex("<h3><a href=\"/level/([0-9a-f]{16})\">walk</a>")));
    EXPECT_LT(front.find(">walk</a>"), front.find(">a-walk</a>")) << "the built-in levels in the order of their list";
    std::string sent_key = json::parse(get(b.port, "/api/levels"))["levels"][0]["level"];
    struct {
        std::string key;
        grid tiles;
    } const pictures[] = {{sent_key, sent}, {builtin_link[1], builtin}};
    for (const auto &picture : pictures) {
        SCOPED_TRACE(picture.key);
        int status;
        std::string png = get(b.port, "/levels/" + picture.key + "/tiles.png", &status);
        ASSERT_EQ(status, 200);
        EXPECT_EQ(get(b.port, "/levels/" + picture.key + "/tiles.png"), png) << "the same picture again";
        SDL_Surface *image = decode_png((const unsigned char *)png.data(), png.size(), 320, 240, "picture");
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(image->w, 20);
        ASSERT_EQ(image->h, 15);
        for (int y = 0; y < 15; y++)
            for (int x = 0; x < 20; x++) {
                const tile_kind *kind = NULL;
                for (const tile_kind &k : kinds)
                    if (k.symbol == picture.tiles[y][x])
                        kind = &k;
                Uint8 r, g, bl;
                SDL_GetRGB(get_pixel(image, x, y), image->format, &r, &g, &bl);
                EXPECT_EQ(std::vector<int>({r, g, bl}), std::vector<int>({kind->fr, kind->fg, kind->fb}))
                    << "tile " << x << ", " << y << ": " << kind->name;
            }
        SDL_FreeSurface(image);
    }
    int status;
    get(b.port, "/levels/" + key_of(77) + "/tiles.png", &status);
    EXPECT_EQ(status, 404) << "no such level";
    get(b.port, "/level/" + key_of(77), &status);
    EXPECT_EQ(status, 404) << "no such level";
    EXPECT_EQ(stop_board(b), 0);
}

} // namespace
