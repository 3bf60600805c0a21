#!/usr/bin/env bash
# Set up, build (Release) and run vantorel-native with the given arguments; without arguments,
# a demo of the command-line road on sample photographs.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTOREL_BUILD_TESTS=OFF -DVANTOREL_BUILD_BENCH=OFF >/dev/null
cmake --build build --target vantorel-native
native=build/vantorel-app/vantorel-native
if [ $# -gt 0 ]; then
  exec "$native" "$@"
fi

# Demo: import sample photographs into a fresh catalog, list them, apply a built-in look, export.
demo=build/demo
rm -rf "$demo"
mkdir -p "$demo/pictures" "$demo/out"
for p in /usr/share/backgrounds/mate/nature/Aqua.jpg /usr/share/backgrounds/mate/nature/Storm.jpg \
         /usr/share/backgrounds/mate/nature/Garden.jpg; do
  [ -f "$p" ] && cp "$p" "$demo/pictures/"
done
catalog=(--catalog "$demo/catalog.sqlite")
run() { echo "\$ vantorel-native cli $*"; "$native" "${catalog[@]}" cli "$@"; }
run import "$demo/pictures"
run list
run preset 1 "Clean start"
run edit 2 light exposure=0.3 contrast=15
run export 1 "$demo/out/clean-start.jpg" --long 1600
run export 2 "$demo/out/brighter.png" --long 1200 --space p3
echo "Demo catalog and exports are in $demo"
