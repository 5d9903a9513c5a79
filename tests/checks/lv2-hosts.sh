#!/usr/bin/env bash
# The LV2 in two hosts that speak only control ports, as their users run them:
# - lv2file (a command-line renderer that promises no block length) renders a
#   file with `-p SYMBOL:VALUE`, to the bit what `zuvozez render --set` gives
#   for the same values at the same block size;
# - jalv's console, on a private dummy JACK server, loads a factory preset
#   (its controls then hold the preset's values) and has its `voices` control
#   set by the console's `set voices 1` while clicks play through it: the
#   doubles heard per click go from two to four.
# Only this bundle is on LV2_PATH, so other installed plug-ins play no part.
# Usage: lv2-hosts.sh BUNDLE_DIR ZUVOZEZ
set -euo pipefail
bundle="$(cd "$1" && pwd)"
zuvozez="$2"
uri="urn:tollervane:vo-zuvozez"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
pids=()
jackd_pid=""
# shellcheck disable=SC2317  # called by the trap
# The clients go first, then the server: a JACK server stopped while its
# clients are going away can die without leaving the system's list of
# servers, and a few such leftovers keep any new server from starting.
stop_jack() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  pids=()
  if [ -n "$jackd_pid" ]; then
    kill "$jackd_pid" 2>/dev/null || true
    wait "$jackd_pid" 2>/dev/null || true
  fi
  jackd_pid=""
}
# shellcheck disable=SC2317  # run by the EXIT trap
cleanup() {
  stop_jack
  rm -rf "$work"
}
trap cleanup EXIT
export LV2_PATH="$work/lv2"
mkdir -p "$LV2_PATH"
ln -s "$bundle" "$LV2_PATH/$(basename "$bundle")"
status=0
fail() { printf 'FAIL: %s\n' "$*" >&2; status=1; }

# Samples as raw 32-bit floats, for a byte-for-byte comparison.
raw() { sox -V1 "$1" -t f32 -; }

# 1. lv2file. Its output has the input's format: a float WAV in, one out.
sox -n -r 48000 -b 32 -e float -c 2 "$work/in.wav" synth 3 sine 180-500 sine 220-620 gain -8
# name | port values (symbol:value) | the same for zuvozez (ID=value; a
# choice as its number or text)
rows=(
  "defaults||"
  "4 voices|voices:1|voices=4"
  "a low cut|lowcut:400|lowcut=400"
  "every parameter moved|voices:1 detune:85 timing:12 width:40 lowcut:300 doubles:-9.5 dry:0 out:-6.5|voices=4 detune=85 timing=12 width=40 lowcut=300 doubles=-9.5 dry=0 out=-6.5"
)
for row in "${rows[@]}"; do
  IFS='|' read -r name ports sets <<<"$row"
  lv2file_args=() zuvozez_args=()
  for setting in $ports; do lv2file_args+=(-p "$setting"); done
  for setting in $sets; do zuvozez_args+=(--set "$setting"); done
  for block in 512 4096; do
    if ! lv2file -i "$work/in.wav" -o "$work/lv2file.wav" -b "$block" --ignore-clipping "${lv2file_args[@]}" "$uri" \
      >"$work/lv2file.log" 2>&1; then
      fail "lv2file ($name, blocks of $block) failed: $(cat "$work/lv2file.log")"
      continue
    fi
    "$zuvozez" render "$work/in.wav" "$work/zuvozez.wav" --float --no-tail --quiet --block "$block" \
      "${zuvozez_args[@]}"
    if ! cmp -s <(raw "$work/lv2file.wav") <(raw "$work/zuvozez.wav"); then
      fail "lv2file ($name, blocks of $block) differs from zuvozez render with the same settings"
    fi
  done
done
[ "$status" -eq 0 ] && echo "lv2file: ${#rows[@]} settings at two block sizes, the same bits as zuvozez"

# 2. jalv's console on a dummy JACK server of its own.
# One name per checkout, the same at every run: should a server of an earlier
# run have died without leaving the system's list of servers, the next one
# of the same name takes its place there instead of adding another.
JACK_DEFAULT_SERVER="vx-lv2-hosts-$(printf '%s' "$here" | cksum | cut -d' ' -f1)"
export JACK_DEFAULT_SERVER
# A client timeout of 10 s: with the default half second, a loaded machine
# (the other tests, a build) can leave jalv's cycle unfinished once, after
# which the server reports it unfinished at every cycle and the graph never
# runs again.
jackd -r -t 10000 -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
jackd_pid=$!
if ! jack_wait -w -t 10 >/dev/null 2>&1; then
  fail "the dummy JACK server did not start: $(cat "$work/jackd.log")"
  exit 1
fi
mkfifo "$work/console"
# The console reads commands from its standard input; the FIFO stays open
# for writing (descriptor 7) until the end.
# Line-buffered, so the log shows each answer when it is given.
stdbuf -oL jalv -x -n vxjalv -c detune=0 "$uri" <"$work/console" >"$work/jalv.log" 2>&1 &
jalv_pid=$!
pids+=("$jalv_pid")
exec 7>"$work/console"
# Clicks of 1 ms at 2 kHz, every 0.3 s.
jack_metro -n vxclicks -b 200 -f 2000 -D 1 -A 0.5 >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do
  if jack_lsp 2>/dev/null | grep -q '^vxjalv:audio_out_2$' && jack_lsp 2>/dev/null | grep -q '^vxclicks:'; then break; fi
  sleep 0.2
done
clicks="$(jack_lsp | grep '^vxclicks:' | head -n 1)"
if ! jack_connect "$clicks" vxjalv:audio_in_1 || ! jack_connect "$clicks" vxjalv:audio_in_2; then
  fail "cannot connect the clicks to jalv: $(jack_lsp | tr '\n' ' ') $(cat "$work/jalv.log")"
fi

# Three seconds of jalv's output; should the graph stall all the same, the
# check fails within a minute instead of waiting for it for good.
record() { # file
  if ! timeout 60 jack_rec -f "$1" -d 3 -b 32 vxjalv:audio_out_1 vxjalv:audio_out_2 >/dev/null 2>&1; then
    fail "jack_rec did not record 3 s of jalv's output within a minute: $(tail -n 3 "$work/jackd.log")"
    exit 1
  fi
}
sleep 0.5
record "$work/two.wav"
echo "set voices 1" >&7
sleep 0.5
record "$work/four.wav"
# A factory preset, loaded by jalv's console through lilv's state API.
preset_uri="$uri:preset:doubles-only-send"
echo "presets" >&7
echo "preset $preset_uri" >&7
sleep 0.5
echo "controls" >&7
record "$work/preset.wav"
exec 7>&-

if grep -qi "no control named\|unknown command" "$work/jalv.log"; then
  fail "jalv's console did not take 'set voices 1':
$(cat "$work/jalv.log")"
fi
counts="$(python3 "$here/click-copies.py" "$work/two.wav" "$work/four.wav")" || fail "cannot count the copies: $counts"
read -r two four <<<"$counts"
if ! python3 -c "import sys; t, f = map(float, sys.argv[1:]); sys.exit(0 if 3.5 <= t <= 4.5 and 7.0 <= f <= 9.0 else 1)" "$two" "$four"; then
  fail "jalv: onsets per click $two before and $four after 'set voices 1' (dry + doubles, both channels: 4 and 8 expected)"
fi
[ "$status" -eq 0 ] && echo "jalv: 'set voices 1' on the console: onsets per click $two -> $four"

# The preset: listed by name, its values on the controls, and it plays.
grep -qF "$preset_uri (Doubles Only (Send))" "$work/jalv.log" || fail "jalv does not list the preset $preset_uri"
for control in "voices = 1.000000" "detune = 50.000000" "lowcut = 120.000000" "doubles = 0.000000" "dry = 0.000000"; do
  grep -qF "$control" "$work/jalv.log" || fail "after loading the preset jalv does not show '$control': $(cat "$work/jalv.log")"
done
peak="$(sox "$work/preset.wav" -n stats 2>&1 | awk '/^Pk lev dB/ { print $4; exit }')"
python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) > -30 else 1)" "$peak" || fail "jalv plays silence with the preset (peak $peak dBFS)"

# lv2info lists every factory preset by its name.
info="$(lv2info "$uri")"
count=0
while IFS=$'\t' read -r name _category; do
  grep -qxF "$(printf '\t         %s' "$name")" <<<"$info" || fail "lv2info does not list the preset '$name'"
  count=$((count + 1))
done < <("$zuvozez" --list-presets)
# Stopped, the server has left the system's list of servers.
stop_jack
if grep -aF "jack-0:$JACK_DEFAULT_SERVER:" /dev/shm/jack-shm-registry >/dev/null 2>&1; then
  fail "the JACK server $JACK_DEFAULT_SERVER is still in /dev/shm/jack-shm-registry after it stopped"
fi
[ "$status" -eq 0 ] && echo "jalv: loads the preset 'Doubles Only (Send)' and plays it; lv2info lists all $count presets"
exit "$status"
