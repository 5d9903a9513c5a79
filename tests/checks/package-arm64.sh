#!/usr/bin/env bash
# The 64-bit Arm archive (`make package ARCH=arm64`, built for older
# systems like the x86-64 one) against this machine's build, under
# qemu-aarch64 over the Debian 11 arm64 build root (glibc 2.31, the oldest
# system the archive supports):
#   - its zuvozez renders the bits the x86-64 build's renderer renders:
#     defaults, four voices with every parameter moved, a mono input, at
#     44.1 and 96 kHz, a FLAC; from an MP3 (decoded by the libmpg123 it
#     brings) the same length within -80 dBFS;
#   - a state saved by either renderer opens in the other, which then
#     renders what the saving one renders;
#   - its CLAP and its VST3, loaded by our test hosts built for arm64
#     (VxHostedRender of the arm64 .deb's build, under qemu-aarch64 over the
#     Debian 12 arm64 root it was built on), render the bits this machine's
#     build renders through the same hosts;
#   - its plug-ins and programs are aarch64 code, and the plug-ins export
#     nothing but their entry points (checked when packaged).
# Usage: package-arm64.sh SOURCE_DIR DIST_DIR BUILD_DIR ARM64_BUILD_DIR
#        (BUILD_DIR: this machine's Release build; ARM64_BUILD_DIR: the arm64
#        .deb's, tools/root-build.sh deb aarch64)
set -euo pipefail
src="$(cd "$1" && pwd)"
dist="$(cd "$2" && pwd)"
build="$(cd "$3" && pwd)"
arm_build="$(cd "$4" && pwd)"

# shellcheck source=tests/checks/audio-compare.sh
. "$src/tests/checks/audio-compare.sh"
case_name="unpack"
fail() { printf 'FAIL (arm64, %s): %s\n' "$case_name" "$*" >&2; exit 1; }

archives=("$dist"/vo-zuvozez-*-linux-aarch64.tar.gz)
{ [ ${#archives[@]} -eq 1 ] && [ -f "${archives[0]}" ]; } || fail "expected one aarch64 archive in $dist"
(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match"
root="$("$src/tools/setup.sh" --build-root aarch64)"

work="$(mktemp -d "${TMPDIR:-/tmp}/vx-arm64-XXXXXX")"
trap 'rm -rf "$work"' EXIT
tar -xzf "${archives[0]}" -C "$work"
top="$work/$(basename "${archives[0]}" .tar.gz)"
arm=(qemu-aarch64 -L "$root" "$top/bin/zuvozez")
x86=("$build/zuvozez")

for binary in "$top/bin/zuvozez" "$top/bin/vo-zuvozez" "$top/VO Zuvozez.lv2/libVO Zuvozez.so" \
  "$top/VO Zuvozez.vst3/Contents/aarch64-linux/VO Zuvozez.so" "$top/VO Zuvozez.clap"; do
  [ -f "$binary" ] || fail "the archive has no ${binary#"$top"/}"
  file -b "$binary" | grep -F 'ARM aarch64' >/dev/null || fail "${binary#"$top"/} is not aarch64 code"
done
"${arm[@]}" --version >/dev/null || fail "the aarch64 zuvozez does not start under qemu-aarch64"

# Each case: a name, the input (sox's synth arguments, or an existing file)
# and the render's settings.
every=(--set voices=4 --set detune=80 --set timing=65 --set width=35 --set lowcut=240
  --set doubles=-9 --set dry=Off --set out=-3)
sox -q -n -r 44100 -c 2 -b 24 "$work/stereo-44k.wav" synth 3 pinknoise vol 0.5
sox -q -n -r 96000 -c 2 -b 24 "$work/stereo-96k.wav" synth 2 pinknoise vol 0.5
sox -q -n -r 44100 -c 1 -b 16 "$work/mono-44k.wav" synth 2 sine 220 vol 0.6
sox -q -n -r 96000 -c 1 -b 24 "$work/mono-96k.flac" synth 2 sine 330 vol 0.6
lame --quiet -b 160 "$work/stereo-44k.wav" "$work/stereo-44k.mp3"
render_case() { # name input settings...
  local name="$1" input="$2"
  shift 2
  case_name="$name"
  "${x86[@]}" render "$input" "$work/$name-x86.wav" --float --quiet "$@" || fail "the x86-64 renderer failed"
  "${arm[@]}" render "$input" "$work/$name-arm.wav" --float --quiet "$@" || fail "the aarch64 renderer failed"
  case "$input" in
    *.mp3) same_length_and_close "$work/$name-x86.wav" "$work/$name-arm.wav" \
      || fail "the aarch64 renderer renders the MP3 unlike the x86-64 one" ;;
    *) cmp -s "$work/$name-x86.wav" "$work/$name-arm.wav" || fail "the aarch64 renderer renders other bits" ;;
  esac
}
render_case "defaults, 44.1 kHz" "$work/stereo-44k.wav"
render_case "defaults, 96 kHz" "$work/stereo-96k.wav"
render_case "every parameter, 44.1 kHz" "$work/stereo-44k.wav" "${every[@]}"
render_case "every parameter, 96 kHz" "$work/stereo-96k.wav" "${every[@]}"
render_case "mono in, 44.1 kHz" "$work/mono-44k.wav" "${every[@]}"
render_case "mono FLAC in, 96 kHz" "$work/mono-96k.flac" --set voices=4 --set width=100
render_case "MP3 in" "$work/stereo-44k.mp3" --set voices=4

# A state saved on one architecture, opened on the other.
case_name="state from x86-64"
"${x86[@]}" render "$work/stereo-44k.wav" "$work/saved-x86.wav" --float --quiet "${every[@]}" \
  --save-state "$work/x86.state" || fail "the x86-64 renderer could not save its state"
"${arm[@]}" render "$work/stereo-44k.wav" "$work/opened-arm.wav" --float --quiet --state "$work/x86.state" \
  || fail "the aarch64 renderer could not open the x86-64 state"
cmp -s "$work/saved-x86.wav" "$work/opened-arm.wav" || fail "the x86-64 state renders other bits on aarch64"
case_name="state from aarch64"
"${arm[@]}" render "$work/mono-44k.wav" "$work/saved-arm.wav" --float --quiet --preset "Extreme Wide" \
  --save-state "$work/arm.state" || fail "the aarch64 renderer could not save its state"
"${x86[@]}" render "$work/mono-44k.wav" "$work/opened-x86.wav" --float --quiet --state "$work/arm.state" \
  || fail "the x86-64 renderer could not open the aarch64 state"
cmp -s "$work/saved-arm.wav" "$work/opened-x86.wav" || fail "the aarch64 state renders other bits on x86-64"

# The plug-ins in our test hosts, the arm64 build against this machine's.
case_name="test hosts"
deb_root="$(sed -n 's/^VX_BUILD_ROOT:[A-Z]*=//p' "$arm_build/CMakeCache.txt")"
[ -x "$arm_build/VxHostedRender" ] || fail "no VxHostedRender in $arm_build"
[ -x "$build/VxHostedRender" ] || fail "no VxHostedRender in $build"
plugin_of() { # format build-or-archive cpu
  if [ "$1" = clap ]; then printf '%s' "$2/VO Zuvozez.clap"; else printf '%s' "$2/VO Zuvozez.vst3/Contents/$3-linux/VO Zuvozez.so"; fi
}
reference_render() { # format output rate channels settings...
  local format="$1" out="$2"
  shift 2
  "$build/VxHostedRender" "$format" "$(plugin_of "$format" "$build/VOZuvozez_artefacts/Release/${format^^}" x86_64)" "$out" "$@"
}
other_render() {
  local format="$1" out="$2"
  shift 2
  qemu-aarch64 -L "$deb_root" "$arm_build/VxHostedRender" "$format" "$(plugin_of "$format" "$top" aarch64)" "$out" "$@"
}
hosted="$(hosted_renders_match "$work")"

echo "arm64: the archive's renderer renders the x86-64 bits in 7 cases under qemu-aarch64 (Debian 11 arm64), and states open across both; its CLAP and VST3 in our test hosts built for arm64 render the x86-64 bits in $hosted cases"
