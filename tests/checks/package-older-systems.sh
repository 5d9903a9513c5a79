#!/usr/bin/env bash
# The per-user archive on the systems it promises to run on: minimal roots of
# Debian 11 (glibc 2.31, the oldest) and Debian 12, made by debootstrap
# (tests/checks/debian-root.sh). In each:
#   - install.sh on the bare root (no FreeType, Fontconfig or ALSA, as on a
#     server) fails and names each library that is missing;
#   - with those three installed (every desktop has them) it succeeds;
#   - the installed zuvozez renders the build tree's bits from WAV and FLAC,
#     and from MP3 (decoded by the libmpg123 the archive brings, which may
#     round the decoded samples otherwise) the same length within -80 dBFS;
#   - that release's lv2ls and lv2info find the LV2 in ~/.lv2 with its
#     presets; on Debian 12, lv2file runs the plug-in over a file (four voices
#     set through the control ports) with the bits of the build's renderer
#     (Debian 11's lv2file cannot connect the LV2's atom port);
#   - on Debian 12, the VST3 cases of the hosted-plug-in test pass on the
#     installed bundle: a host that links Debian 12's own libpng, libjpeg,
#     FLAC and Vorbis, other versions than those linked into the plug-in.
# Needs root (debootstrap, chroot, mount); elsewhere it says so and passes.
# Usage: package-older-systems.sh SOURCE_DIR DIST_DIR BUILD_DIR
set -euo pipefail
src="$(cd "$1" && pwd)"
dist="$(cd "$2" && pwd)"
build="$(cd "$3" && pwd)"

# shellcheck source=tests/checks/debian-root.sh
. "$src/tests/checks/debian-root.sh"
debian_root_required "older systems"
# shellcheck source=tests/checks/audio-compare.sh
. "$src/tests/checks/audio-compare.sh"
suite=""
log() { printf '[older systems] %s\n' "$*" >&2; }
fail() { printf 'FAIL (older systems, %s): %s\n' "${suite:-setup}" "$*" >&2; exit 1; }

archives=("$dist"/vo-zuvozez-*-linux-x86_64.tar.gz)
{ [ ${#archives[@]} -eq 1 ] && [ -f "${archives[0]}" ]; } || fail "expected one x86_64 archive in $dist"
top="$(basename "${archives[0]}" .tar.gz)"

debian_root_work older

# The inputs, and what the build tree's renderer makes of them.
inputs=(in.wav in.flac in.mp3)
mkdir -p "$work/inputs" "$work/expected"
sox -q -n -r 48000 -c 2 -b 24 "$work/inputs/in.wav" synth 2 pinknoise vol 0.5
sox -q -n -r 44100 -c 1 -b 16 "$work/inputs/in.flac" synth 1.5 sine 440 vol 0.5
lame --quiet -b 128 "$work/inputs/in.wav" "$work/inputs/in.mp3"
for input in "${inputs[@]}"; do
  "$build/zuvozez" render "$work/inputs/$input" "$work/expected/$input.wav" \
    --set voices=4 --set detune=70 --set lowcut=180 --float --quiet
done
# lv2file writes the input's format and renders no tail: a float WAV in, the
# samples compared as raw floats.
sox -n -r 48000 -b 32 -e float -c 2 "$work/inputs/float.wav" synth 2 sine 180-500 sine 220-620 gain -8
"$build/zuvozez" render "$work/inputs/float.wav" "$work/expected/lv2file.wav" --float --no-tail --quiet \
  --block 512 --set voices=4 --set detune=70

uri="urn:tollervane:vo-zuvozez"
home=/home/musician
desktop_libraries=(libfreetype6 libfontconfig1 libasound2)

check_system() { # suite
  suite="$1"
  local root="$work/$suite" out input presets=0 name
  debian_root "$suite" "$root"
  in_root() { in_debian_root "$root" env HOME="$home" "$@"; }
  mkdir -p "$root$home" "$root/tmp/archive"
  tar -xzf "${archives[0]}" -C "$root/tmp/archive"

  log "$suite: install.sh without the desktop libraries"
  if out="$(in_root "/tmp/archive/$top/install.sh" 2>&1)"; then
    fail "install.sh succeeded on a system without FreeType, Fontconfig and ALSA"
  fi
  for name in libfreetype.so.6 libfontconfig.so.1 libasound.so.2; do
    grep -F "missing: $name" <<<"$out" >/dev/null || { printf '%s\n' "$out" >&2; fail "install.sh does not name $name"; }
  done

  log "$suite: apt-get install ${desktop_libraries[*]} lilv-utils lv2file"
  in_root apt-get update -qq >/dev/null 2>"$work/apt.log" || { cat "$work/apt.log" >&2; fail "apt-get update failed"; }
  in_root apt-get install -y -q --no-install-recommends "${desktop_libraries[@]}" lilv-utils lv2file >"$work/apt.log" 2>&1 \
    || { cat "$work/apt.log" >&2; fail "installing the desktop libraries failed"; }
  out="$(in_root "/tmp/archive/$top/install.sh" 2>&1)" || { printf '%s\n' "$out" >&2; fail "install.sh failed"; }

  for input in "${inputs[@]}"; do
    cp "$work/inputs/$input" "$root/tmp/$input"
    in_root "$home/.local/bin/zuvozez" render "/tmp/$input" "/tmp/$input.wav" \
      --set voices=4 --set detune=70 --set lowcut=180 --float --quiet || fail "zuvozez failed on $input"
    case "$input" in
      *.mp3) same_length_and_close "$work/expected/$input.wav" "$root/tmp/$input.wav" \
        || fail "the archive's zuvozez renders $input unlike the build's" ;;
      *) cmp -s "$work/expected/$input.wav" "$root/tmp/$input.wav" \
        || fail "the archive's zuvozez renders other bits than the build's from $input" ;;
    esac
  done
  in_root ldd "$home/.local/bin/zuvozez" | grep -F "/lib/vo-zuvozez/libmpg123.so.0" >/dev/null \
    || fail "the installed zuvozez does not use the libmpg123 the archive brings"

  in_root lv2ls | grep -xF "$uri" >/dev/null || fail "lv2ls does not list $uri"
  out="$(in_root lv2info "$uri")" || fail "lv2info $uri failed"
  grep -F "$home/.lv2/VO%20Zuvozez.lv2/" <<<"$out" >/dev/null || fail "lv2info does not find $uri in ~/.lv2"
  while IFS=$'\t' read -r name _; do
    grep -xF "$(printf '\t         %s' "$name")" <<<"$out" >/dev/null || fail "lv2info does not list the preset '$name'"
    presets=$((presets + 1))
  done < <("$build/zuvozez" --list-presets)
  log "$suite: installs, renders the build's bits, LV2 found with $presets presets"
  # Debian 11's lv2file (0.84) cannot connect an atom port, which the LV2 has.
  [ "$suite" != bullseye ] || return 0
  cp "$work/inputs/float.wav" "$root/tmp/float.wav"
  in_root lv2file -i /tmp/float.wav -o /tmp/lv2file.wav -b 512 --ignore-clipping -p voices:1 -p detune:70 "$uri" \
    >"$work/lv2file.log" 2>&1 || { cat "$work/lv2file.log" >&2; fail "lv2file could not run the LV2"; }
  cmp -s <(raw "$root/tmp/lv2file.wav") <(raw "$work/expected/lv2file.wav") \
    || { cat "$work/lv2file.log" >&2; fail "the LV2 run by lv2file renders other bits than the build's renderer"; }
  log "$suite: lv2file runs the LV2 with the build's bits"
}

check_system bullseye

check_system bookworm
# The installed VST3 in the hosted test, which has the build tree's bundle
# path compiled in: inside the root that path leads to the installed bundle.
# The test links Debian 12's libraries; they are installed into the root
# from the packages that hold them here.
hosted="skipped (HostedPluginTests is not built in $build)"
if [ -x "$build/HostedPluginTests" ]; then
  root="$work/bookworm"
  vst3_dir="$build/VOZuvozez_artefacts/Release/VST3"
  mkdir -p "$root$vst3_dir" "$root/opt/vx-test"
  ln -s "$home/.vst3/VO Zuvozez.vst3" "$root$vst3_dir/VO Zuvozez.vst3"
  cp "$build/HostedPluginTests" "$root/opt/vx-test/"
  mapfile -t needed < <(in_root ldd /opt/vx-test/HostedPluginTests | awk '/not found/ { print $1 }' \
    | while read -r soname; do { dpkg-query -S "/usr/lib/x86_64-linux-gnu/$soname" 2>/dev/null || true; } \
      | cut -d: -f1; done | sort -u)
  if [ ${#needed[@]} -gt 0 ]; then
    in_root apt-get install -y -q --no-install-recommends "${needed[@]}" >"$work/apt.log" 2>&1 \
      || { cat "$work/apt.log" >&2; fail "installing the hosted test's libraries failed"; }
  fi
  in_root /opt/vx-test/HostedPluginTests --gtest_brief=1 --gtest_filter='Bundles/*/VST3' >"$work/hosted.log" 2>&1 \
    || { cat "$work/hosted.log" >&2; fail "HostedPluginTests failed on the archive's VST3"; }
  passed="$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\?\.$/\1/p' "$work/hosted.log")"
  [ "${passed:-0}" -gt 0 ] || { cat "$work/hosted.log" >&2; fail "no VST3 case of HostedPluginTests ran"; }
  hosted="$passed tests of HostedPluginTests passed on the archive's VST3"
fi

echo "older systems: the archive installs on Debian 11 and 12 (naming the libraries a bare system lacks), its renderer renders the build's bits and lv2info finds its LV2 on both, lv2file runs that LV2 with the build's bits on Debian 12; $hosted"
