#!/usr/bin/env bash
# Copies the built plug-ins into the per-user locations hosts scan.
set -euo pipefail
BUILD_DIR="${BUILD_DIR:-build/release}"
ART="$BUILD_DIR/VOZuvozez_artefacts/Release"

install_dir() { # source bundle, destination folder
  mkdir -p "$2"
  rm -rf "$2/$(basename "$1")"
  cp -R "$1" "$2/"
  printf '%-11s %s\n' "$3" "$2/$(basename "$1")"
}

install_dir "$ART/VST3/VO Zuvozez.vst3" "$HOME/.vst3" "VST3:"
install_dir "$ART/LV2/VO Zuvozez.lv2" "$HOME/.lv2" "LV2:"
mkdir -p "$HOME/.local/bin"
install -m 755 "$ART/Standalone/VO Zuvozez" "$HOME/.local/bin/vo-zuvozez"
printf '%-11s %s\n' "Standalone:" "$HOME/.local/bin/vo-zuvozez"
install -p -m 755 "$BUILD_DIR/zuvozez" "$HOME/.local/bin/zuvozez"
printf '%-11s %s\n' "Renderer:" "$HOME/.local/bin/zuvozez"
