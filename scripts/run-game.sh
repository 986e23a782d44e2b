#!/bin/sh
# Writes the demo content and starts the game in it. Without a display the game runs under xvfb-run
# for a bounded time and leaves a screenshot and its log in the build folder.
set -e
BUILD=$(cd "${1:-build}" && pwd)
DATA=${2:-$BUILD/data}
mkdir -p "$DATA"
DATA=$(cd "$DATA" && pwd)
"$BUILD/bin/mirvalo-mkdata" "$DATA"

DATAHOME=${XDG_DATA_HOME:-$HOME/.local/share}
CONFIG="$DATAHOME/Quorlan/Mirvalo/Config.ini"
if [ ! -f "$CONFIG" ] && { [ -z "$DISPLAY" ] || [ ! -x "$BUILD/bin/Mirvalo_Setup" ]; }; then
  # Nobody can answer the setup program's dialog here: write windowed settings for this machine.
  "$BUILD/bin/mirvalo-mkdata" --config "$CONFIG"
fi

# The sanitizer build checks for leaks at exit; those of the GL driver are not the game's.
LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$(cd "$(dirname "$0")" && pwd)/lsan-suppressions.txt:print_suppressions=0}
export LSAN_OPTIONS

cd "$DATA"
if [ -n "$DISPLAY" ]; then
  exec "$BUILD/bin/Mirvalo"
fi

SECONDS_TO_RUN=${MIRVALO_RUN_SECONDS:-8}
LOG="$BUILD/run.log"
SHOT="$BUILD/run-screenshot.png"
rm -f "$SHOT"
echo "run-game: no display; running Mirvalo under xvfb-run for ${SECONDS_TO_RUN}s (log $LOG, screenshot $SHOT)"
xvfb-run -a -s "-screen 0 1280x1024x24" sh -c '
  MIRVALO_RUN_SECONDS='"$SECONDS_TO_RUN"' "$0" > "$1" 2>&1 &
  pid=$!
  sleep $(('"$SECONDS_TO_RUN"' / 2))
  import -window root "$2" 2>/dev/null || true
  wait $pid
' "$BUILD/bin/Mirvalo" "$LOG" "$SHOT" || true
cat "$LOG"
[ -f "$SHOT" ] && echo "run-game: screenshot written to $SHOT"
