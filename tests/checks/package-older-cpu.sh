#!/usr/bin/env bash
# The packaged renderer on a processor without AVX: qemu-user emulating a
# Nehalem (SSE4.2, no AVX) runs /usr/bin/zuvozez from the .deb (and the
# archive's bin/zuvozez), where the
# engine picks its generic build at load time, and it must render the same
# bits as on this machine (which picks AVX2 or AVX-512 where it has them).
# qemu-user hides AVX from the processor's feature flags but still runs AVX
# instructions, so the objects linked into the packaged programs and
# plug-ins are read too: only the two dispatched renderers may hold AVX
# (VEX or EVEX encoded) instructions.
# Usage: package-older-cpu.sh DIST_DIR BUILD_DIR
set -euo pipefail
dist="$(cd "$1" && pwd)"
build="$(cd "$2" && pwd)"
CPU="Nehalem"

work="$(mktemp -d "${TMPDIR:-/tmp}/vx-oldcpu-XXXXXX")"
trap 'rm -rf "$work"' EXIT
fail() { printf 'FAIL (older CPU): %s\n' "$*" >&2; exit 1; }

debs=("$dist"/vo-zuvozez_*_amd64.deb)
{ [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ]; } || fail "expected one .deb in $dist"
dpkg-deb -x "${debs[0]}" "$work/root"
renderer="$work/root/usr/bin/zuvozez"

targets=(zuvozez VOZuvozez_VST3 VOZuvozez_LV2 VOZuvozez_Standalone)
if ninja -C "$build" -t targets all | grep '^VOZuvozez_CLAP:' >/dev/null; then targets+=(VOZuvozez_CLAP); fi
objects=0
while IFS= read -r object; do
  objects=$((objects + 1))
  case "$object" in *DoublerVoicesAvx2.cpp.o | *DoublerVoicesAvx512.cpp.o) continue ;; esac
  if objdump -d --no-show-raw-insn "$build/$object" | grep -E '^ +[0-9a-f]+:\s+v[a-z0-9]+\s.*%[xyz]mm' >/dev/null; then
    fail "$object holds AVX instructions outside the dispatched renderers"
  fi
done < <(ninja -C "$build" -t inputs "${targets[@]}" | grep '\.o$' | LC_ALL=C sort -u)
[ "$objects" -gt 10 ] || fail "found only $objects objects of the packaged targets in $build"

sox -q -n -r 44100 -c 1 -b 16 "$work/mono.wav" synth 1.5 pinknoise vol 0.7
sox -q -n -r 48000 -c 2 -b 24 "$work/stereo.wav" synth 1.5 pinknoise vol 0.5
# A table of renders: input and settings; each compared native against emulated.
cases=(
  "mono.wav|--set voices=2"
  "stereo.wav|--set voices=4 --set detune=100 --set timing=80 --set width=30"
  "stereo.wav|--set voices=4 --set lowcut=600 --set doubles=3 --block 37"
)
# The archive's renderer (its own build, for older systems) too: its bits
# under emulation must be those of the .deb's renderer run natively.
archives=("$dist"/vo-zuvozez-*-linux-x86_64.tar.gz)
{ [ ${#archives[@]} -eq 1 ] && [ -f "${archives[0]}" ]; } || fail "expected one x86_64 archive in $dist"
tar -xzf "${archives[0]}" -C "$work"
archive_renderer="$work/$(basename "${archives[0]}" .tar.gz)/bin/zuvozez"
i=0
for entry in "${cases[@]}"; do
  input="${entry%%|*}"
  read -r -a settings <<<"${entry#*|}"
  "$renderer" render "$work/$input" "$work/native-$i.wav" "${settings[@]}" --float --quiet \
    || fail "the packaged renderer failed natively ($entry)"
  for packaged in "$renderer" "$archive_renderer"; do
    qemu-x86_64 -cpu "$CPU" -L / "$packaged" render "$work/$input" "$work/emulated-$i.wav" "${settings[@]}" --float --quiet \
      || fail "$packaged failed under qemu -cpu $CPU ($entry)"
    cmp -s "$work/native-$i.wav" "$work/emulated-$i.wav" || fail "bits of $packaged differ under -cpu $CPU ($entry)"
  done
  i=$((i + 1))
done
native="generic"
grep -qw avx2 /proc/cpuinfo && native="AVX2"
grep -qw avx512f /proc/cpuinfo && native="AVX-512"
echo "older CPU: no AVX outside the dispatched renderers in $objects objects; the packaged renderers (.deb and archive) give the same bits under qemu -cpu $CPU (generic) as natively ($native), $i renders"
