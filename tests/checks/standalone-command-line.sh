#!/usr/bin/env bash
# The Standalone's command line, as a user meets it: --help and --version
# print and exit without needing a display, an unknown option or preset is refused,
# and without a display (DISPLAY unset, as over ssh, or naming no running X
# server) the app says so and exits 1 at once instead of running unseen.
# With a display it starts and keeps running.
# Usage: standalone-command-line.sh STANDALONE_BINARY WITH_X_SERVER_SCRIPT
set -uo pipefail
app="$1"
with_x_server="$2"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The app's settings go to a throw-away home.
export HOME="$work/home"
mkdir -p "$HOME"

failures=0
fail() { printf 'FAIL: %s\n' "$*" >&2; failures=$((failures + 1)); }

# expect NAME STATUS STDOUT_PATTERN STDERR_PATTERN -- COMMAND...
expect() {
  local name="$1" status="$2" out_pattern="$3" err_pattern="$4"
  shift 5
  local got
  timeout 10 "$@" >"$work/out" 2>"$work/err"
  got=$?
  if [ "$got" -ne "$status" ]; then
    fail "$name: exit status $got, expected $status; stderr: $(head -c 400 "$work/err")"
  elif [ -n "$out_pattern" ] && ! grep -q -- "$out_pattern" "$work/out"; then
    fail "$name: standard output lacks '$out_pattern': $(head -c 400 "$work/out")"
  elif [ -n "$err_pattern" ] && ! grep -q -- "$err_pattern" "$work/err"; then
    fail "$name: standard error lacks '$err_pattern': $(head -c 400 "$work/err")"
  else
    printf 'ok: %s\n' "$name"
  fi
}

# A display number with no server: its socket does not exist.
absent=":$((200 + RANDOM % 500))"
while [ -e "/tmp/.X11-unix/X${absent#:}" ]; do absent=":$((200 + RANDOM % 500))"; done

expect "--help without a display" 0 "^Usage: vo-zuvozez" "" -- env -u DISPLAY "$app" --help
expect "-h" 0 "^Usage: vo-zuvozez" "" -- env -u DISPLAY "$app" -h
expect "--version" 0 "^vo-zuvozez [0-9]" "" -- env -u DISPLAY "$app" --version
expect "an unknown option" 2 "" "unknown option '--bogus'" -- env -u DISPLAY "$app" --bogus
expect "an unknown preset" 2 "" "unknown preset 'No Such Preset'" -- env -u DISPLAY "$app" --preset "No Such Preset"
expect "--preset without its name" 2 "" "unknown option '--preset'" -- env -u DISPLAY "$app" --preset
expect "a preset without a display" 1 "" "no display found" -- env -u DISPLAY "$app" --preset "extreme wide"
expect "DISPLAY unset" 1 "" "no display found" -- env -u DISPLAY "$app"
expect "DISPLAY naming no server" 1 "" "no display found" -- env DISPLAY="$absent" "$app"
# timeout's 124: still running after 4 s, with its window open.
expect "with a display" 124 "" "" -- "$with_x_server" timeout 4 "$app"
expect "a preset with a display" 124 "" "" -- "$with_x_server" timeout 4 "$app" --preset "Tight Vocal Double"

[ "$failures" -eq 0 ]
