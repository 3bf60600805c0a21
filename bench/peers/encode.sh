#!/usr/bin/env bash
# Times Debian's cwebp, cjxl and avifenc on the 18-megapixel photograph of bench/encode_bench.cpp at
# the settings our writers choose for it, prints their times and file sizes, then our encoder's
# figures from the benchmark program. Run by hand: bench/peers/encode.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${1:-build-test}
photo=/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg
bench="$build/bench/bench-encode"
for tool in cwebp cjxl avifenc vips; do
  command -v "$tool" >/dev/null || { echo "encode.sh: $tool is missing (scripts/setup installs it)" >&2; exit 1; }
done
[ -f "$photo" ] || { echo "encode.sh: $photo is missing (mate-backgrounds)" >&2; exit 1; }
[ -x "$bench" ] || { echo "encode.sh: build $bench first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The same 8-bit pixels as the benchmark's, as PNG: a JPEG given to cjxl would be recompressed
# losslessly instead of encoded from pixels.
vips copy "$photo" "$work/photo.png"

# best_of <runs> <output> <command...>: the fastest wall time of the runs, and the output's size.
best_of() {
  local runs=$1 output=$2
  shift 2
  local best=""
  for ((i = 0; i < runs; i++)); do
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    best=$(echo "$start $end ${best:-1e9}" | awk '{ t = $2 - $1; print (t < $3 ? t : $3) }')
  done
  printf '%-44s %8.0f ms %8.2f MB\n' "$label" "$(echo "$best" | awk '{ print $1 * 1000 }')" \
    "$(stat -c %s "$output" | awk '{ print $1 / 1e6 }')"
}

in=$work/photo.png
echo "peers on $(basename "$photo") (5640 x 3172):"
# WebP: quality 90 lossy, and lossless at the default effort (quality 75, method 4), as ours.
label="cwebp -q 90 -mt"
best_of 3 "$work/a.webp" cwebp -quiet -mt -q 90 "$in" -o "$work/a.webp"
label="cwebp -lossless -exact -mt"
best_of 1 "$work/b.webp" cwebp -quiet -mt -lossless -exact "$in" -o "$work/b.webp"
# JPEG XL: quality 90 is distance 1.0; above 12 megapixels our effort is 4.
label="cjxl -d 1.0 -e 4"
best_of 3 "$work/a.jxl" cjxl -d 1.0 -e 4 "$in" "$work/a.jxl"
label="cjxl -d 0 -e 4 (lossless)"
best_of 1 "$work/b.jxl" cjxl -d 0 -e 4 "$in" "$work/b.jxl"
# AVIF: quality 90 is quantiser 66 of 255, 16 on libavif's 0..63; speed 9 above 12 megapixels;
# 4:4:4, full range, all cores, automatic tiles.
for depth in 8 10; do
  label="avifenc -s 9 --min 16 --max 16 -y 444 -d $depth"
  best_of 3 "$work/a$depth.avif" avifenc -j all --autotiling -s 9 --min 16 --max 16 -y 444 -d "$depth" -r full \
    "$in" "$work/a$depth.avif"
done

echo
echo "ours (bench-encode; MB is the file size):"
"$bench" --benchmark_filter='Webp|Jxl|Avif' 2>/dev/null | grep '^BM_'
