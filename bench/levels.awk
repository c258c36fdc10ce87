# levels.awk -- writes one benchmark level as a text grid for levelc: awk -v kind=K -f levels.awk
#
# Every level keeps the player alive and powered while the benchmark holds right: a floor under
# the start row, shields along the row the player runs through (each one lasts 50 frames), and a
# pickup out of reach so the level never ends. Kinds:
#   typical    20x15, 16-pixel tiles, a few platforms with pickups, hazards in the floor
#   medium     40x30, 8-pixel tiles, the same on a finer grid
#   checker    320x240, 1-pixel tiles, every tile differs from its neighbours, all seven kinds
#   empty      320x240, 1-pixel tiles, mostly empty with a few platforms and pickups
BEGIN {
    symbols = ".#xo~SB" # the kinds in draw_map's order
    if (kind == "typical") { w = 20; h = 15 }
    else if (kind == "medium") { w = 40; h = 30 }
    else if (kind == "checker" || kind == "empty") { w = 320; h = 240 }
    else { print "levels.awk: unknown kind " kind > "/dev/stderr"; exit 1 }

    tile_w = int(320 / w); tile_h = int(240 / h)
    # The player starts at screen pixel (1, 120) and lands on the first wall below it.
    run_row = int((120 + int(tile_h / 4)) / tile_h) + (tile_h > 1 ? 1 : 0)
    floor_row = run_row + 1
    # At 4 pixels a frame, a shield every 120 pixels keeps the power on until frame 110; on
    # 1-pixel tiles the player touches only columns 1, 5, 9, ... and the one right of each.
    shield_every = int(120 / tile_w)

    print "; name: benchmark " kind " -- hold right; shields keep the power on"
    for (r = 0; r < h; r++) {
        line = ""
        for (c = 0; c < w; c++)
            line = line tile(c, r)
        print line
    }
}

function tile(c, r) {
    if (r == run_row)
        return (c % shield_every == 1) ? "S" : "."
    if (tile_h > 1 && r == h - 1 && c > w / 2 && c < w / 2 + 3)
        return "x" # a pit of hazards under the floor, drawn but out of reach
    if (r >= floor_row && r <= floor_row + (tile_h > 1 ? h : 1))
        return "#"
    if (r == run_row - 1 || (tile_h == 1 && r >= run_row - 3 && r <= floor_row + 3))
        return "." # headroom: no flip or hazard within the player's reach
    if (kind == "checker")
        return substr(symbols, (c + 3 * r) % 7 + 1, 1)
    if (r == 0 && c == w - 1)
        return "o" # out of reach: the level never ends
    if (kind == "empty")
        return (r % 40 == 20 && c % 64 < 24) ? "#" : (r % 40 == 19 && c % 64 == 12) ? "o" : "."
    # typical and medium: platforms with pickups above the player's row
    if (r == int(h / 3) && c % int(w / 4) < int(w / 8)) return "#"
    if (r == int(h / 3) - 1 && c % int(w / 4) == 1) return "o"
    return "."
}
