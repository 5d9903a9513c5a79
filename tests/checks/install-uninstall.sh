#!/usr/bin/env bash
# `tools/install.sh` and then `make uninstall` into throw-away home folders
# (a name with spaces and non-ASCII letters): the install puts every item in
# place, a second install over it works, and the uninstall leaves the home
# exactly as it was before, files of other programs included.
# Usage: install-uninstall.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
root="$1"
build="$2"

work="$(mktemp -d "${TMPDIR:-/tmp}/vx-install-XXXXXX")"
trap 'rm -rf "$work"' EXIT

fail() { printf 'FAIL (%s): %s\n' "$case_name" "$*" >&2; exit 1; }

# Every path under the home folder with its type, sorted bytewise.
snapshot() { (cd "$1" && find . -mindepth 1 -printf '%y %p\n' | LC_ALL=C sort); }

populate_empty() { :; }
populate_others() {
  mkdir -p "$1/.vst3/Other.vst3/Contents" "$1/.lv2/other.lv2" "$1/.clap" "$1/.local/bin" "$1/.local/share/keep" "$1/.config"
  echo x >"$1/.clap/Other.clap"
  echo x >"$1/.vst3/Other.vst3/Contents/file"
  echo x >"$1/.lv2/other.lv2/manifest.ttl"
  printf '#!/bin/sh\n' >"$1/.local/bin/other-tool"
  echo x >"$1/.config/VO Zuvozez.settings"
  mkdir -p "$1/.vst3/presets/Tollervane/Another Plug-in" "$1/.vst3/presets/Other Vendor/Synth"
  echo x >"$1/.vst3/presets/Tollervane/Another Plug-in/Mine.vstpreset"
  echo x >"$1/.vst3/presets/Other Vendor/Synth/Mine.vstpreset"
  # The user's own presets, which hosts save where ours go.
  mkdir -p "$1/.vst3/presets/Tollervane/VO Zuvozez/Vocals"
  echo x >"$1/.vst3/presets/Tollervane/VO Zuvozez/My Take.vstpreset"
  echo x >"$1/.vst3/presets/Tollervane/VO Zuvozez/Vocals/Mine.vstpreset"
}
populate_empty_folders() { mkdir -p "$1/.local/share"; }

for case_name in empty others empty_folders; do
  home="$work/$case_name/home ünï cödé"
  mkdir -p "$home"
  "populate_$case_name" "$home"
  before="$(snapshot "$home")"

  HOME="$home" BUILD_DIR="$build" "$root/tools/install.sh" >/dev/null
  HOME="$home" BUILD_DIR="$build" "$root/tools/install.sh" >/dev/null

  [ -n "$(find "$home/.vst3/VO Zuvozez.vst3/Contents" -name 'VO Zuvozez.so')" ] || fail "VST3 not installed"
  [ -f "$home/.lv2/VO Zuvozez.lv2/manifest.ttl" ] || fail "LV2 not installed"
  [ -f "$home/.lv2/VO Zuvozez.lv2/presets.ttl" ] || fail "LV2 presets not installed"
  "$root/tests/checks/factory-presets-installed.sh" "$build/VOZuvozez_artefacts/Release/VST3 Presets" \
    "$home/.vst3/presets/Tollervane/VO Zuvozez" "$(find "$root/presets" -name '*.preset' | wc -l)" \
    || fail "the VST3 factory presets are not installed"
  cmp -s "$home/.clap/VO Zuvozez.clap" "$build/VOZuvozez_artefacts/Release/CLAP/VO Zuvozez.clap" || fail "CLAP not installed"
  [ -x "$home/.local/bin/vo-zuvozez" ] || fail "Standalone not installed"
  [ -x "$home/.local/bin/zuvozez" ] || fail "renderer not installed"
  cmp -s "$home/.local/bin/zuvozez" "$build/zuvozez" || fail "installed renderer differs from the build"

  # The Makefile's target, as a user runs it (HOME decides where it looks).
  HOME="$home" make -s -C "$root" uninstall >/dev/null
  after="$(snapshot "$home")"
  if [ "$before" != "$after" ]; then
    diff <(printf '%s\n' "$before") <(printf '%s\n' "$after") >&2 || true
    fail "the home folder differs after uninstalling (< before, > after)"
  fi

  # Uninstalling what is not there is quiet and succeeds.
  HOME="$home" make -s -C "$root" uninstall >/dev/null || fail "second uninstall failed"
done
echo "install and uninstall: home folders as before"
