#!/bin/sh
# Runs a command under a private Xvfb server, like `xvfb-run -a`, but lets Xvfb choose the free
# display number itself (-displayfd): two runs started at the same moment cannot pick the same
# number, which with `xvfb-run -a` let one test talk to the other's server until that one ended.
# The command also gets a session of its own: a private XDG_RUNTIME_DIR (where the game keeps its
# single-instance lock: two games of two X tests at once would otherwise take one another for a
# second start and hand over) and a private XDG_DATA_HOME (settings, profiles, the log), so that X
# tests can run side by side.
#   scripts/with-xvfb.sh [-s "server args"] command [args...]
SERVER_ARGS="-screen 0 1920x1080x24"
if [ "$1" = "-s" ]; then
  SERVER_ARGS=$2
  shift 2
fi
FIFO_DIR=$(mktemp -d) || exit 1
trap 'rm -rf "$FIFO_DIR"' EXIT
DISPLAY_FILE="$FIFO_DIR/display"
mkdir -m 700 "$FIFO_DIR/runtime" "$FIFO_DIR/data" || exit 1
XDG_RUNTIME_DIR="$FIFO_DIR/runtime"
XDG_DATA_HOME="$FIFO_DIR/data"
export XDG_RUNTIME_DIR XDG_DATA_HOME
# -noreset: by default an X server resets when its last client disconnects, and a client that
# connects during the reset is refused. A test's clients come and go (each xdotool run, the setup
# program's display probe before its dialogs, a game that hands over to the setup program and ends),
# so one of them could find "no display" at random; a desktop's X server always has clients.
# shellcheck disable=SC2086
Xvfb -displayfd 3 -nolisten tcp -noreset $SERVER_ARGS 3>"$DISPLAY_FILE" 2>"$FIFO_DIR/xvfb.log" &
XVFB_PID=$!
# Xvfb writes the number once it accepts connections.
i=0
while [ ! -s "$DISPLAY_FILE" ]; do
  if ! kill -0 "$XVFB_PID" 2>/dev/null; then
    echo "with-xvfb: Xvfb did not start:" >&2
    cat "$FIFO_DIR/xvfb.log" >&2
    exit 1
  fi
  i=$((i + 1))
  if [ "$i" -gt 600 ]; then
    echo "with-xvfb: Xvfb gave no display number within a minute" >&2
    kill "$XVFB_PID" 2>/dev/null
    exit 1
  fi
  sleep 0.1
done
DISPLAY=":$(head -n 1 "$DISPLAY_FILE" | tr -d '\n ')"
export DISPLAY
"$@"
STATUS=$?
kill "$XVFB_PID" 2>/dev/null
wait "$XVFB_PID" 2>/dev/null
exit $STATUS
