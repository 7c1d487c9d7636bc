#!/bin/sh
# Installs what is missing, builds everything and runs every test.
set -e
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/ensure-deps.sh"
dir="${QV_BUILD_DIR:-$root/build}"
"$root/scripts/build.sh" "$dir" "$@"
jobs="$(nproc 2>/dev/null || echo 2)"
# Run from inside the build directory: CMake 3.16 has no ctest --test-dir.
cd "$dir"
ctest --output-on-failure -j "$jobs"
