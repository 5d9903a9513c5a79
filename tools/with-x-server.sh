#!/usr/bin/env bash
# Runs a command on a private X server: Xvfb on a free display from :100 up,
# with openbox as the window manager (JUCE windows need one), both stopped
# again afterwards, also when the command fails or the run is interrupted.
#   tools/with-x-server.sh COMMAND [ARGS...]
set -euo pipefail

for tool in Xvfb openbox; do
  if ! command -v "$tool" >/dev/null; then
    echo "with-x-server: $tool is missing (run tools/setup.sh)" >&2
    exit 1
  fi
done

work=$(mktemp -d)
xvfb_pid=""
wm_pid=""
cleanup() {
  if [ -n "$wm_pid" ]; then kill "$wm_pid" 2>/dev/null || true; wait "$wm_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# A display number no desktop uses (a desktop, and Xvfb's own -displayfd,
# take the first free ones from :0): a program run without DISPLAY, or one
# that guesses :0, never meets this server, and this server never takes :0
# from under another test that holds it. Two scripts that pick the same
# number find out when the second Xvfb stops at once; it tries another.
display=""
for _ in $(seq 1 20); do
  candidate=$((100 + (RANDOM % 900)))
  if [ -e "/tmp/.X${candidate}-lock" ] || [ -e "/tmp/.X11-unix/X${candidate}" ]; then
    continue
  fi
  Xvfb ":$candidate" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 200); do
    # Ready once the socket is there and the lock names this Xvfb (not
    # another script's that took the same number a moment earlier).
    if [ -S "/tmp/.X11-unix/X${candidate}" ] \
      && [ "$(tr -d ' \n' <"/tmp/.X${candidate}-lock" 2>/dev/null)" = "$xvfb_pid" ]; then
      display="$candidate"
      break
    fi
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then
      break
    fi
    sleep 0.1
  done
  if [ -n "$display" ]; then
    break
  fi
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
done
if [ -z "$display" ]; then
  echo "with-x-server: Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$display"

openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
# Give the window manager a moment to take the screen.
sleep 1

"$@"
