#!/bin/sh
# Lists every "STAND-IN:" marker left in the game's code, with its count per file. Nothing may stand in
# for work not built: with --check it fails when any marker is found.
cd "$(dirname "$0")/.."
list() { grep -rl --include='*.cpp' --include='*.h' 'STAND-IN:' Engine Platform Setup tools 2>/dev/null | sort; }
if [ "$1" = "--check" ]; then
  if [ -n "$(list)" ]; then
    echo "Stand-in markers are left in the code:"
    for f in $(list); do grep -n 'STAND-IN:' "$f" | sed "s|^|  $f:|"; done
    exit 1
  fi
  exit 0
fi
for f in $(list); do printf '%3d  %s\n' "$(grep -c 'STAND-IN:' "$f")" "$f"; done
