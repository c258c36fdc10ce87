// image_inflate_test.cpp -- level images whose data inflates past their rows: refused at load and at
// install, having cost no more than their rows
#include "support.h"
#include "imagefile.h"
#include "level.h"
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <zlib.h>
#ifdef TILERUN_PACK_FILES
#include <archive.h>
#include <archive_entry.h>
#endif

namespace {

size_t inflated; // bytes zlib has inflated in this process, the game's own check and libpng's alike

} // namespace

// zlib's inflate as the game and libpng call it, counting what it gives out.
extern "C" int inflate(z_streamp stream, int flush)
{
    static auto real = (int (*)(z_streamp, int))dlsym(RTLD_NEXT, "inflate");
    uInt room = stream->avail_out;
    int status = real(stream, flush);
    inflated += room - stream->avail_out;
    return status;
}

namespace {

// The 3x3 level.
const std::vector<std::string> ROWS = {".#.", "#o#", ".#."};

void put_chunk(std::string &png, const char *type, const std::string &data)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        png += (char)(data.size() >> shift);
    std::string body = type + data;
    png += body;
    uLong crc = crc32(0, (const Bytef *)body.data(), (uInt)body.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        png += (char)(crc >> shift);
}

// The filtered rows as a PNG stores them: each row with its filter byte 0, or with Adam7 interlacing
// the rows of each of the seven passes in turn.
std::string filtered_rows(SDL_Surface *image, bool interlaced)
{
    static const int adam7[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                    {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    static const int plain[1][4] = {{0, 0, 1, 1}};
    std::string rows;
    for (const auto &pass : interlaced ? std::vector<const int *>(adam7, adam7 + 7) : std::vector<const int *>{plain[0]}) {
        if (pass[0] >= image->w)
            continue;
        for (int y = pass[1]; y < image->h; y += pass[3]) {
            rows += '\0';
            for (int x = pass[0]; x < image->w; x += pass[2])
                rows += (char)get_pixel(image, x, y);
        }
    }
    return rows;
}

// The zlib stream of rows followed by `extra` zero bytes, made in the time of its compressed size:
// whole mebibytes of zeros are one block compressed once and repeated, each block starting afresh
// after a full flush, and the checksum is combined from the pieces.
std::string zlib_stream(const std::string &rows, size_t extra)
{
    z_stream stream{};
    deflateInit(&stream, 9);
    std::string out;
    auto deflate_piece = [&](const std::string &in, int flush) {
        std::string piece;
        stream.next_in = (Bytef *)in.data();
        stream.avail_in = (uInt)in.size();
        do {
            unsigned char buffer[1 << 16];
            stream.next_out = buffer;
            stream.avail_out = sizeof buffer;
            deflate(&stream, flush);
            piece.append((const char *)buffer, sizeof buffer - stream.avail_out);
        } while (stream.avail_out == 0 || stream.avail_in > 0);
        return piece;
    };
    out += deflate_piece(rows, Z_FULL_FLUSH);
    uLong adler = adler32(adler32(0, NULL, 0), (const Bytef *)rows.data(), (uInt)rows.size());
    const std::string mebibyte(1 << 20, '\0');
    const uLong mebibyte_adler = adler32(adler32(0, NULL, 0), (const Bytef *)mebibyte.data(), (uInt)mebibyte.size());
    std::string block;
    for (; extra >= mebibyte.size(); extra -= mebibyte.size()) {
        if (block.empty())
            block = deflate_piece(mebibyte, Z_FULL_FLUSH);
        out += block;
        adler = adler32_combine(adler, mebibyte_adler, (z_off_t)mebibyte.size());
    }
    std::string rest(extra, '\0');
    out += deflate_piece(rest, Z_FINISH);
    deflateEnd(&stream);
    adler = adler32(adler, (const Bytef *)rest.data(), (uInt)rest.size());
    for (int i = 0; i < 4; i++)
        out[out.size() - 4 + i] = (char)(adler >> (24 - 8 * i));
    return out;
}

// The 3x3 level as an 8-bit palette PNG, its image data followed by `extra` zero bytes in one zlib
// stream, and by `after` bytes that are no part of the stream.
std::string level_png(bool interlaced, size_t extra, const std::string &after = "")
{
    SDL_Surface *image = grid_surface(ROWS, 8);
    std::string header;
    for (Uint32 field : {(Uint32)image->w, (Uint32)image->h})
        for (int shift = 24; shift >= 0; shift -= 8)
            header += (char)(field >> shift);
    header += {8, 3, 0, 0, (char)interlaced};
    std::string palette;
    for (int i = 0; i < image->format->palette->ncolors; i++) {
        const SDL_Color &c = image->format->palette->colors[i];
        palette += {(char)c.r, (char)c.g, (char)c.b};
    }
    std::string png = "\x89PNG\r\n\x1a\n";
    put_chunk(png, "IHDR", header);
    put_chunk(png, "PLTE", palette);
    put_chunk(png, "IDAT", zlib_stream(filtered_rows(image, interlaced), extra) + after);
    put_chunk(png, "IEND", "");
    SDL_FreeSurface(image);
    return png;
}

// What the 3x3 level's rows inflate to: 3 rows of a filter byte and 3 pixels, or the Adam7 passes'
// 6 rows holding 9 pixels.
const size_t NEED = 12, NEED_INTERLACED = 15;
// How far past its rows the game may inflate a file before it refuses it: a buffer, not the file.
const size_t MARGIN = 64 << 10;
const char REFUSAL[] = "data/levels/a.png: its image data inflates to more than its 3x3 pixels need\n";

struct inflate_case {
    const char *name;
    bool interlaced;
    size_t extra;
    std::string after;
    bool loads;
};

std::ostream &operator<<(std::ostream &out, const inflate_case &c)
{
    return out << c.name;
}

const inflate_case inflate_cases[] = {
    {"rows_only", false, 0, "", true},
    {"interlaced_rows_only", true, 0, "", true},
    // Bytes after the stream's end are never inflated; libpng only warns of them.
    {"bytes_after_the_stream", false, 0, std::string(100, '\x55'), true},
    {"one_byte_past_the_rows", false, 1, "", false},
    {"one_byte_past_the_passes", true, 1, "", false},
    // As a stranger's pack held it: a megabyte file whose 9 pixels come with a gigabyte.
    {"a_gigabyte_past_the_rows", false, size_t(1) << 30, "", false},
};

class Inflate : public testing::TestWithParam<inflate_case> {
protected:
    fs::path game, old_dir;
    void SetUp() override
    {
        use_threadsafe_death_tests();
        game = scratch_game();
        old_dir = fs::current_path();
        fs::current_path(game);
        write_list(game, {"a"});
    }
    void TearDown() override { fs::current_path(old_dir); }
};

TEST_P(Inflate, LoadCostsNoMoreThanTheRows)
{
    const inflate_case &c = GetParam();
    write_text("data/levels/a.png", level_png(c.interlaced, c.extra, c.after));
    size_t need = c.interlaced ? NEED_INTERLACED : NEED;
    inflated = 0;
    testing::internal::CaptureStdout();
    SDL_Surface *image = load_level_image("data/levels/a.png");
    std::string out = testing::internal::GetCapturedStdout();
    if (c.loads) {
        ASSERT_NE(image, nullptr) << out;
        EXPECT_EQ(out, "");
        SDL_Surface *drawn = grid_surface(ROWS, 8);
        for (int y = 0; y < 3; y++)
            for (int x = 0; x < 3; x++)
                EXPECT_EQ(get_pixel(image, x, y), get_pixel(drawn, x, y)) << x << ", " << y;
        SDL_FreeSurface(drawn);
        // Measured once by the game, decoded once by libpng.
        EXPECT_GE(inflated, need);
        EXPECT_LE(inflated, 2 * need);
        SDL_FreeSurface(image);
    } else {
        EXPECT_EQ(image, nullptr);
        EXPECT_EQ(out, REFUSAL);
        EXPECT_GT(inflated, need);
        EXPECT_LE(inflated, need + MARGIN) << "inflated further than the rows need";
    }
}

INSTANTIATE_TEST_SUITE_P(Images, Inflate, testing::ValuesIn(inflate_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// Play says why, then falls back to the BMP as for any image it cannot load.
TEST(InflateLevel, PlaySaysWhyAndEnds)
{
    fs::path game = scratch_game();
    write_list(game, {"a"});
    write_text(game / "data/levels/a.png", level_png(false, 1000));
    run_result run = run_game(game, "1 quit\n", {"1"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.ends_with(std::string(REFUSAL) + "data/levels/a.png does not exist, trying BMP\n"
                                                          "data/levels/a.bmp does not exist, unable to load level\n"))
        << run.out;
}

#ifdef TILERUN_PACK_FILES
// A zip holding one pack whose level image is stored, not deflated: the archive's own ratio limit
// never sees what the image inflates to.
fs::path stored_pack(const std::string &image)
{
    fs::path path = scratch_dir() / "pack.zip";
    archive *zip = archive_write_new();
    archive_write_set_format_zip(zip);
    archive_write_zip_set_compression_store(zip);
    EXPECT_EQ(archive_write_open_filename(zip, path.c_str()), ARCHIVE_OK);
    for (const auto &[name, bytes] : std::vector<std::pair<std::string, std::string>>{
             {"p/level-list", "a\n"}, {"p/a.png", image}, {"p/pack.txt", "title Stored\n"}}) {
        archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, name.c_str());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, (la_int64_t)bytes.size());
        EXPECT_EQ(archive_write_header(zip, entry), ARCHIVE_OK) << name;
        archive_write_data(zip, bytes.data(), bytes.size());
        archive_entry_free(entry);
    }
    archive_write_close(zip);
    archive_write_free(zip);
    return path;
}

// The stranger's pack is refused with the reason, and nothing of it is installed; the same pack with
// the image's own rows only installs.
TEST(InflateLevel, PackIsRefusedAtInstall)
{
    fs::path game = scratch_game();
    // Half a gigabyte in half a megabyte: the pack's files may be 1 MB each.
    std::string hostile = level_png(false, size_t(1) << 29);
    run_result added = run_game(game, "", {"--add-pack", stored_pack(hostile).string()});
    EXPECT_EQ(added.status, 1) << added.out;
    EXPECT_NE(added.out.find("its image data inflates to more than its 3x3 pixels need"), std::string::npos)
        << added.out;
    EXPECT_NE(added.out.find("a.png is a level image the game refuses"), std::string::npos) << added.out;
    EXPECT_FALSE(fs::exists(game / "data/packs/p"));

    run_result plain = run_game(game, "", {"--add-pack", stored_pack(level_png(false, 0)).string()});
    EXPECT_EQ(plain.status, 0) << plain.out;
    EXPECT_TRUE(fs::exists(game / "data/packs/p/a.png"));
}
#endif

} // namespace
