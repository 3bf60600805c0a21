#!/usr/bin/env bash
# Times a full-size JPEG q90 export of one large photograph, with the default recipe and with a
# recipe of light, balance, curves, color and hsl made by `cli edit`, against darktable-cli on the
# same file. Five runs each; prints the median wall time and peak memory and the ratios.
# Run by hand after ./run.sh has built build/ (needs darktable-cli: apt-get install darktable).
set -euo pipefail
cd "$(dirname "$0")/../.."

photo=${PHOTO:-/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg}
native=${NATIVE:-build/vantorel-app/vantorel-native}
runs=${RUNS:-5}

for need in "$native" "$photo"; do
  [[ -e $need ]] || { echo "missing $need (run ./run.sh first; the photo comes with mate-backgrounds)" >&2; exit 1; }
done
command -v darktable-cli >/dev/null || { echo "darktable-cli is missing: sudo apt-get install darktable" >&2; exit 1; }
command -v python3 >/dev/null || { echo "python3 is missing" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/pics" "$work/out" "$work/dtconf"
cp "$photo" "$work/pics/"
name=$(basename "$photo")

source bench/peers/measure.sh

cat_db="$work/catalog.db"
"$native" --catalog "$cat_db" cli import "$work/pics" >/dev/null
id=$("$native" --catalog "$cat_db" cli list | awk -F'\t' -v n="$name" '$2 == n { print $1; exit }')
[[ -n $id ]] || { echo "import failed" >&2; exit 1; }

read -r plain_s plain_m < <(measure "$native" --catalog "$cat_db" cli export "$id" "$work/out/plain.jpg" --quality 90)

edit() { "$native" --catalog "$cat_db" cli edit "$id" "$@" >/dev/null; }
edit light exposure=0.3 contrast=15 highlights=-30 shadows=25
edit balance temp=8 tint=-3
edit curves   # the command line sets numbers, booleans and texts: the curve stays the identity
edit color vibrance=20 saturation=5
edit hsl blueS=-15 orangeL=10 greenH=5
read -r edited_s edited_m < <(measure "$native" --catalog "$cat_db" cli export "$id" "$work/out/edited.jpg" --quality 90)

read -r dt_s dt_m < <(measure darktable-cli "$work/pics/$name" "$work/out/dt.jpg" --core --configdir "$work/dtconf" \
  --conf plugins/imageio/format/jpeg/quality=90)

printf '%-34s %10s %12s\n' "export of $name" "median s" "peak MiB"
printf '%-34s %10s %12s\n' "vantorel default recipe" "$plain_s" "$plain_m"
printf '%-34s %10s %12s\n' "vantorel light+balance+curves+color+hsl" "$edited_s" "$edited_m"
printf '%-34s %10s %12s\n' "darktable-cli" "$dt_s" "$dt_m"
echo "time ratio (edited / darktable): $(ratio "$edited_s" "$dt_s")   target <= 0.50"
echo "memory ratio (edited / darktable): $(ratio "$edited_m" "$dt_m")   target <= 0.75"
