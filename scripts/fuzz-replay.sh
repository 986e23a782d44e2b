#!/bin/sh
# Replays a fuzz target's stored inputs once each (no random exploration): fuzz-replay.sh <target> <folder>...
# The folders are the target's seed corpus and its past finds; a missing folder is skipped.
# libFuzzer runs every file named on its command line once and stops at the first failure.
set -eu
target=$1
shift
set -- "$@" --
while [ "$1" != -- ]; do
  dir=$1
  shift
  if [ -d "$dir" ]; then
    for f in "$dir"/*; do
      [ -f "$f" ] && set -- "$@" "$f"
    done
  fi
done
shift
if [ $# -eq 0 ]; then
  echo "no stored inputs for $target"
  exit 0
fi
exec "$target" -rss_limit_mb=2048 "$@"
