#!/bin/sh
# Configures and builds qvcore in the directory given (default: build).
# Extra arguments go to cmake's configure step.
set -e
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:-$root/build}"
[ $# -gt 0 ] && shift
jobs="$(nproc 2>/dev/null || echo 2)"
cmake -S "$root" -B "$dir" -DQV_WERROR="${QV_WERROR:-OFF}" "$@" >/dev/null
cmake --build "$dir" -j "$jobs"
