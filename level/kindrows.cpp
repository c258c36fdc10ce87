// kindrows.cpp -- the kind of a pixel value, and the tile grid one row at a time as one-byte indices
#include "kindrows.h"
#include "level.h"
#include <cstring>
#include <vector>

void kind_values(Uint32 values[KIND_COUNT])
{
    const Uint32 in_order[KIND_COUNT] = {data.black, data.white, data.red,    data.blue,
                                         data.green, data.yellow, data.orange};
    memcpy(values, in_order, sizeof in_order);
}

int tile_kind_of(Uint32 value)
{
    Uint32 values[KIND_COUNT];
    kind_values(values);
    for (int kind = 0; kind < KIND_COUNT; kind++)
        if (value == values[kind])
            return kind;
    return -1;
}

namespace {

// The classes of the rows of a truecolour image. Runs of one value and a small memo keep
// tile_kind_of to about once per distinct value; every slot starts holding the value 0 and its
// class, so a slot never needs an "empty" mark. Decoding still costs several instructions a pixel,
// so each row's classes are kept with a copy of the bytes they came from, and a row is decoded
// again only when its bytes differ (a pickup taken, the map flipped, another level). All of it
// stands only for the kind values and image shape it was made with.
struct memo_slot {
    Uint32 value;
    Uint8 kind_class;
};
memo_slot memo[64];
std::vector<Uint8> decoded_bytes;   // each row's bytes as last decoded
std::vector<Uint8> decoded_classes; // and their classes, map_w a row
std::vector<bool> row_decoded;
Uint32 decoded_values[KIND_COUNT];
int decoded_bpp, decoded_w, decoded_h;

Uint8 class_of_value(Uint32 value)
{
    int kind = tile_kind_of(value);
    return (Uint8)(kind < 0 ? (int)NO_KIND : kind);
}

// A pixel's value as get_pixel reads it, with the byte count fixed for each loop that reads one.
template <int BPP> Uint32 pixel_value(const Uint8 *at);
template <> Uint32 pixel_value<2>(const Uint8 *at)
{
    Uint16 value;
    memcpy(&value, at, sizeof value);
    return SDL_SwapLE16(value);
}
template <> Uint32 pixel_value<3>(const Uint8 *at)
{
    return at[0] | at[1] << 8 | at[2] << 16;
}
template <> Uint32 pixel_value<4>(const Uint8 *at)
{
    Uint32 value;
    memcpy(&value, at, sizeof value);
    return SDL_SwapLE32(value);
}

template <int BPP> void decode_pixels(const Uint8 *at, int count, Uint8 *classes)
{
    Uint32 last = memo[0].value;
    Uint8 last_class = memo[0].kind_class;
    for (int c = 0; c < count; c++, at += BPP) {
        Uint32 value = pixel_value<BPP>(at);
        if (value != last) {
            memo_slot &slot = memo[(value * 0x9E3779B1u) >> 26];
            if (slot.value != value)
                slot = {value, class_of_value(value)};
            last = value;
            last_class = slot.kind_class;
        }
        classes[c] = last_class;
    }
}

const Uint8 *decode_row(int r)
{
    const Uint8 *at = (const Uint8 *)data.map->pixels + r * data.map->pitch;
    size_t bytes = (size_t)data.map_w * decoded_bpp;
    Uint8 *seen = &decoded_bytes[r * bytes], *classes = &decoded_classes[r * data.map_w];
    if (row_decoded[r] && memcmp(seen, at, bytes) == 0)
        return classes;
    switch (decoded_bpp) {
    case 2: decode_pixels<2>(at, data.map_w, classes); break;
    case 3: decode_pixels<3>(at, data.map_w, classes); break;
    default: decode_pixels<4>(at, data.map_w, classes); break;
    }
    memcpy(seen, at, bytes);
    row_decoded[r] = true;
    return classes;
}

// Keeps the decoded rows if they were made with these kind values and this image shape.
void start_decoding()
{
    Uint32 values[KIND_COUNT];
    kind_values(values);
    int bpp = data.map->format->BytesPerPixel;
    if (memcmp(values, decoded_values, sizeof values) == 0 && bpp == decoded_bpp && data.map_w == decoded_w &&
        data.map_h == decoded_h)
        return;
    memcpy(decoded_values, values, sizeof values);
    decoded_bpp = bpp, decoded_w = data.map_w, decoded_h = data.map_h;
    decoded_bytes.resize((size_t)data.map_w * data.map_h * bpp);
    decoded_classes.resize((size_t)data.map_w * data.map_h);
    row_decoded.assign(data.map_h, false);
    memo_slot zero = {0, class_of_value(0)};
    for (memo_slot &slot : memo)
        slot = zero;
}

bool paletted()
{
    return data.map->format->BytesPerPixel == 1;
}

} // namespace

void classify_indices(Uint8 class_of_index[256])
{
    memset(class_of_index, NO_KIND, 256);
    if (paletted()) {
        Uint32 values[KIND_COUNT];
        kind_values(values);
        for (int kind = KIND_COUNT - 1; kind >= 0; kind--) // the first kind is written last and wins
            if (values[kind] < 256)
                class_of_index[values[kind]] = (Uint8)kind;
    } else {
        for (int kind = 0; kind < KIND_COUNT; kind++)
            class_of_index[kind] = (Uint8)kind;
        start_decoding();
    }
}

const Uint8 *row_indices(int r)
{
    return paletted() ? (const Uint8 *)data.map->pixels + r * data.map->pitch : decode_row(r);
}

int count_pickups()
{
    Uint8 class_of_index[256];
    classify_indices(class_of_index);
    int pickups = 0;
    for (int r = 0; r < data.map_h; r++) {
        const Uint8 *indices = row_indices(r);
        for (int c = 0; c < data.map_w; c++)
            pickups += class_of_index[indices[c]] == KIND_PICKUP;
    }
    return pickups;
}
