#!/usr/bin/env bash
# Times a full-size JPEG q90 export of a 6000 x 4000 photograph with a gaussian blur edit at amount
# 50 (sigma 0.03 x 6000 x 0.5^2 = 45 px) against `vips gaussblur` at that sigma on the same JPEG.
# Five runs each; prints the medians and the ratio. Run by hand after ./run.sh has built build/
# (vips comes with libvips-tools; the photo with mate-backgrounds).
set -euo pipefail
source "$(dirname "$0")/common.sh"
command -v vips >/dev/null || { echo "vips is missing: sudo apt-get install libvips-tools" >&2; exit 1; }
command -v python3 >/dev/null || { echo "python3 is missing" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/pics" "$work/out"
pw=$(vipsheader -f width "$photo")
ph=$(vipsheader -f height "$photo")
hscale=$(python3 -c "print(6000 / $pw)")
vscale=$(python3 -c "print(4000 / $ph)")
vips resize "$photo" "$work/pics/big.jpg[Q=95]" "$hscale" --vscale "$vscale"
[[ $(vipsheader -f width "$work/pics/big.jpg") == 6000 && $(vipsheader -f height "$work/pics/big.jpg") == 4000 ]] ||
  { echo "resize did not give 6000 x 4000" >&2; exit 1; }

# Runs a command $runs times; prints the median wall time in seconds.
measure() {
  python3 - "$runs" "$@" <<'PY'
import statistics, subprocess, sys, time
runs, cmd = int(sys.argv[1]), sys.argv[2:]
walls = []
for _ in range(runs):
    start = time.perf_counter()
    if subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
        sys.exit(f"failed: {' '.join(cmd)}")
    walls.append(time.perf_counter() - start)
print(f"{statistics.median(walls):.3f}")
PY
}

cat_db="$work/catalog.db"
"$native" --catalog "$cat_db" cli import "$work/pics" >/dev/null
id=$("$native" --catalog "$cat_db" cli list | awk -F'\t' '$2 == "big.jpg" { print $1; exit }')
[[ -n $id ]] || { echo "import failed" >&2; exit 1; }
"$native" --catalog "$cat_db" cli edit "$id" blur amount=50 type=gaussian >/dev/null

ours=$(measure "$native" --catalog "$cat_db" cli export "$id" "$work/out/blur.jpg" --quality 90)
peer=$(measure vips gaussblur "$work/pics/big.jpg" "$work/out/vips.jpg[Q=90]" 45)

printf '%-36s %10s\n' "6000 x 4000 gaussian blur, sigma 45" "median s"
printf '%-36s %10s\n' "vantorel cli export" "$ours"
printf '%-36s %10s\n' "vips gaussblur" "$peer"
echo "time ratio (vantorel / vips): $(python3 -c "print(f'{$ours / $peer:.2f}')")"
