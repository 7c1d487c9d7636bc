#!/bin/sh
# Runs one fuzz target for a bounded time with a fixed seed and sorts what it
# finds: a fault inside the HDF5 library itself is recorded and tolerated,
# any other finding fails the run.
#
#   run_target.sh FUZZER SECONDS WORKDIR SEEDDIR...
#
# WORKDIR receives corpus/ (the growing corpus, started from the seeds),
# findings/ (every input that failed, with its report), hdf5-faults/ (the
# findings inside HDF5) and fuzz.log. Exit status 1 when a finding lies in
# our code.
#
# HDF5 leaks memory on many malformed files, and a leak ends a fuzzing job,
# so leaks are not looked for while fuzzing. Instead every corpus input is
# run once more at the end with leak detection and full stacks, and every
# leak is sorted like any other finding.
set -u
fuzzer="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
seconds="$2"
work="$3"
shift 3
here="$(cd "$(dirname "$0")" && pwd)"

mkdir -p "$work/corpus" "$work/findings" "$work/hdf5-faults"
for seeds in "$@"; do
  cp -n "$seeds"/* "$work/corpus/" 2>/dev/null || true
done

# Allocations beyond 1 GiB fail as they would on a small machine, so that a
# file claiming a huge value takes the code's own out-of-memory path.
sanitizer="allocator_may_return_null=1:max_allocation_size_mb=1024:abort_on_error=0:symbolize=1"
ASAN_OPTIONS="$sanitizer:detect_leaks=0"
UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export ASAN_OPTIONS UBSAN_OPTIONS
limits="-timeout=10 -rss_limit_mb=2560"

name="$(basename "$fuzzer")"
nice -n 10 "$fuzzer" -seed=1 -max_total_time="$seconds" $limits -close_fd_mask=3 \
  -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 -detect_leaks=0 \
  -artifact_prefix="$work/findings/" "$work/corpus" >"$work/fuzz.log" 2>&1
runs="$(grep -o '^#[0-9]*' "$work/fuzz.log" | tail -n 1 | tr -d '#')"
echo "$name: ${runs:-0} executions in ${seconds}s"

# Full stacks through HDF5, which has no frame pointers.
full_stacks="$sanitizer:detect_leaks=1:fast_unwind_on_malloc=0"
status=0

# Each corpus input on its own: once one malformed file has kept HDF5 from
# shutting down, all it still holds would count as leaked. Without the
# memory-watching thread: the sanitizer's own start-up of a thread can show
# as a leak when the run ends while it starts. Corpus inputs stayed within
# the memory limit while fuzzing.
leaked=0
mkdir -p "$work/corpus-leaks"
for input in "$work"/corpus/*; do
  [ -f "$input" ] || continue
  report="$work/corpus-leaks/$(basename "$input").report"
  ASAN_OPTIONS="$full_stacks" "$fuzzer" -timeout=10 -rss_limit_mb=0 "$input" >"$report" 2>&1
  case "$(python3 "$here/classify_finding.py" "$report")" in
    none) rm -f "$report" ;;
    hdf5) leaked=$((leaked + 1)) ;;
    *)
      echo "$name: FINDING IN OUR CODE on the corpus input $input"
      grep -m 1 'ERROR\|runtime error\|check failed' "$report"
      status=1
      ;;
  esac
done
[ "$leaked" -eq 0 ] || echo "$name: $leaked corpus inputs make HDF5 leak (tolerated): $work/corpus-leaks"

for input in "$work"/findings/*; do
  [ -f "$input" ] || continue
  case "$input" in *.report) continue ;; esac
  ASAN_OPTIONS="$full_stacks" "$fuzzer" $limits "$input" >"$input.report" 2>&1
  verdict="$(python3 "$here/classify_finding.py" "$input.report")"
  case "$verdict" in
    hdf5)
      cp "$input" "$input.report" "$work/hdf5-faults/"
      echo "$name: fault inside HDF5 (tolerated): $input"
      ;;
    none)
      echo "$name: finding no longer reproduces: $input"
      ;;
    *)
      echo "$name: FINDING IN OUR CODE: $input"
      grep -m 1 'ERROR\|runtime error\|check failed\|ALARM' "$input.report"
      grep '^ *#[0-9]' "$input.report" | grep -v 'libclang_rt\|fuzzer::\|libc\.so\|__sanitizer' |
        head -n 8
      status=1
      ;;
  esac
done
exit $status
