#!/usr/bin/env bash
# Builds the system and runs every test: once as it ships, and once built
# with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

"$top/scripts/setup.sh" "$top/build" -DFENDLOW_TESTS=ON
cmake --build "$top/build" -j"$jobs"
(cd "$top/build" && ctest --output-on-failure -j"$jobs")

"$top/scripts/setup.sh" "$top/build-asan" -DFENDLOW_TESTS=ON -DFENDLOW_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
cmake --build "$top/build-asan" -j"$jobs"
(cd "$top/build-asan" && ctest --output-on-failure -j"$jobs")

# A short run of every fuzz target.
"$top/scripts/fuzz.sh" 10
