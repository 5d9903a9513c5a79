#!/usr/bin/env bash
# The per-user archive as a musician uses it: unpacked into a folder whose
# name has spaces and non-ASCII letters, install.sh into a throw-away home
# (empty, or holding other plug-ins, programs and settings), a second install
# over the first, a render with the installed zuvozez that matches the build
# tree's renderer bit for bit, then uninstall.sh: the home must be exactly as
# before, every other file untouched.
# Usage: package-archive.sh DIST_DIR BUILD_DIR
set -euo pipefail
dist="$(cd "$1" && pwd)"
build="$(cd "$2" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"

work="$(mktemp -d "${TMPDIR:-/tmp}/vx-archive-XXXXXX")"
trap 'rm -rf "$work"' EXIT
case_name="unpack"
fail() { printf 'FAIL (%s): %s\n' "$case_name" "$*" >&2; exit 1; }

archives=("$dist"/vo-zuvozez-*-linux-x86_64.tar.gz)
{ [ ${#archives[@]} -eq 1 ] && [ -f "${archives[0]}" ]; } || fail "expected one archive in $dist"
(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match"

unpacked_parent="$work/Downloads/Plug-ins für Gesang ♪ (neu)"
mkdir -p "$unpacked_parent"
tar -xzf "${archives[0]}" -C "$unpacked_parent"
top="$(basename "${archives[0]}" .tar.gz)"
[ -x "$unpacked_parent/$top/install.sh" ] || fail "no install.sh at the archive's top"
# Renamed as a user might, so the scripts cannot rely on the folder's name.
unpacked="$unpacked_parent/VO Zuvozez ünï cödé"
mv "$unpacked_parent/$top" "$unpacked"
has_clap=false
[ -e "$unpacked/VO Zuvozez.clap" ] && has_clap=true

# Every path under the home with its type, mode and content, sorted bytewise.
snapshot() {
  (cd "$1" && find . -mindepth 1 -printf '%y %m %p\n' | LC_ALL=C sort \
    && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum)
}

# The user's environment: nothing of this machine's but the basic PATH.
as_user() { env -i HOME="$home" PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 "$@"; }

populate_empty() { :; }
populate_others() {
  mkdir -p "$1/.vst3/Other.vst3/Contents" "$1/.lv2/other.lv2" "$1/.clap" "$1/.local/bin" \
    "$1/.local/share/applications" "$1/.local/share/man/man1" "$1/.config"
  echo x >"$1/.vst3/Other.vst3/Contents/file"
  echo x >"$1/.lv2/other.lv2/manifest.ttl"
  echo x >"$1/.clap/Other.clap"
  # The user's own presets, which hosts save where ours go.
  mkdir -p "$1/.vst3/presets/Tollervane/VO Zuvozez/Vocals"
  echo x >"$1/.vst3/presets/Tollervane/VO Zuvozez/My Take.vstpreset"
  echo x >"$1/.vst3/presets/Tollervane/VO Zuvozez/Vocals/Mine.vstpreset"
  printf '#!/bin/sh\n' >"$1/.local/bin/other-tool"
  echo x >"$1/.local/share/applications/other.desktop"
  echo x >"$1/.config/VO Zuvozez.settings"
}

sox -q -n -r 48000 -c 2 -b 24 "$work/in put ü.wav" synth 2 pinknoise vol 0.5
"$build/zuvozez" render "$work/in put ü.wav" "$work/expected.wav" --set voices=4 --set detune=70 --float --quiet

for case_name in empty others; do
  home="$work/homes/$case_name/home with spaces ø"
  mkdir -p "$home"
  "populate_$case_name" "$home"
  before="$(snapshot "$home")"

  # Run by its full path from elsewhere, then again over the first install.
  (cd / && as_user "$unpacked/install.sh" >"$work/install.log") || fail "install.sh failed: $(cat "$work/install.log")"
  (cd "$unpacked" && as_user ./install.sh >/dev/null) || fail "second install.sh failed"

  [ -f "$home/.vst3/VO Zuvozez.vst3/Contents/x86_64-linux/VO Zuvozez.so" ] || fail "VST3 not installed"
  [ -f "$home/.lv2/VO Zuvozez.lv2/manifest.ttl" ] || fail "LV2 not installed"
  [ -f "$home/.lv2/VO Zuvozez.lv2/presets.ttl" ] || fail "LV2 presets not installed"
  "$here/factory-presets-installed.sh" "$unpacked/VST3 Presets" \
    "$home/.vst3/presets/Tollervane/VO Zuvozez" "$("$build/zuvozez" --list-presets | wc -l)" \
    || fail "the VST3 factory presets are not installed"
  if $has_clap; then [ -f "$home/.clap/VO Zuvozez.clap" ] || fail "CLAP not installed"; fi
  [ -x "$home/.local/bin/vo-zuvozez" ] || fail "Standalone not installed"
  [ -x "$home/.local/bin/zuvozez" ] || fail "renderer not installed"
  [ -f "$home/.local/share/man/man1/zuvozez.1.gz" ] || fail "manual page not installed"
  desktop="$home/.local/share/applications/vo-zuvozez.desktop"
  desktop-file-validate "$desktop" || fail "installed desktop entry is invalid"
  grep -qxF "Exec=\"$home/.local/bin/vo-zuvozez\"" "$desktop" || fail "desktop entry does not name the installed app"
  grep -qF "$home/.local/bin is not on your PATH" "$work/install.log" || fail "no hint about PATH"

  as_user "$home/.local/bin/zuvozez" render "$work/in put ü.wav" "$work/out-$case_name.wav" \
    --set voices=4 --set detune=70 --float --quiet || fail "the installed renderer failed"
  cmp -s "$work/expected.wav" "$work/out-$case_name.wav" || fail "the installed renderer's output differs from the build's"

  # The copy the install keeps in the home, or the one in the archive.
  if [ "$case_name" = empty ]; then
    as_user "$home/.local/share/vo-zuvozez/uninstall.sh" >/dev/null || fail "uninstall.sh failed"
  else
    as_user "$unpacked/uninstall.sh" >/dev/null || fail "uninstall.sh failed"
  fi
  after="$(snapshot "$home")"
  if [ "$before" != "$after" ]; then
    diff <(printf '%s\n' "$before") <(printf '%s\n' "$after") >&2 || true
    fail "the home differs after uninstalling (< before, > after)"
  fi
  as_user "$unpacked/uninstall.sh" >/dev/null || fail "uninstalling again failed"
done
echo "archive: installs, renders the build's bits and uninstalls to the home as it was"
