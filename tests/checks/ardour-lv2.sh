#!/usr/bin/env bash
# The LV2 in Ardour (Debian's Ardour 7, driven headless by its Lua session
# tool on the dummy audio backend):
# - a session saved with the LV2 as it was before its control ports (kept in
#   ardour/session-before-control-ports, made by the Lua script beside it)
#   reopens with every value it held: after "Width" is moved on its new control
#   port, the plug-in's state, saved again, holds the session's values with
#   the new width;
# - automation written on a control port plays back: after two seconds of
#   playback the plug-in's own saved state holds the automated value;
# - Ardour's preset menu lists every factory preset, and loading one gives
#   the plug-in its values (as its saved state then shows).
# Only this bundle is on LV2_PATH, and Ardour's settings go to a throw-away
# home, so the machine's own plug-ins and preferences play no part.
# Usage: ardour-lv2.sh BUNDLE_DIR
set -euo pipefail
bundle="$(cd "$1" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export LV2_PATH="$work/lv2" HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$LV2_PATH" "$HOME"
ln -s "$bundle" "$LV2_PATH/$(basename "$bundle")"
unset DISPLAY
status=0
fail() { printf 'FAIL: %s\n' "$*" >&2; status=1; }

lua() { # script session-dir
  if ! VX_SESSION_DIR="$2" timeout 120 ardour7-lua "$here/ardour/$1" >"$work/ardour.log" 2>&1; then
    fail "ardour7-lua $1 failed:
$(cat "$work/ardour.log")"
    return 1
  fi
}

# The newest saved state of the session's one plug-in.
newest_state() {
  find "$1/plugins" -name state.ttl -printf '%T@ %p\n' | sort -n | tail -n 1 | cut -d' ' -f2-
}

# 1. The session saved before the control ports.
fixture="$here/ardour/session-before-control-ports"
session="$work/old"
cp -r "$fixture" "$session"
mkdir -p "$session"/{interchange/sess/audiofiles,interchange/sess/midifiles,peaks,dead,externals,export,analysis}
before="$(python3 "$here/ardour/state-values.py" "$(newest_state "$fixture")")"
if lua reopen-session.lua "$session"; then
  saved="$(newest_state "$session")"
  if [ "$saved" = "$session/plugins/189/state1/state.ttl" ]; then
    fail "Ardour saved no new state of the plug-in"
  fi
  after="$(python3 "$here/ardour/state-values.py" "$saved")"
  # shellcheck disable=SC2001  # one line of several
  before="$(sed 's/^width=.*/width=20/' <<<"$before")"
  if [ "$before" != "$after" ]; then
    fail "the old session reopened with other values:
before: $(tr '\n' ' ' <<<"$before")
after:  $(tr '\n' ' ' <<<"$after")"
  else
    echo "Ardour: a session saved before the control ports reopens with its values, width then moved on its port ($(tr '\n' ' ' <<<"$after"))"
  fi
fi

# 2. Automation on a control port.
session="$work/automation"
if lua automate-detune.lua "$session"; then
  controls="$(sed -n 's/^control[[:space:]]*//p' "$work/ardour.log" | tr '\n' ',')"
  if [ "$controls" != "Free Wheeling,Enabled,Bypass,Voices,Detune,Timing,Width,Low Cut,Doubles,Dry,Output," ]; then
    fail "Ardour shows the control inputs: $controls"
  fi
  detune="$(python3 "$here/ardour/state-values.py" "$(newest_state "$session")" | sed -n 's/^detune=//p')"
  if [ "$detune" != "85" ]; then
    fail "after playing automation to 85 %, the plug-in's detune is $detune:
$(cat "$work/ardour.log")"
  else
    echo "Ardour: automation on the Detune port plays back (the plug-in saved detune=$detune)"
  fi
fi
# 3. The factory presets in Ardour's preset menu, one of them loaded.
session="$work/preset"
cp -r "$fixture" "$session"
mkdir -p "$session"/{interchange/sess/audiofiles,interchange/sess/midifiles,peaks,dead,externals,export,analysis}
if lua load-preset.lua "$session"; then
  listed="$(sed -n 's/^preset: //p' "$work/ardour.log" | LC_ALL=C sort | tr '\n' ',')"
  expected="$(sed -n 's/^name = //p' "$here/../../presets/"*.preset | LC_ALL=C sort | tr '\n' ',')"
  if [ -z "$listed" ] || [ "$listed" != "$expected" ]; then
    fail "Ardour's preset menu lists: $listed (expected $expected)"
  fi
  values="$(python3 "$here/ardour/state-values.py" "$(newest_state "$session")" | tr '\n' ' ')"
  wanted="bypass=0 detune=100 doubles=0 dry=1 lowcut=80 out=-4 timing=100 voices=1 width=100 "
  if [ "$values" != "$wanted" ]; then
    fail "after loading 'Extreme Wide' the plug-in saved $values (expected $wanted)"
  else
    echo "Ardour: its preset menu lists the $(tr -cd , <<<"$listed" | wc -c) factory presets; 'Extreme Wide' loads ($values)"
  fi
fi
exit "$status"
