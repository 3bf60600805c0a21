#!/usr/bin/env bash
# Set up, build with assertions on (RelWithDebInfo) and run every test, then the main job.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g -D_GLIBCXX_ASSERTIONS" \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g" >/dev/null
cmake --build build-test
cd build-test
ctest --output-on-failure -j"$(nproc)"
# The main job as ./run.sh runs it: the Release build (-O3 warns differently) and the demo.
cd ..
./run.sh
