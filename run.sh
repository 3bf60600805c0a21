#!/usr/bin/env bash
# Set up, build (Release) and run vantorel-native with the given arguments; without arguments,
# the demo: the command-line road on sample photographs, then the window on their catalog.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTOREL_BUILD_TESTS=OFF -DVANTOREL_BUILD_BENCH=OFF >/dev/null
cmake --build build --target vantorel-native
native=build/vantorel-app/vantorel-native
if [ $# -gt 0 ]; then
  exec "$native" "$@"
fi

exec scripts/demo "$native" build/demo
