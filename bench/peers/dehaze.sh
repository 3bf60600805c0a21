#!/usr/bin/env bash
# Times a 16-bit TIFF export with dehaze 40 of one large photograph, scaled up to fit 6000 x 4000
# (by rawtherapee-cli, Lanczos), against rawtherapee-cli's own haze removal (strength 40) to a
# 16-bit TIFF of the same file. Five runs each; prints the median wall time and peak memory and
# the ratios. Run by hand after ./run.sh has built build/ (needs rawtherapee-cli: apt-get install
# rawtherapee; the photo comes with mate-backgrounds).
set -euo pipefail
source "$(dirname "$0")/common.sh"
command -v rawtherapee-cli >/dev/null || { echo "rawtherapee-cli is missing: sudo apt-get install rawtherapee" >&2; exit 1; }
command -v python3 >/dev/null || { echo "python3 is missing" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/pics" "$work/out"

cat >"$work/scale.pp3" <<'PP3'
[Version]
AppVersion=5.9
Version=349

[Resize]
Enabled=true
Scale=1
AppliesTo=Cropped area
Method=Lanczos
DataSpecified=3
Width=6000
Height=4000
AllowUpscaling=true
PP3
cat >"$work/dehaze.pp3" <<'PP3'
[Version]
AppVersion=5.9
Version=349

[Dehaze]
Enabled=true
Strength=40
ShowDepthMap=false
Depth=25
Saturation=50
PP3

# The scaled photograph both programs read (JPEG q98, so both decode the same kind of file).
rawtherapee-cli -q -Y -o "$work/pics/scaled.jpg" -j98 -p "$work/scale.pp3" -c "$photo" >/dev/null

source bench/peers/measure.sh

cat_db="$work/catalog.db"
"$native" --catalog "$cat_db" cli import "$work/pics" >/dev/null
id=$("$native" --catalog "$cat_db" cli list | awk -F'\t' '$2 == "scaled.jpg" { print $1; exit }')
[[ -n $id ]] || { echo "import failed" >&2; exit 1; }
"$native" --catalog "$cat_db" cli edit "$id" dehaze amount=40 >/dev/null

read -r v_s v_m < <(measure "$native" --catalog "$cat_db" cli export "$id" "$work/out/vantorel.tif" --bits 16)
read -r rt_s rt_m < <(measure rawtherapee-cli -q -Y -o "$work/out/rt.tif" -b16 -t -p "$work/dehaze.pp3" -c "$work/pics/scaled.jpg")

ratio() { python3 -c "print(f'{$1 / $2:.2f}')"; }
printf '%-34s %10s %12s\n' "dehaze 40 export of scaled.jpg" "median s" "peak MiB"
printf '%-34s %10s %12s\n' "vantorel" "$v_s" "$v_m"
printf '%-34s %10s %12s\n' "rawtherapee-cli" "$rt_s" "$rt_m"
echo "time ratio (vantorel / rawtherapee): $(ratio "$v_s" "$rt_s")   target <= 2.00"
echo "memory ratio (vantorel / rawtherapee): $(ratio "$v_m" "$rt_m")"
