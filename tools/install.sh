#!/usr/bin/env bash
# Copies the built plug-ins and programs into the per-user locations hosts
# scan and shells search; with --uninstall removes exactly those again.
# Usage: tools/install.sh [--uninstall]   (BUILD_DIR: the build, build/release)
set -euo pipefail
BUILD_DIR="${BUILD_DIR:-build/release}"
ART="$BUILD_DIR/VOZuvozez_artefacts/Release"

# What gets installed where: one label, installed path and built source each.
# The VST3's factory presets go where VST3 hosts look for a vendor's and
# plug-in's presets (the LV2's and CLAP's are inside their bundles).
LABELS=("VST3:" "VST3 presets:" "LV2:" "CLAP:" "Standalone:" "Renderer:")
DESTS=("$HOME/.vst3/VO Zuvozez.vst3" "$HOME/.vst3/presets/Tollervane/VO Zuvozez" "$HOME/.lv2/VO Zuvozez.lv2" "$HOME/.clap/VO Zuvozez.clap" "$HOME/.local/bin/vo-zuvozez" "$HOME/.local/bin/zuvozez")
SOURCES=("$ART/VST3/VO Zuvozez.vst3" "$ART/VST3 Presets" "$ART/LV2/VO Zuvozez.lv2" "$ART/CLAP/VO Zuvozez.clap" "$ART/Standalone/VO Zuvozez" "$BUILD_DIR/zuvozez")

# The folders the items go into; uninstalling removes them only when nothing
# else is left in them (deepest first, so ~/.local goes after ~/.local/bin).
FOLDERS=("$HOME/.vst3/presets/Tollervane" "$HOME/.vst3/presets" "$HOME/.vst3" "$HOME/.lv2" "$HOME/.clap" "$HOME/.local/bin" "$HOME/.local")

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
