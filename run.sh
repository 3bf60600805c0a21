#!/usr/bin/env bash
# Set up, build (Release) and run vantorel-native with the given arguments.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTOREL_BUILD_TESTS=OFF -DVANTOREL_BUILD_BENCH=OFF >/dev/null
cmake --build build --target vantorel-native
if [ $# -eq 0 ]; then
  set -- cli help
fi
exec build/vantorel-app/vantorel-native "$@"
