#!/bin/sh
# Runs the whole suite through ctest with a private per-machine data folder.
set -e
BUILD=${1:-build}
JOBS=${2:-$(nproc)}
XDG_DATA_HOME=$(mktemp -d /tmp/mirvalo-test-data.XXXXXX)
XDG_RUNTIME_DIR=$(mktemp -d /tmp/mirvalo-test-run.XXXXXX)
chmod 700 "$XDG_RUNTIME_DIR"
export XDG_DATA_HOME XDG_RUNTIME_DIR
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
# Leaks of the GL driver are not ours; the file lists nothing else.
SUPPRESSIONS=$(cd "$(dirname "$0")" && pwd)/lsan-suppressions.txt
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$SUPPRESSIONS:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
trap 'rm -rf "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"' EXIT
cd "$BUILD"
ctest --output-on-failure -j "$JOBS"
