#!/usr/bin/env bash
# The .deb on a Debian 12 system that has nothing of the build: a minimal
# root made by debootstrap from the mirror this machine's apt sources name
# (kept in ~/.cache/vo-zuvozez/clean-root, made again after 30 days), where
#   - `apt-get install ./vo-zuvozez_…deb` pulls the runtime libraries and
#     nothing of the build (no compiler, no -dev package);
#   - /usr/bin/zuvozez renders the bits the build tree's renderer renders;
#   - lv2ls and lv2info (lilv-utils, installed after the package as a test
#     tool) find the LV2 under its URI in /usr/lib/lv2;
#   - the hosted-plug-in test (HostedPluginTests, from the build) loads the
#     installed VST3 there and compares it with its processor;
#   - `apt-get purge` leaves no file of the package, and with the packages
#     it pulled in purged too, the file list is the one before the install.
# With ARCH arm64, the arm64 .deb on a Debian 12 arm64 root, whose programs
# run through qemu-user-static: its renderer against this machine's, and in
# place of HostedPluginTests (which is built for this machine alone) our
# test hosts built for arm64 (VxHostedRender of ARM64_BUILD_DIR) load the
# installed CLAP and VST3 there and render this machine's bits.
# Needs root (debootstrap, chroot, mount); elsewhere it says so and passes.
# Usage: package-clean-system.sh SOURCE_DIR DIST_DIR BUILD_DIR [amd64 | arm64 ARM64_BUILD_DIR]
set -euo pipefail
src="$(cd "$1" && pwd)"
dist="$(cd "$2" && pwd)"
build="$(cd "$3" && pwd)"
ARCH="${4:-amd64}"
arm_build=""
if [ "$ARCH" = arm64 ]; then arm_build="$(cd "$5" && pwd)"; fi

SUITE="bookworm"
# shellcheck source=tests/checks/debian-root.sh
. "$src/tests/checks/debian-root.sh"
# shellcheck source=tests/checks/audio-compare.sh
. "$src/tests/checks/audio-compare.sh"
debian_root_required "clean system"

log() { printf '[clean system] %s\n' "$*" >&2; }
fail() { printf 'FAIL (clean system): %s\n' "$*" >&2; exit 1; }

debs=("$dist"/vo-zuvozez_*_"$ARCH".deb)
{ [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ]; } || fail "expected one .deb in $dist"
deb_name="$(basename "${debs[0]}")"

debian_root_work clean
root="$work/root"

if [ "$ARCH" = amd64 ]; then debian_root "$SUITE" "$root"; else debian_root "$SUITE" "$root" "$ARCH"; fi
in_root() { in_debian_root "$root" "$@"; }

# Every path of the root outside the package manager's state, logs, caches
# and scratch folders, with its type.
file_list() {
  (cd "$root" && find . -xdev \( -path ./proc -o -path ./var/cache -o -path ./var/lib/apt \
    -o -path ./var/lib/dpkg -o -path ./var/log -o -path ./tmp -o -path ./run -o -path ./root \) -prune \
    -o -printf '%y %p\n' | grep -vxF 'f ./etc/ld.so.cache' | LC_ALL=C sort)
}

log "apt-get update"
in_root apt-get update -qq >/dev/null 2>"$work/apt.log" || { cat "$work/apt.log" >&2; fail "apt-get update failed"; }
# shellcheck disable=SC2016 # dpkg-query's own ${Package}, not the shell's
packages_before="$(in_root dpkg-query -W -f '${Package}\n' | LC_ALL=C sort)"
files_before="$(file_list)"

log "apt-get install ./$deb_name"
cp "${debs[0]}" "$root/tmp/$deb_name"
in_root apt-get install -y -q "./tmp/$deb_name" >"$work/install.log" 2>&1 \
  || { cat "$work/install.log" >&2; fail "apt-get install of the package failed"; }
rm -f "$root/tmp/$deb_name"
# shellcheck disable=SC2016 # dpkg-query's own ${Package}, not the shell's
pulled="$(comm -13 <(printf '%s\n' "$packages_before") \
  <(in_root dpkg-query -W -f '${Package}\n' | LC_ALL=C sort) | grep -vx vo-zuvozez || true)"
log "pulled in $(wc -w <<<"$pulled") packages"
build_packages="$(grep -E -- '-dev$|^(gcc|g\+\+|cpp|clang|cmake|ninja-build|make|binutils|libjuce|juce)' <<<"$pulled" || true)"
[ -z "$build_packages" ] || fail "the package pulled in build tools: $build_packages"
package_files="$(in_root dpkg-query -L vo-zuvozez)"
for path in /usr/bin/zuvozez /usr/bin/vo-zuvozez "/usr/lib/vst3/VO Zuvozez.vst3" \
  "/usr/lib/lv2/VO Zuvozez.lv2/manifest.ttl" /usr/share/applications/vo-zuvozez.desktop \
  /usr/share/doc/vo-zuvozez/README.md.gz; do
  grep -qxF "$path" <<<"$package_files" || fail "the package has no $path"
done

# The renderer, against the build tree's.
sox -q -n -r 48000 -c 2 -b 24 "$root/tmp/in.wav" synth 2 pinknoise vol 0.5
"$build/zuvozez" render "$root/tmp/in.wav" "$work/expected.wav" --set voices=4 --set detune=70 --float --quiet
in_root /usr/bin/zuvozez render /tmp/in.wav /tmp/out.wav --set voices=4 --set detune=70 --float --quiet \
  || fail "/usr/bin/zuvozez failed"
cmp -s "$work/expected.wav" "$root/tmp/out.wav" || fail "/usr/bin/zuvozez renders other bits than the build's renderer"
rm -f "$root/tmp/in.wav" "$root/tmp/out.wav"

# The LV2, as hosts using lilv find it.
log "apt-get install lilv-utils (the test tool)"
in_root apt-get install -y -q --no-install-recommends lilv-utils >"$work/lilv.log" 2>&1 \
  || { cat "$work/lilv.log" >&2; fail "installing lilv-utils failed"; }
uri="urn:tollervane:vo-zuvozez"
in_root lv2ls | grep -xF "$uri" >/dev/null || fail "lv2ls does not list $uri"
lv2info="$(in_root lv2info "$uri")" || fail "lv2info $uri failed"
grep -qF "/usr/lib/lv2/VO%20Zuvozez.lv2/" <<<"$lv2info" || fail "lv2info does not find $uri in /usr/lib/lv2"

# The factory presets: lv2info lists each LV2 preset by its name, and each has
# its VST3 preset file where VST3 hosts look for this plug-in's presets.
presets=0
while IFS=$'\t' read -r name category; do
  grep -qxF "$(printf '\t         %s' "$name")" <<<"$lv2info" || fail "lv2info does not list the preset '$name'"
  [ -f "$root/usr/share/vst3/presets/Tollervane/VO Zuvozez/$category/$name.vstpreset" ] \
    || fail "no VST3 preset file for '$name'"
  presets=$((presets + 1))
done < <(in_root zuvozez --list-presets)
[ "$presets" -ge 10 ] || fail "only $presets factory presets"

# The installed VST3 in the hosted test, which has the build tree's bundle
# path compiled in: inside the root that path leads to the installed bundle.
# Its LV2 cases are left out here: JUCE's LV2 host also scans /usr/lib/lv2,
# where the installed bundle has the URI of the one under test, so lilv
# keeps that one and ignores the path the test names (lv2ls and lv2info
# above check the installed LV2).
hosted="skipped (HostedPluginTests is not built in $build)"
if [ "$ARCH" = arm64 ]; then
  # Our test hosts' render, built for arm64, on the installed plug-ins,
  # against this machine's build on its own.
  mkdir -p "$root/opt/vx-test"
  cp "$arm_build/VxHostedRender" "$root/opt/vx-test/"
  reference_render() { # format output rate channels settings...
    local format="$1" out="$2" plugin="$build/VOZuvozez_artefacts/Release/CLAP/VO Zuvozez.clap"
    shift 2
    [ "$format" = clap ] || plugin="$build/VOZuvozez_artefacts/Release/VST3/VO Zuvozez.vst3/Contents/x86_64-linux/VO Zuvozez.so"
    "$build/VxHostedRender" "$format" "$plugin" "$out" "$@"
  }
  other_render() {
    local format="$1" out="$2" plugin="/usr/lib/clap/VO Zuvozez.clap"
    shift 2
    [ "$format" = clap ] || plugin="/usr/lib/vst3/VO Zuvozez.vst3/Contents/aarch64-linux/VO Zuvozez.so"
    in_root /opt/vx-test/VxHostedRender "$format" "$plugin" /tmp/hosted.raw "$@" && mv "$root/tmp/hosted.raw" "$out"
  }
  hosted="our test hosts built for arm64 render this machine's bits through the installed CLAP and VST3 in $(hosted_renders_match "$work") cases"
  rm -rf "$root/opt/vx-test"
elif [ -x "$build/HostedPluginTests" ]; then
  vst3_dir="$build/VOZuvozez_artefacts/Release/VST3"
  # The first folder of that path the root lacks, to remove afterwards.
  made="$vst3_dir"
  while [ ! -e "$root$(dirname "$made")" ]; do made="$(dirname "$made")"; done
  mkdir -p "$root$vst3_dir" "$root/opt/vx-test"
  ln -s "/usr/lib/vst3/VO Zuvozez.vst3" "$root$vst3_dir/VO Zuvozez.vst3"
  cp "$build/HostedPluginTests" "$root/opt/vx-test/"
  missing="$(in_root ldd /opt/vx-test/HostedPluginTests | awk '/not found/ { print $1 }')"
  [ -z "$missing" ] || fail "HostedPluginTests needs libraries the package did not pull in: $missing"
  in_root /opt/vx-test/HostedPluginTests --gtest_brief=1 --gtest_filter='Bundles/*/VST3' >"$work/hosted.log" 2>&1 \
    || { cat "$work/hosted.log" >&2; fail "HostedPluginTests failed on the installed VST3"; }
  passed="$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\?\.$/\1/p' "$work/hosted.log")"
  [ "${passed:-0}" -gt 0 ] || { cat "$work/hosted.log" >&2; fail "no VST3 case of HostedPluginTests ran"; }
  hosted="$passed tests of HostedPluginTests passed on the installed VST3"
  rm -rf "$root/opt/vx-test" "$root$made"
fi

# Purging leaves no file of the package.
in_root apt-get purge -y -q vo-zuvozez >"$work/purge.log" 2>&1 \
  || { cat "$work/purge.log" >&2; fail "apt-get purge vo-zuvozez failed"; }
left=""
while IFS= read -r path; do
  [ "$path" != "/." ] || continue
  if [ -e "$root$path" ] || [ -L "$root$path" ]; then
    # Folders the system had before (/usr/bin, /usr/share/man/man1, ...) stay.
    grep -qxF "d .$path" <<<"$files_before" || left+="$path"$'\n'
  fi
done <<<"$package_files"
[ -z "$left" ] || fail "apt-get purge left files of the package: $left"
if find "$root/var/lib/dpkg/info" -name 'vo-zuvozez.*' | grep . >/dev/null; then
  fail "dpkg still holds data of the package"
fi

# With what it pulled in and the test tool purged too, the root is as before.
in_root apt-get purge -y -q --autoremove lilv-utils >"$work/autoremove.log" 2>&1 \
  || { cat "$work/autoremove.log" >&2; fail "purging the pulled-in packages failed"; }
files_after="$(file_list)"
if [ "$files_before" != "$files_after" ]; then
  diff <(printf '%s\n' "$files_before") <(printf '%s\n' "$files_after") >&2 || true
  fail "the file list differs from the one before the install (< before, > after)"
fi
echo "clean system: installs on a minimal $SUITE ($ARCH), renders the build's bits, LV2 found as $uri with $presets presets (and their VST3 files), $hosted; purge leaves nothing"
