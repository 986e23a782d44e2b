#!/bin/sh
# The loading race under ThreadSanitizer: a ThreadSanitizer build of the device and shell tests in
# build-tsan/, then the device's loader-thread release test and the whole-race test (the loading
# thread loads the demo race while the main loop draws the loading screen on the null device). Too slow for every CI run; run it after touching the loading
# thread, the model store or the device's resource lifetime.
#   scripts/tsan-loading.sh [JOBS] [gtest filter of the shell tests]
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
JOBS=${1:-3}
FILTER=${2:-RaceLifecycle.*}
BUILD="$ROOT/build-tsan"
if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIRVALO_TSAN=ON -DMIRVALO_BENCH=OFF
fi
cmake --build "$BUILD" -j "$JOBS" --target test_gfx test_shell
cd "$BUILD"
export XDG_DATA_HOME=$(mktemp -d) SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
tests/test_gfx --gtest_brief=1 --gtest_filter='NullTest.*Thread*'
tests/test_shell --gtest_brief=1 --gtest_filter="$FILTER"
