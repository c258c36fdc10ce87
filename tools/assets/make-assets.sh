#!/usr/bin/env bash
# make-assets.sh -- regenerates the intro logo, the intro jingle, the background music and the sound effects, deterministically
set -euo pipefail

out=${1:-"$(cd "$(dirname "$0")/../.." && pwd)/data"}

if ! command -v sox >/dev/null || ! command -v soxi >/dev/null \
    || ! command -v oggenc >/dev/null || ! command -v convert >/dev/null; then
    sudo=; [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get install -y sox vorbis-tools imagemagick
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out/images" "$out/music" "$out/sounds"

# ---------------------------------------------------------------- intro logo
# The card is drawn without anti-aliasing so that every magenta pixel is exactly
# (255,0,255), the colour key, and no pinkish fringe survives the 16-bit screen.
WALL='#ffffff' PICKUP='#7d7dff' HAZARD='#ff0000' FLIP='#00ff00' SHIELD='#ffff00' BOOST='#ff9664'

# tile X Y SIZE COLOUR: a bevelled square, lit from the top left.
tile() {
    local x=$1 y=$2 c=$4 e=$(($1 + $3 - 1)) f=$(($2 + $3 - 1))
    echo "fill $c rectangle $x,$y $e,$f"
    echo "fill #ffffff80 rectangle $x,$y $e,$((y + 1)) rectangle $x,$y $((x + 1)),$f"
    echo "fill #00000060 rectangle $x,$((f - 1)) $e,$f rectangle $((e - 1)),$y $e,$f"
}

# player X Y: the red and yellow checkerboard square, 16 pixels, 4-pixel checks.
player() {
    local i j c
    for ((j = 0; j < 4; j++)); do
        for ((i = 0; i < 4; i++)); do
            c=$HAZARD; (((i + j) % 2)) && c=$SHIELD
            echo "fill $c rectangle $(($1 + 4 * i)),$(($2 + 4 * j)) $(($1 + 4 * i + 3)),$(($2 + 4 * j + 3))"
        done
    done
    echo "fill none stroke #000000 rectangle $1,$2 $(($1 + 15)),$(($2 + 15)) stroke none"
}

# Lower-case letters on a 7-row grid, one string per row.
declare -A glyph=(
    [t]='.#... .#... ####. .#... .#... .#..# ..##.'
    [i]='.#. ... ##. .#. .#. .#. ###'
    [l]='##. .#. .#. .#. .#. .#. ###'
    [e]='..... ..... .###. #...# ##### #.... .####'
    [r]='..... ..... #.##. ##..# #.... #.... #....'
    [u]='..... ..... #...# #...# #...# #..## .##.#'
    [n]='..... ..... #.##. ##..# #...# #...# #...#'
)
title=tilerun
title_colours=("$WALL" "$PICKUP" "$HAZARD" "$FLIP" "$SHIELD" "$BOOST" "$WALL")
cell=8 # pitch of the squares that make up a letter

title_width() {
    local w=0 k rows
    for ((k = 0; k < ${#title}; k++)); do
        read -ra rows <<<"${glyph[${title:k:1}]}"
        w=$((w + ${#rows[0]} + 1))
    done
    echo $(((w - 1) * cell))
}

# title X Y SHADOW: every letter of the title as bevelled squares, or as one
# dark shadow colour when SHADOW is set.
draw_title() {
    local x=$1 y=$2 shadow=${3:-} k rows r c colour
    for ((k = 0; k < ${#title}; k++)); do
        read -ra rows <<<"${glyph[${title:k:1}]}"
        colour=${shadow:-${title_colours[k]}}
        for ((r = 0; r < 7; r++)); do
            for ((c = 0; c < ${#rows[r]}; c++)); do
                [ "${rows[r]:c:1}" = '#' ] || continue
                if [ -n "$shadow" ]; then
                    echo "fill $shadow rectangle $((x + c * cell)),$((y + r * cell)) $((x + c * cell + cell - 1)),$((y + r * cell + cell - 1))"
                else
                    tile $((x + c * cell)) $((y + r * cell)) $cell "$colour"
                fi
            done
        done
        x=$((x + (${#rows[0]} + 1) * cell))
    done
}

make_logo() {
    local mvg=$work/logo.mvg tx ty=40 c x y
    tx=$(((320 - $(title_width)) / 2))
    {
        echo "viewbox 0 0 320 240"
        # faint grid: the playfield of 16-pixel tiles the title stands on
        echo "fill #ffffff12"
        for ((x = 16; x < 320; x += 16)); do echo "rectangle $x,0 $x,239"; done
        for ((y = 16; y < 240; y += 16)); do echo "rectangle 0,$y 319,$y"; done
        draw_title $((tx + 3)) $((ty + 4)) '#05060f'
        draw_title $tx $ty
        # underline of pickups beneath the title
        for ((c = 0; c < 9; c++)); do tile $((88 + c * 16)) $((ty + 7 * cell + 14)) 12 "$PICKUP"; done
        # a little level: floor with a hazard pit, a floating ledge and the power-ups
        for c in 1 2 3 4 5 6 7 10 11 12 13 14 15 16 17 18; do tile $((c * 16)) 208 16 "$WALL"; done
        tile 128 208 16 "$HAZARD"; tile 144 208 16 "$HAZARD"
        for c in 11 12 13; do tile $((c * 16)) 160 16 "$WALL"; done
        tile 192 144 16 "$SHIELD"
        tile 240 192 16 "$FLIP"
        tile 272 192 16 "$BOOST"
        tile 48 192 16 "$PICKUP"; tile 80 176 16 "$PICKUP"; tile 160 144 16 "$PICKUP"
        # the player mid-jump over the pit, after the dotted arc of its centre
        for ((x = 92; x < 132; x += 8)); do
            y=$((156 + 44 * (x - 136) * (x - 136) / 1936))
            echo "fill #ffffffa0 rectangle $x,$y $((x + 1)),$((y + 1))"
        done
        player 128 148
    } >"$mvg"
    # Outside the rounded card the logo is the colour key, so the screen behind
    # it shows through; the mask is white there.
    convert -size 320x240 gradient:'#1c2458-#070914' +antialias -draw "$(<"$mvg")" \
        -size 320x240 xc:'#ff00ff' \
        \( xc:white -fill black -draw "roundrectangle 4,4 315,235 14,14" \) -composite \
        -strip -define png:exclude-chunks=date,time PNG24:"$out/images/rederezevo.png"
}

# ---------------------------------------------------------------- sound
# Notes are made at 44100 Hz (sox plucks nothing slower) and halved at the end,
# so a length in samples here is exactly twice the length in the files.
RATE=44100
# snd CHANNELS FILE EFFECTS...: synthesise from silence, one tone per channel
snd() { local ch=$1; shift; sox -R -r $RATE -c "$ch" -n -b 16 -e signed "$@"; }

# note FILE INSTRUMENT PITCH SAMPLES: one note, exactly SAMPLES long, PITCH as
# sox takes it (%n: n semitones from A4). Identical notes are made once.
note() {
    local f=$1 inst=$2 p=$3 n=$4
    [ -e "$f" ] && return
    case $inst in
    lead) snd 2 "$f" synth ${n}s square "$p" sine "$p" remix - gain -9 \
        lowpass 2600 fade h 220s ${n}s $((n * 2 / 5))s gain -4 ;;
    bell) snd 1 "$f" synth ${n}s pluck "$p" gain -3 fade 0 ${n}s $((n / 4))s ;;
    bass) snd 2 "$f" synth ${n}s triangle "$p" square "$p" remix 1v0.6,2v0.2 \
        lowpass 900 fade h 150s ${n}s $((n / 3))s ;;
    rest) snd 1 "$f" trim 0 ${n}s ;;
    esac
}

# chord FILE ROOT QUALITY SAMPLES: a plucked triad (QUALITY 4 major, 3 minor).
chord() {
    local f=$1 r=$2 q=$3 n=$4
    [ -e "$f" ] && return
    snd 3 "$f" synth ${n}s pluck %$r pluck %$((r + q)) pluck %$((r + 7)) remix - gain -3 fade 0 ${n}s $((n / 3))s
}

# Drum hits: a short sound padded with silence to SAMPLES.
drum() {
    local f=$1 kind=$2 n=$3
    [ -e "$f" ] && return
    case $kind in
    k) snd 1 "$f" synth 5000s sine 150:45 gain -3 fade 0 5000s 4000s pad 0 $((n - 5000))s ;;
    s) snd 2 "$f" synth 4400s whitenoise sine 190 \
        remix 1v0.7,2v0.5 bandpass 1800 0.8q fade 0 4400s 4000s pad 0 $((n - 4400))s ;;
    h) snd 1 "$f" synth 1500s whitenoise gain -6 highpass 7000 fade 0 1500s 1400s pad 0 $((n - 1500))s ;;
    -) note "$f" rest 0 "$n" ;;
    esac
}

# semis NAME: a note name such as C5, F#3 or Bb4 as semitones from A4.
semis() {
    local name=$1 base acc=0 oct
    case ${name:0:1} in C) base=-9 ;; D) base=-7 ;; E) base=-5 ;; F) base=-4 ;; G) base=-2 ;; A) base=0 ;; B) base=2 ;; esac
    case $name in ?#*) acc=1 ;; ?b*) acc=-1 ;; esac
    oct=${name: -1}
    echo $((base + acc + 12 * (oct - 4)))
}

# sequence OUT INSTRUMENT EIGHTH "PITCH:EIGHTHS ...": a line of notes, each
# PITCH a note name, %n semitones from A4, or R for a rest.
sequence() {
    local outf=$1 inst=$2 e=$3 files=() tok p len f
    for tok in $4; do
        p=${tok%%:*} len=$((${tok##*:} * e))
        case $p in
        R) f=$work/rest-$len.wav; note "$f" rest 0 "$len" ;;
        *) [ "${p:0:1}" = % ] || p=%$(semis "$p")
           f=$work/$inst$p-$len.wav; note "$f" "$inst" "$p" "$len" ;;
        esac
        files+=("$f")
    done
    sox "${files[@]}" "$outf"
}

# ---------------------------------------------------------------- intro jingle
make_jingle() {
    local len=$((RATE * 3 / 2)) step=$((RATE / 10)) parts=() n left
    # a rising plucked C major arpeggio that rings on into a soft held chord
    for n in C5 E5 G5 C6; do
        left=$((len - ${#parts[@]} * step))
        snd 1 "$work/j-$n.wav" synth ${left}s pluck "%$(semis "$n")" gain -4 \
            fade 0 ${left}s $((len / 2))s pad $((${#parts[@]} * step))s 0
        parts+=("$work/j-$n.wav")
    done
    snd 3 "$work/j-pad.wav" synth $((len - 4 * step))s \
        sine "%$(semis C4)" sine "%$(semis E4)" sine "%$(semis G4)" remix - \
        fade h $((step * 2))s $((len - 4 * step))s $((len / 2))s pad $((4 * step))s 0 gain -10
    sox -R -m "${parts[@]}" "$work/j-pad.wav" "$work/j-dry.wav" gain -n -3
    sox -R "$work/j-dry.wav" -b 16 -e signed "$out/music/vesmo.wav" \
        remix 1 1 reverb 40 50 60 100 12 -4 trim 0 ${len}s fade 0 ${len}s $((RATE / 4))s \
        gain -n -1 rate -v 22050
}

# ---------------------------------------------------------------- background music
# 16 bars of 4/4 at about 126 beats a minute, C major. Bar 16 sits on G, so the
# loop falls back onto the C of bar 1.
BARS=16
EIGHTH=10500 # samples at 44100 Hz
CHORDS='C G Am F C G F G Am F C G Am F G G'
MELODY='E5:2 D5:1 E5:1 G5:2 E5:2  D5:2 B4:1 D5:1 G5:3 F5:1  E5:2 C5:1 E5:1 A5:2 G5:2  F5:2 E5:1 D5:1 C5:4
        E5:2 D5:1 E5:1 G5:2 C6:2  B5:2 A5:1 G5:1 D5:4       A5:2 G5:1 F5:1 E5:2 D5:2  D5:2 E5:1 F5:1 G5:4
        A5:3 G5:1 E5:2 C5:2       F5:3 E5:1 C5:2 A4:2       G5:3 E5:1 C5:2 E5:2       D5:2 G5:2 B5:2 G5:2
        C6:3 B5:1 A5:2 E5:2       A5:3 G5:1 F5:2 C5:2       B4:2 D5:2 G5:2 F5:2       D5:2 B4:1 C5:1 D5:4'
# bells answer the melody an octave up, only in the second half
BELLS='R:64
       R:4 E6:1 G6:1 A6:2  R:8  R:4 G6:1 E6:1 D6:2  R:8  R:4 E6:1 C6:1 E6:2  R:8  R:4 F6:1 G6:1 B6:2  R:8'
# one bar of each drum, in eighths: k kick, s snare, h hi-hat, - nothing
declare -A DRUMS=([kicks]='k - - k k - - -' [snares]='- - s - - - s -' [hats]='h h h h h h h h')

make_music() {
    local ch root q r2 low n bass='' pads=() b pat f hits total=$((BARS * 8 * EIGHTH))
    for ch in $CHORDS; do
        case $ch in C) root=C ;; G) root=G ;; Am) root=A ;; F) root=F ;; esac
        case $ch in *m) q=3 ;; *) q=4 ;; esac
        # root, octave and fifth under each bar; the chord plucked 3+3+2,
        # voiced between F3 and G4
        r2=$(semis "${root}2")
        bass+=" %$r2:2 %$((r2 + 12)):1 %$r2:1 %$((r2 + 7)):2 %$((r2 + 12)):1 %$((r2 + 7)):1"
        low=$((r2 + 12)); [ "$root" = C ] && low=$((r2 + 24))
        for n in 3 3 2; do
            f=$work/chord-$ch-$n.wav
            chord "$f" "$low" "$q" $((n * EIGHTH))
            pads+=("$f")
        done
    done
    sox "${pads[@]}" "$work/chords.wav"
    sequence "$work/lead.wav" lead $EIGHTH "$MELODY"
    sequence "$work/bells.wav" bell $EIGHTH "$BELLS"
    sequence "$work/bass.wav" bass $EIGHTH "$bass"
    for pat in "${!DRUMS[@]}"; do
        hits=()
        for ((b = 0; b < BARS; b++)); do
            for f in ${DRUMS[$pat]}; do
                drum "$work/drum-$f.wav" "$f" $EIGHTH
                hits+=("$work/drum-$f.wav")
            done
        done
        sox "${hits[@]}" "$work/$pat.wav"
    done
    sox -R -m -v 0.4 "$work/lead.wav" -v 0.18 "$work/bells.wav" -v 0.28 "$work/chords.wav" \
        -v 0.36 "$work/bass.wav" -v 0.32 "$work/kicks.wav" -v 0.14 "$work/snares.wav" \
        -v 0.05 "$work/hats.wav" "$work/mix.wav" gain -n -3
    # Reverb over two copies, keeping the second: the tail of the last bar then
    # rings into the first, as it will when the game loops the music.
    sox -R "$work/mix.wav" "$work/mix.wav" -b 16 -e signed "$work/music.wav" \
        remix 1 1 reverb 35 50 60 100 10 -6 trim ${total}s gain -n -1 rate -v 22050
    oggenc -Q -q 2 --serial 1 -o "$out/music/music.ogg" "$work/music.wav"
}

# ---------------------------------------------------------------- sound effects
# Each is short, so it never outlasts what it tells of; mono, at the mixer's 22050 Hz.
# effect NAME CHANNELS EFFECTS...: synthesised at 44100 Hz, one tone per channel, mixed down,
# peak-normalised and halved to 22050 Hz.
effect() {
    local name=$1 ch=$2; shift 2
    snd "$ch" "$work/fx-$name.wav" "$@"
    sox -R "$work/fx-$name.wav" -b 16 -e signed -c 1 "$out/sounds/$name.wav" gain -n -3 rate -v 22050
}

make_sounds() {
    # jump: a quick upward sweep
    effect jump 2 synth 0.12 square 260:720 sine 260:720 remix - gain -6 lowpass 3000 fade 0 0.12 0.06
    # pickup: two bright plucked notes, a fifth apart
    snd 1 "$work/p1.wav" synth 0.06 pluck "%$(semis E6)" fade 0 0.06 0.01
    snd 1 "$work/p2.wav" synth 0.16 pluck "%$(semis B6)" fade 0 0.16 0.12
    sox -R "$work/p1.wav" "$work/p2.wav" -b 16 -e signed "$out/sounds/pickup.wav" gain -n -3 rate -v 22050
    # death: a falling buzz with a burst of noise
    effect death 2 synth 0.45 sawtooth 420:60 whitenoise remix 1v0.5,2v0.2 gain -3 lowpass 1800 fade 0 0.45 0.3
    # flip: the world turns, a sweep up and back down with a wobble
    snd 1 "$work/f1.wav" synth 0.15 sine 220:880 gain -3 tremolo 18 60
    snd 1 "$work/f2.wav" synth 0.15 sine 880:220 gain -3 tremolo 18 60
    sox -R "$work/f1.wav" "$work/f2.wav" -b 16 -e signed "$out/sounds/flip.wav" \
        fade 0.01 0.3 0.08 gain -n -3 rate -v 22050
    # shield: a shimmering major chord
    effect shield 3 synth 0.4 sine "%$(semis C6)" sine "%$(semis E6)" sine "%$(semis G6)" remix - gain -6 \
        tremolo 24 50 fade 0.02 0.4 0.25
    # boost: a rising, brightening rush
    effect boost 2 synth 0.28 sawtooth 140:900 sawtooth 143:905 remix - gain -6 lowpass 2400 fade 0.01 0.28 0.1
    # level finished: a plucked arpeggio up to the octave, then the chord rings
    local len=$((RATE * 4 / 5)) step=$((RATE / 12)) parts=() n k=0
    for n in C5 E5 G5 C6; do
        snd 1 "$work/e-$n.wav" synth $((len - k * step))s pluck "%$(semis "$n")" gain -4 \
            fade 0 $((len - k * step))s $((len / 2))s pad $((k * step))s 0
        parts+=("$work/e-$n.wav")
        k=$((k + 1))
    done
    sox -R -m "${parts[@]}" -b 16 -e signed "$out/sounds/finish.wav" gain -n -3 rate -v 22050
}

make_logo
make_jingle
make_music
make_sounds
