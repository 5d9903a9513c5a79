#!/usr/bin/env bash
# Renders the demo with the installed renderer: a short spoken phrase
# (espeak-ng) as out/demo-dry.wav, doubled with "4 Voices" as
# out/demo-doubled.wav, and with every factory preset as
# out/presets/<preset>.wav (to review the presets by ear), then prints the
# paths with their peak levels.
# Each file is made again only when what it is made from is newer.
set -euo pipefail
OUT_DIR="${OUT_DIR:-out}"
RENDERER="${RENDERER:-$HOME/.local/bin/zuvozez}"
PHRASE="Two voices are better than one, and four are better still."
dry="$OUT_DIR/demo-dry.wav"
doubled="$OUT_DIR/demo-doubled.wav"

mkdir -p "$OUT_DIR"
if [ ! -s "$dry" ] || [ "$0" -nt "$dry" ]; then
  # Half amplitude (about -7 dBFS peak) leaves room for the added voices.
  espeak-ng -a 50 -w "$dry.tmp" "$PHRASE"
  mv "$dry.tmp" "$dry"
fi
if [ ! -s "$doubled" ] || [ "$dry" -nt "$doubled" ] || [ "$RENDERER" -nt "$doubled" ]; then
  "$RENDERER" render "$dry" "$doubled" --set "voices=4 Voices"
fi

# One file per factory preset; the folder is made afresh when any is stale,
# so a renamed or removed preset leaves no file behind.
presets_dir="$OUT_DIR/presets"
if [ ! -d "$presets_dir" ] || [ "$dry" -nt "$presets_dir" ] || [ "$RENDERER" -nt "$presets_dir" ]; then
  rm -rf "$presets_dir.tmp"
  mkdir -p "$presets_dir.tmp"
  while IFS=$'\t' read -r name _category; do
    "$RENDERER" render "$dry" "$presets_dir.tmp/$name.wav" --preset "$name" --quiet
  done < <("$RENDERER" --list-presets)
  rm -rf "$presets_dir"
  mv "$presets_dir.tmp" "$presets_dir"
fi

peak_db() { sox "$1" -n stats 2>&1 | awk '/^Pk lev dB/ { print $4; exit }'; }
printf '%-11s %s (peak %s dBFS)\n' "Demo dry:" "$dry" "$(peak_db "$dry")"
printf '%-11s %s (peak %s dBFS)\n' "Demo 4x:" "$doubled" "$(peak_db "$doubled")"
printf '%-11s %s (%s files, one per factory preset)\n' "Presets:" "$presets_dir/" "$(find "$presets_dir" -name '*.wav' | wc -l)"
