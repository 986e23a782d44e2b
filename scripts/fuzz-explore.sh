#!/bin/sh
# Random exploration of the fuzz targets (`make fuzz`): fuzz-explore.sh <build> <seconds per target> [name...]
# Each target starts from its seed corpus and past finds, works in <build>/fuzz/explore/<name>/ and writes a crash
# input to <build>/fuzz/finds/<name>/. Fix the bug a find shows, then copy the input into fuzz/finds/<name>/ so
# that the suite (which replays the stored inputs) keeps it fixed.
set -u
BUILD=${1:-build}
SECONDS_EACH=${2:-300}
shift 2 2>/dev/null || shift $#
ROOT=$(cd "$(dirname "$0")/.." && pwd)
# Absolute paths: the targets change their working folder.
BUILD=$(cd "$BUILD" && pwd)
names=$*
if [ -z "$names" ]; then
  for f in "$ROOT"/fuzz/*_fuzz.cpp; do names="$names $(basename "$f" .cpp)"; done
fi
failed=""
for name in $names; do
  bin="$BUILD/fuzz/$name"
  [ -x "$bin" ] || { echo "== $name: not built in $BUILD"; failed="$failed $name"; continue; }
  work="$BUILD/fuzz/explore/$name"
  finds="$BUILD/fuzz/finds/$name"
  mkdir -p "$work" "$finds"
  for d in "$ROOT/fuzz/corpus/$name" "$ROOT/fuzz/finds/$name"; do
    [ -d "$d" ] && cp -n "$d"/* "$work"/ 2>/dev/null
  done
  echo "== $name: $SECONDS_EACH s"
  if ! SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy MIRVALO_LOG=off ASAN_OPTIONS=detect_leaks=1 \
      "$bin" -max_total_time="$SECONDS_EACH" -rss_limit_mb=2048 -max_len=65536 -artifact_prefix="$finds/" "$work"; then
    failed="$failed $name"
  fi
done
if [ -n "$failed" ]; then
  echo "finds (inputs in $BUILD/fuzz/finds/):$failed"
  exit 1
fi
echo "no finds"
