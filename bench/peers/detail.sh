#!/usr/bin/env bash
# Times a 16-bit TIFF export of one 24-megapixel photograph (the mate-backgrounds Elephants picture
# scaled to 6000 x 4000) with a detail recipe made by `cli edit` (structure, sharpen, denoise,
# lens distortion + fringes + vignetting, zone contrast) against rawtherapee-cli with a profile
# of the same corrections (sharpening, noise reduction, local contrast, distortion, colour
# fringes, vignetting). Five runs each; prints the median wall time and peak memory and the ratio.
# Run by hand after ./run.sh has built build/ (needs vips and rawtherapee-cli:
# apt-get install libvips-tools rawtherapee).
set -euo pipefail
source "$(dirname "$0")/common.sh"
command -v rawtherapee-cli >/dev/null || {
  echo "rawtherapee-cli is missing: it is not installed here; install it by hand (sudo apt-get install rawtherapee)" >&2
  exit 1
}
command -v vips >/dev/null || { echo "vips is missing: sudo apt-get install libvips-tools" >&2; exit 1; }
command -v python3 >/dev/null || { echo "python3 is missing" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/pics" "$work/out"
name=elephants_6000x4000.tif
vips resize "$photo" "$work/pics/$name" "$(python3 -c 'print(6000 / 5640)')" \
  --vscale "$(python3 -c 'print(4000 / 3172)')"

source bench/peers/measure.sh

cat_db="$work/catalog.db"
"$native" --catalog "$cat_db" cli import "$work/pics" >/dev/null
id=$("$native" --catalog "$cat_db" cli list | awk -F'\t' -v n="$name" '$2 == n { print $1; exit }')
[[ -n $id ]] || { echo "import failed" >&2; exit 1; }

edit() { "$native" --catalog "$cat_db" cli edit "$id" "$@" >/dev/null; }
edit structure amount=30 clarity=20 texture=15
edit sharpen amount=50 radius=1.2 masking=30
edit denoise luma=40 chroma=50
edit lens distortion=-20 caRed=30 caBlue=-25 vignetting=30
edit supercontrast midContrast=30 highBalance=-20
read -r ours_s ours_m < <(measure "$native" --catalog "$cat_db" cli export "$id" "$work/out/ours.tif" --format tif --bits 16)

profile="$work/detail.pp3"
cat > "$profile" <<'PP3'
[Version]
AppVersion=5.9
Version=349

[Sharpening]
Enabled=true
Contrast=20
Method=usm
Radius=1.2
Amount=200
Threshold=20;80;2000;1200;
OnlyEdges=false

[Directional Pyramid Denoising]
Enabled=true
Enhance=false
Median=false
Luma=40
Ldetail=50
Chroma=50
Method=Lab
LMethod=SLI
CMethod=MAN
C2Method=AUTO
SMethod=shal
MedMethod=soft
RGBMethod=soft
MethodMed=none
Redchro=0
Bluechro=0
Gamma=1.7
Passes=1

[Local Contrast]
Enabled=true
Radius=80
Amount=0.2
Darkness=1
Lightness=1

[Distortion]
Amount=-0.02

[CACorrection]
Red=0.0003
Blue=-0.00025

[Vignetting Correction]
Amount=30
Radius=50
Strength=1
CenterX=0
CenterY=0
PP3
read -r peer_s peer_m < <(measure rawtherapee-cli -o "$work/out/peer.tif" -b16 -t -Y -p "$profile" -c "$work/pics/$name")

printf '%-44s %10s %12s\n' "16-bit TIFF export of $name" "median s" "peak MiB"
printf '%-44s %10s %12s\n' "vantorel detail recipe" "$ours_s" "$ours_m"
printf '%-44s %10s %12s\n' "rawtherapee-cli detail profile" "$peer_s" "$peer_m"
echo "time ratio (vantorel / rawtherapee): $(ratio "$ours_s" "$peer_s")   target <= 2.00"
echo "memory ratio (vantorel / rawtherapee): $(ratio "$ours_m" "$peer_m")"
