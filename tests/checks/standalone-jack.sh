#!/usr/bin/env bash
# The Standalone has JACK support built in but does not link libjack: it
# opens the library when it looks for JACK devices, so it also starts on a
# machine without JACK and then offers ALSA alone.
# Usage: standalone-jack.sh STANDALONE_BINARY
set -euo pipefail
app="$1"

needed="$(LC_ALL=C readelf -d "$app" | awk '/\(NEEDED\)/ { print $NF }')"
if grep -qi 'jack' <<<"$needed"; then
  printf 'FAIL: %s links JACK at start-up:\n%s\n' "$app" "$needed" >&2
  exit 1
fi
if ! grep -q 'libjack\.so\.0' "$app"; then
  printf 'FAIL: %s has no JACK device type (libjack.so.0 is never opened)\n' "$app" >&2
  exit 1
fi
echo "JACK is opened at run time; start-up needs only: $(tr '\n' ' ' <<<"$needed")"
