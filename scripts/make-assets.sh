#!/usr/bin/env bash
# Draws the program folder's pictures (our own drawings) into assets/ with ImageMagick 6.
# Run it again only to change a picture; the results are committed.
set -euo pipefail
cd "$(dirname "$0")/.."
ico=assets/Ico
img=assets/Image
mkdir -p "$ico/Signal" "$img"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# An icon file with 16 and 32 pixel images, drawn at 64 pixels and scaled down.
make_ico() { # out.ico draw-args...
    local out=$1
    shift
    convert -size 64x64 xc:none "$@" "$tmp/big.png"
    convert "$tmp/big.png" -filter Lanczos -resize 16x16 "$tmp/16.png"
    convert "$tmp/big.png" -filter Lanczos -resize 32x32 "$tmp/32.png"
    convert "$tmp/16.png" "$tmp/32.png" "$out"
}

# The mark of a day's cell: a green disc with a white tick.
make_ico "$ico/Yes.ico" \
    -fill '#2e9d4a' -stroke '#1d6b31' -strokewidth 3 -draw 'circle 32,32 32,4' \
    -fill none -stroke white -strokewidth 8 -draw 'stroke-linecap round stroke-linejoin round polyline 17,33 28,44 47,22'

# An unmarked cell: a yellow disc, as the legend's 待选择 shows it.
make_ico "$ico/No.ico" \
    -fill '#f7dc3c' -stroke '#a88a10' -strokewidth 3 -draw 'circle 32,32 32,5'

# Signal strength: four bars, grey when off; 1 is no signal (a red cross).
bars() { # lit-count
    local lit=$1 i x h colour args=()
    for i in 1 2 3 4; do
        x=$((6 + (i - 1) * 14))
        h=$((12 * i))
        colour='#c8c8c8'
        [ "$i" -le "$lit" ] && colour='#2e9d4a'
        args+=(-fill "$colour" -stroke '#555555' -strokewidth 1 -draw "rectangle $x,$((58 - h)) $((x + 10)),58")
    done
    printf '%s\n' "${args[@]}"
}
mapfile -t b1 < <(bars 0)
make_ico "$ico/Signal/1.ico" "${b1[@]}" -stroke '#d22' -strokewidth 7 -draw 'line 8,8 30,30' -draw 'line 30,8 8,30'
mapfile -t b2 < <(bars 2)
make_ico "$ico/Signal/2.ico" "${b2[@]}"
mapfile -t b3 < <(bars 3)
make_ico "$ico/Signal/3.ico" "${b3[@]}"
mapfile -t b4 < <(bars 4)
make_ico "$ico/Signal/4.ico" "${b4[@]}"

# The main window's background: a quiet pale wash, lighter at the top, with a faint paper grain.
convert -size 760x680 gradient:'#f4f2ec'-'#dedbd2' \
    \( -size 760x680 xc:gray50 -seed 7 +noise Gaussian -blur 0x1.2 -colorspace Gray \
       -evaluate multiply 0.06 -evaluate add 47% \) \
    -compose Overlay -composite -quality 88 -sampling-factor 4:2:0 -strip "$img/beijing.jpg"

# The splash: a rounded card with a soft shadow edge on a fully transparent ground, 656 x 417.
convert -size 656x417 xc:none \
    -fill '#00000070' -draw 'roundrectangle 34,38 626,389 28,28' -blur 0x12 "$tmp/shadow.png"
convert -size 656x417 xc:none \
    \( -size 580x340 gradient:'#2f6f8f'-'#173c52' \
       \( -size 580x340 xc:black -fill white -draw 'roundrectangle 0,0 579,339 26,26' \) \
       -alpha off -compose CopyOpacity -composite \) \
    -geometry +38+30 -compose Over -composite "$tmp/card.png"
convert "$tmp/shadow.png" "$tmp/card.png" -compose Over -composite \
    -font /usr/share/fonts/truetype/arphic/ukai.ttc -fill white -pointsize 64 \
    -gravity north -annotate +0+120 '岚舟记工表' \
    -font /usr/share/fonts/truetype/wqy/wqy-microhei.ttc -fill '#d8e6ee' -pointsize 18 \
    -annotate +0+230 '正在载入，请稍候……' \
    -define png:color-type=6 -strip "$img/login.png"

# The program's icon (windows, the desktop's menu): a sheet of day cells on a blue tile, two of them
# marked with the green disc, 256 x 256.
convert -size 256x256 xc:none \
    \( -size 240x240 gradient:'#3a7fa0'-'#173c52' \
       \( -size 240x240 xc:black -fill white -draw 'roundrectangle 0,0 239,239 44,44' \) \
       -alpha off -compose CopyOpacity -composite \) \
    -geometry +8+8 -compose Over -composite \
    -fill '#fbfaf6' -stroke '#c9c4b5' -strokewidth 2 -draw 'roundrectangle 46,40 210,216 12,12' \
    -fill '#c8423a' -stroke none -draw 'roundrectangle 46,40 210,78 12,12' -draw 'rectangle 46,64 210,78' \
    -stroke '#b9b3a2' -strokewidth 3 \
    -draw 'line 60,118 196,118' -draw 'line 60,158 196,158' -draw 'line 105,84 105,204' -draw 'line 151,84 151,204' \
    -stroke '#1d6b31' -strokewidth 2 -fill '#2e9d4a' -draw 'circle 82,101 82,89' -draw 'circle 128,141 128,129' \
    -fill '#f7dc3c' -stroke '#a88a10' -draw 'circle 174,101 174,89' -draw 'circle 82,181 82,169' \
    -draw 'circle 174,181 174,169' -draw 'circle 128,181 128,169' -draw 'circle 128,101 128,89' \
    -draw 'circle 82,141 82,129' -draw 'circle 174,141 174,129' \
    -define png:color-type=6 -strip "$ico/jigongbiao.png"
