#!/bin/sh
# Installs what is missing, builds everything and runs every test.
set -e
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/ensure-deps.sh"
dir="${QV_BUILD_DIR:-$root/build}"
"$root/scripts/build.sh" "$dir" "$@"
jobs="$(nproc 2>/dev/null || echo 2)"
ctest --test-dir "$dir" --output-on-failure -j "$jobs"
