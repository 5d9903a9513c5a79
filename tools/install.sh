#!/usr/bin/env bash
# Copies the built plug-ins and programs into the per-user locations hosts
# scan and shells search; with --uninstall removes exactly those again.
# Usage: tools/install.sh [--uninstall]   (BUILD_DIR: the build, build/release)
set -euo pipefail
BUILD_DIR="${BUILD_DIR:-build/release}"
ART="$BUILD_DIR/VOZuvozez_artefacts/Release"

# What gets installed where: one label, installed path and built source each.
LABELS=("VST3:" "LV2:" "CLAP:" "Standalone:" "Renderer:")
DESTS=("$HOME/.vst3/VO Zuvozez.vst3" "$HOME/.lv2/VO Zuvozez.lv2" "$HOME/.clap/VO Zuvozez.clap" "$HOME/.local/bin/vo-zuvozez" "$HOME/.local/bin/zuvozez")
SOURCES=("$ART/VST3/VO Zuvozez.vst3" "$ART/LV2/VO Zuvozez.lv2" "$ART/CLAP/VO Zuvozez.clap" "$ART/Standalone/VO Zuvozez" "$BUILD_DIR/zuvozez")

# The VST3's factory presets go where VST3 hosts look for this plug-in's
# presets (the LV2's and CLAP's are inside their bundles). Hosts save the
# user's own presets into the same folder, so only the factory files are
# written and removed, one by one: "<category>/<name>.vstpreset", as
# presets/*.preset name them.
PRESET_DIR="$HOME/.vst3/presets/Tollervane/VO Zuvozez"
PRESET_SOURCE="$ART/VST3 Presets"

factory_preset_files() {
  local file name category
  for file in "$(dirname "$0")/../presets/"*.preset; do
    name="$(sed -n 's/^name = //p' "$file")"
    category="$(sed -n 's/^category = //p' "$file")"
    printf '%s/%s.vstpreset\n' "$category" "$name"
  done
}

# The folders the items go into; uninstalling removes them only when nothing
# else is left in them (deepest first, so ~/.local goes after ~/.local/bin).
FOLDERS=("$PRESET_DIR" "$HOME/.vst3/presets/Tollervane" "$HOME/.vst3/presets" "$HOME/.vst3" "$HOME/.lv2" "$HOME/.clap" "$HOME/.local/bin" "$HOME/.local")

install_items() {
  local i label dest src
  for i in "${!DESTS[@]}"; do
    label="${LABELS[$i]}" dest="${DESTS[$i]}" src="${SOURCES[$i]}"
    mkdir -p "$(dirname "$dest")"
    if [ -d "$src" ]; then
      rm -rf "$dest"
      cp -R "$src" "$dest"
    else
      install -p -m 755 "$src" "$dest"
    fi
    printf '%-14s %s\n' "$label" "$dest"
  done
  mkdir -p "$PRESET_DIR"
  cp -R "$PRESET_SOURCE/." "$PRESET_DIR/"
  printf '%-14s %s\n' "VST3 presets:" "$PRESET_DIR"
}

uninstall_items() {
  local i dest folder
  for i in "${!DESTS[@]}"; do
    dest="${DESTS[$i]}"
    if [ -e "$dest" ] || [ -L "$dest" ]; then
      rm -rf "$dest"
      printf '%-14s removed %s\n' "${LABELS[$i]}" "$dest"
    fi
  done
  local file removed=0
  while IFS= read -r file; do
    if [ -f "$PRESET_DIR/$file" ]; then
      rm -f "$PRESET_DIR/$file"
      removed=$((removed + 1))
      rmdir "$(dirname "$PRESET_DIR/$file")" 2>/dev/null || true
    fi
  done < <(factory_preset_files)
  if [ "$removed" -gt 0 ]; then
    printf '%-14s removed %s factory presets from %s\n' "VST3 presets:" "$removed" "$PRESET_DIR"
  fi
  for folder in "${FOLDERS[@]}"; do
    if [ -d "$folder" ] && [ -z "$(ls -A "$folder")" ]; then
      rmdir "$folder"
    fi
  done
}

case "${1:-}" in
  "") install_items ;;
  --uninstall) uninstall_items ;;
  *)
    echo "usage: $0 [--uninstall]" >&2
    exit 2
    ;;
esac
