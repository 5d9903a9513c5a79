#!/usr/bin/env bash
# Packages the Release build for musicians who do not build it themselves.
# Writes into dist/ (DIST_DIR):
#   vo-zuvozez_<version>_amd64.deb            system-wide, for Debian 12 and newer
#   vo-zuvozez-<version>-linux-x86_64.tar.gz  per-user, with install.sh and uninstall.sh,
#                                              for any x86-64 Linux with glibc 2.31 or newer
#                                              (built by tools/root-build.sh archive)
#   vo-zuvozez_<version>_arm64.deb,           the same two for 64-bit Arm (ARCH=arm64; the
#   vo-zuvozez-<version>-linux-aarch64.tar.gz  .deb built by tools/root-build.sh deb)
#   SHA256SUMS                                 of every download there
# The version is the project's CMake version. Packaging inputs live in
# packaging/. The CLAP plug-in goes in where the build has its target.
# Usage: tools/package.sh   (BUILD_DIR: a configured Release build, build/release;
#                           ARCH: amd64, the default, or arm64)
set -euo pipefail
cd "$(dirname "$0")/.."

ROOT="$PWD"
BUILD_DIR="${BUILD_DIR:-build/release}"
# amd64: the .deb from BUILD_DIR and the x86_64 archive; arm64: the .deb
# from the build over the Debian 12 arm64 root and the aarch64 archive.
ARCH="${ARCH:-amd64}"
case "$ARCH" in
  amd64) PORTABLE_ARCH=x86_64 ;;
  arm64) PORTABLE_ARCH=aarch64 ;;
  *) printf '[package] error: ARCH must be amd64 or arm64, not %s\n' "$ARCH" >&2; exit 2 ;;
esac
DIST_DIR="${DIST_DIR:-dist}"
JOBS="${JOBS:-$(nproc)}"
PKG="$ROOT/packaging"
ICON_SIZES=(16 22 24 32 48 64 128 256)
# No mailbox is published for the product; a packager sets theirs here.
MAINTAINER="${VX_MAINTAINER:-Tollervane <packages@tollervane.invalid>}"

log() { printf '[package] %s\n' "$*" >&2; }
fail() { printf '[package] error: %s\n' "$*" >&2; exit 1; }

cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$BUILD_DIR/CMakeCache.txt"; }

[ -f "$BUILD_DIR/CMakeCache.txt" ] || fail "$BUILD_DIR is not configured (make configure)"
[ "$(cache_value CMAKE_BUILD_TYPE)" = Release ] || fail "$BUILD_DIR is not a Release build"
VERSION="$(cache_value CMAKE_PROJECT_VERSION)"
[ -n "$VERSION" ] || fail "no project version in $BUILD_DIR/CMakeCache.txt"

targets=(VOZuvozez_VST3 VOZuvozez_LV2 VOZuvozez_Standalone zuvozez)
# Each pipeline below reads its input to the end: with pipefail, a reader
# that stops early (grep -q, sed's q) fails it whenever the writer is slower.
if cmake --build "$BUILD_DIR" --target help | grep '^VOZuvozez_CLAP:' >/dev/null; then
  targets+=(VOZuvozez_CLAP)
fi

# The .deb's build, the binutils of its architecture, and how its programs
# run here (help2man and the description read the renderer's help).
if [ "$ARCH" = amd64 ]; then
  DEB_BUILD="$BUILD_DIR" tool="" deb_root=""
  log "building ${targets[*]} ($VERSION)"
  cmake --build "$BUILD_DIR" --parallel "$JOBS" --target "${targets[@]}"
  # The packages run on any x86-64: only the voice renderers that are picked
  # at load time by what the processor has may be compiled for AVX2 or AVX-512.
  if ninja -C "$BUILD_DIR" -t commands "${targets[@]}" \
    | grep -E -- '-march=|-mtune=native|-mavx|-mfma|-msse4|-mbmi' \
    | grep -vE 'DoublerVoicesAvx(2|512)\.cpp' | grep . >/dev/null; then
    fail "a compile line outside the dispatched renderers targets a newer processor (-march/-mavx...)"
  fi
else
  log "building the arm64 .deb's binaries over the Debian 12 arm64 root ($VERSION)"
  DEB_BUILD="$(JOBS="$JOBS" ./tools/root-build.sh deb aarch64)" tool="aarch64-linux-gnu-"
  deb_root="$(sed -n 's/^VX_BUILD_ROOT:[A-Z]*=//p' "$DEB_BUILD/CMakeCache.txt")"
fi

ART="$DEB_BUILD/VOZuvozez_artefacts/Release"
VST3="$ART/VST3/VO Zuvozez.vst3"
LV2="$ART/LV2/VO Zuvozez.lv2"
STANDALONE="$ART/Standalone/VO Zuvozez"
RENDERER="$DEB_BUILD/zuvozez"
CLAP=""
if [[ " ${targets[*]} " == *" VOZuvozez_CLAP "* ]]; then
  CLAP="$(find "$ART" -maxdepth 2 -name 'VO Zuvozez.clap' -print -quit)"
  [ -n "$CLAP" ] || fail "the CLAP target built no 'VO Zuvozez.clap' under $ART"
fi
for item in "$VST3" "$ART/VST3 Presets" "$LV2" "$STANDALONE" "$RENDERER"; do
  [ -e "$item" ] || fail "missing build output: $item"
done

# Reproducible timestamps: the last commit's time (dpkg-deb, help2man, gzip
# and tar follow SOURCE_DATE_EPOCH).
SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}"
export SOURCE_DATE_EPOCH
export TZ=UTC LC_ALL=C.UTF-8

WORK="$BUILD_DIR/package"
rm -rf "$WORK"
mkdir -p "$WORK"
WORK="$(cd "$WORK" && pwd)"
# dpkg-shlibdeps expects the package's tree where debhelper puts it.
DEB="$WORK/debian/vo-zuvozez"

# ---------------------------------------------------------------------------
# The .deb's tree
copy_tree() { # src dest
  mkdir -p "$(dirname "$2")"
  cp -R --no-preserve=ownership "$1" "$2"
}

copy_tree "$VST3" "$DEB/usr/lib/vst3/VO Zuvozez.vst3"
copy_tree "$LV2" "$DEB/usr/lib/lv2/VO Zuvozez.lv2"
# The VST3's factory presets, where VST3 hosts look for a vendor's presets
# system-wide (the LV2's are in its bundle, the CLAP's in the plug-in).
copy_tree "$ART/VST3 Presets" "$DEB/usr/share/vst3/presets/Tollervane/VO Zuvozez"
find "$DEB/usr/share/vst3" -type f -exec chmod 644 {} +
if [ -n "$CLAP" ]; then
  copy_tree "$CLAP" "$DEB/usr/lib/clap/VO Zuvozez.clap"
fi
install -D -m 755 "$STANDALONE" "$DEB/usr/bin/vo-zuvozez"
install -D -m 755 "$RENDERER" "$DEB/usr/bin/zuvozez"

# Stripped as Debian's own packages are (dh_strip's options): symbols and
# debug information are of no use to a musician and triple the size. The
# CLAP plug-in is a library without the .so ending, so ELF files are found
# by what they are.
# strip_binary FILE [BINUTILS_PREFIX] returns 1 for a file that is not ELF.
strip_binary() {
  case "$(file -b "$1")" in
    ELF*"pie executable"*) "${2:-}strip" --remove-section=.comment --remove-section=.note "$1" ;;
    ELF*"shared object"*) "${2:-}strip" --remove-section=.comment --remove-section=.note --strip-unneeded "$1" ;;
    ELF*) fail "unexpected ELF file: $1" ;;
    *) return 1 ;;
  esac
}
elves=()
while IFS= read -r -d '' file; do
  if strip_binary "$file" "$tool"; then elves+=("$file"); fi
done < <(find "$DEB" -type f -print0 | LC_ALL=C sort -z)

# The packaged renderer, as it runs here: an arm64 one through qemu-user
# over the root it was built on.
renderer="$WORK/zuvozez"
if [ -n "$deb_root" ]; then
  printf '#!/bin/sh\nexec qemu-aarch64 -L "%s" "%s" "$@"\n' "$deb_root" "$DEB/usr/bin/zuvozez" >"$renderer"
else
  printf '#!/bin/sh\nexec "%s" "$@"\n' "$DEB/usr/bin/zuvozez" >"$renderer"
fi
chmod 755 "$renderer"

install -D -m 644 "$PKG/vo-zuvozez.desktop" "$DEB/usr/share/applications/vo-zuvozez.desktop"
desktop-file-validate "$DEB/usr/share/applications/vo-zuvozez.desktop"
/usr/bin/python3 "$PKG/scale-icon.py" "$ROOT/Resources/logo.png" "$DEB/usr/share/icons/hicolor" "${ICON_SIZES[@]}"

# Manual pages: the renderer's from its own --help; the app has no options
# and a short page of its own.
man_dir="$DEB/usr/share/man/man1"
mkdir -p "$man_dir"
release_date="$(date -u -d "@$SOURCE_DATE_EPOCH" '+%B %Y')"
# help2man reads the help through packaging/man/zuvozez-help.sh, which puts
# it in the layout help2man understands.
mkdir -p "$WORK/help2man"
install -m 755 "$PKG/man/zuvozez-help.sh" "$WORK/help2man/zuvozez"
ZUVOZEZ="$renderer" help2man --no-info --section=1 --source="VO Zuvozez $VERSION" \
  --name="renders audio files through the VO Zuvozez doubler" \
  --output="$man_dir/zuvozez.1" "$WORK/help2man/zuvozez"
grep -q 'one per core)' "$man_dir/zuvozez.1" || fail "zuvozez.1: the --jobs default was not found"
sed -e "s/@VERSION@/$VERSION/g" -e "s/@DATE@/$release_date/g" "$PKG/man/vo-zuvozez.1" >"$man_dir/vo-zuvozez.1"
gzip -9n "$man_dir/zuvozez.1" "$man_dir/vo-zuvozez.1"

# copyright: the product's licence and everything compiled into the binaries.
doc="$DEB/usr/share/doc/vo-zuvozez"
mkdir -p "$doc"
{
  cat "$PKG/deb/copyright/10-files"
  if [ -n "$CLAP" ]; then cat "$PKG/deb/copyright/20-files-clap"; fi
  cat "$PKG/deb/copyright/30-licenses"
  if [ -n "$CLAP" ]; then cat "$PKG/deb/copyright/40-license-clap"; fi
  printf '\nLicense: AGPL-3\n'
  sed -e 's/[[:space:]]*$//' -e 's/^$/./' -e 's/^/ /' "$ROOT/LICENSE"
} >"$doc/copyright"
{
  printf 'vo-zuvozez (%s) unstable; urgency=medium\n\n' "$VERSION"
  printf '  * Release %s of VO Zuvozez.\n\n' "$VERSION"
  printf ' -- %s  %s\n' "$MAINTAINER" "$(date -u -R -d "@$SOURCE_DATE_EPOCH")"
} | gzip -9n >"$doc/changelog.gz"
# The README (installing, using, troubleshooting), compressed as policy asks
# of documentation larger than 4 kB.
gzip -9n <"$ROOT/README.md" >"$doc/README.md.gz"

# Folders 755, files 644, programs 755 (plug-in libraries are loaded, not run).
find "$DEB" -type d -exec chmod 755 {} +
find "$DEB" -type f -exec chmod 644 {} +
chmod 755 "$DEB/usr/bin/"*

# Depends: the libraries the binaries link, as dpkg-shlibdeps finds them.
# Recommends: the libraries JUCE opens at run time (the X11 ones the windows
# need; dpkg-shlibdeps cannot see them), found by their names in the
# binaries and mapped to the packages that hold them here. The JACK library
# is only offered (Suggests).
# For the arm64 package, dpkg-shlibdeps and dpkg-query run inside the Debian
# 12 arm64 root it was built over, on a copy of the package's tree.
mkdir -p "$DEB/DEBIAN"
printf 'Source: vo-zuvozez\n\nPackage: vo-zuvozez\nArchitecture: %s\n' "$ARCH" >"$WORK/debian/control"
shlibs_dir="$WORK"
in_deb_root() { "$@"; }
if [ -n "$deb_root" ]; then
  shlibs_dir="$(mktemp -d "$deb_root/tmp/vx-package-XXXXXX")"
  trap 'rm -rf "$shlibs_dir"' EXIT
  cp -R "$WORK/debian" "$shlibs_dir/"
  in_deb_root() { chroot "$deb_root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 "$@"; }
fi
# shellcheck disable=SC2016 # the inner shell's $1 and $@
depends="$(in_deb_root sh -c 'cd "$1" && shift && dpkg-shlibdeps -O "$@"' sh "${shlibs_dir#"$deb_root"}" \
  "${elves[@]#"$WORK"/}" 2>"$WORK/shlibdeps.log" | sed -n 's/^shlibs:Depends=//p')" \
  || { cat "$WORK/shlibdeps.log" >&2; fail "dpkg-shlibdeps failed"; }
[ -n "$depends" ] || fail "dpkg-shlibdeps found no dependencies"

linked="$(for elf in "${elves[@]}"; do "${tool}objdump" -p "$elf" | awk '$1 == "NEEDED" { print $2 }'; done | sort -u)"
recommends=()
for soname in $(for elf in "${elves[@]}"; do strings -n 6 "$elf"; done \
  | grep -oE '^lib[A-Za-z0-9_+-]+\.so\.[0-9]+$' | sort -u); do
  if grep -qxF "$soname" <<<"$linked" || [[ "$soname" == libjack* ]]; then
    continue
  fi
  owner="$(in_deb_root dpkg-query -S "/usr/lib/$PORTABLE_ARCH-linux-gnu/$soname" "/lib/$PORTABLE_ARCH-linux-gnu/$soname" 2>/dev/null \
    | head -n 1 | cut -d: -f1 || true)"
  if [ -z "$owner" ]; then
    log "note: $soname is opened at run time but not installed here; not recommended"
    continue
  fi
  recommends+=("$owner")
done
recommends_line="$(printf '%s\n' "${recommends[@]}" | sort -u | paste -sd, - | sed 's/,/, /g')"

clap_description=""
[ -n "$CLAP" ] && clap_description=", CLAP in /usr/lib/clap"
# The input containers the description lists are the ones the packaged
# renderer names in its help (the line after "IN is ..."), so the two agree.
help="$("$renderer" --help)"
inputs="$(sed -n '/^IN is a mono or stereo audio file/{n;s/^ *//;s/\.$//;p;q}' <<<"$help")"
[ -n "$inputs" ] || fail "zuvozez --help names no input containers"
sed -e "s/@VERSION@/$VERSION/" -e "s/@MAINTAINER@/$MAINTAINER/" \
  -e "s/@INSTALLED_SIZE@/$(du -sk --apparent-size --exclude=DEBIAN "$DEB" | cut -f1)/" \
  -e "s/@ARCH@/$ARCH/" -e "s/@DEPENDS@/$depends/" -e "s/@RECOMMENDS@/$recommends_line/" \
  -e "s|@CLAP_DESCRIPTION@|$clap_description|" -e "s|@INPUTS@|$inputs|" "$PKG/deb/control.in" >"$DEB/DEBIAN/control"
if [ -z "$recommends_line" ]; then sed -i '/^Recommends: $/d' "$DEB/DEBIAN/control"; fi
(cd "$DEB" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) >"$DEB/DEBIAN/md5sums"
chmod 644 "$DEB/DEBIAN/control" "$DEB/DEBIAN/md5sums"

mkdir -p "$DIST_DIR"
DIST="$(cd "$DIST_DIR" && pwd)"
deb_name="vo-zuvozez_${VERSION}_$ARCH.deb"
tar_name="vo-zuvozez-${VERSION}-linux-$PORTABLE_ARCH.tar.gz"
written=("$deb_name" "$tar_name")
rm -f "$DIST/$deb_name" "$DIST/$tar_name"
dpkg-deb --root-owner-group -Zxz --build "$DEB" "$DIST/$deb_name" >/dev/null

# lintian: an error or a warning fails the package, and so does any of its
# hardening tags (informational to lintian): every binary is built with the
# flags of cmake/flags.cmake (vx_hardening_flags).
if ! lintian --display-info --fail-on error,warning "$DIST/$deb_name" >"$WORK/lintian.log" 2>&1; then
  cat "$WORK/lintian.log" >&2
  fail "lintian found errors or warnings (see above)"
fi
if grep -E ': hardening-' "$WORK/lintian.log" >&2; then
  fail "lintian finds binaries built without the hardening flags (see above)"
fi

# ---------------------------------------------------------------------------
# The archive: the same bundles, pages and icon, with the per-user installer,
# but its binaries from the build for older systems (tools/root-build.sh:
# glibc 2.31 and newer, the C++ run time and the codecs linked in, only the
# entry points exported), with libmpg123.so.0 beside them in lib/vo-zuvozez.
PORTABLE_DIR="$(JOBS="$JOBS" ./tools/root-build.sh archive "$PORTABLE_ARCH")"
portable_root="$(sed -n 's/^VX_BUILD_ROOT:[A-Z]*=//p' "$PORTABLE_DIR/CMakeCache.txt")"
PART="$PORTABLE_DIR/VOZuvozez_artefacts/Release"
if [ "$PORTABLE_ARCH" = x86_64 ] && ninja -C "$PORTABLE_DIR" -t commands "${targets[@]}" \
  | grep -E -- '-march=|-mtune=native|-mavx|-mfma|-msse4|-mbmi' \
  | grep -vE 'DoublerVoicesAvx(2|512)\.cpp' | grep . >/dev/null; then
  fail "a compile line of $PORTABLE_DIR outside the dispatched renderers targets a newer processor"
fi

top="vo-zuvozez-${VERSION}-linux-$PORTABLE_ARCH"
ARC="$WORK/archive/$top"
mkdir -p "$ARC/bin" "$ARC/lib/vo-zuvozez" "$ARC/share/man/man1" "$ARC/share/applications" \
  "$ARC/share/icons/hicolor/256x256/apps"
cp -R "$PART/VST3/VO Zuvozez.vst3" "$PART/LV2/VO Zuvozez.lv2" "$ARC/"
cp -R "$PART/VST3 Presets" "$ARC/VST3 Presets"
if [ -n "$CLAP" ]; then cp "$PART/CLAP/VO Zuvozez.clap" "$ARC/"; fi
cp "$PORTABLE_DIR/zuvozez" "$ARC/bin/zuvozez"
cp "$PART/Standalone/VO Zuvozez" "$ARC/bin/vo-zuvozez"
cp -L "$portable_root/usr/lib/$PORTABLE_ARCH-linux-gnu/libmpg123.so.0" "$ARC/lib/vo-zuvozez/"
cp "$man_dir/zuvozez.1.gz" "$man_dir/vo-zuvozez.1.gz" "$ARC/share/man/man1/"
cp "$DEB/usr/share/applications/vo-zuvozez.desktop" "$ARC/share/applications/"
cp "$DEB/usr/share/icons/hicolor/256x256/apps/vo-zuvozez.png" "$ARC/share/icons/hicolor/256x256/apps/"
cp "$ROOT/LICENSE" "$doc/copyright" "$ARC/"
# The licences of the libraries linked into the archive's binaries, as the
# build root's packages state them.
{
  printf 'The binaries of this archive contain, or bring, these libraries of Debian 11;\n'
  printf 'each one'"'"'s copyright and licence follow, as its Debian package states them.\n'
  for package in libstdc++6 libgcc-s1 libflac8 libogg0 libvorbis0a libopus0 libsndfile1 libpng16-16 \
    libjpeg62-turbo zlib1g libmpg123-0; do
    printf '\n==== %s ====\n\n' "$package"
    cat "$portable_root/usr/share/doc/$package/copyright"
  done
} >"$ARC/THIRD-PARTY-LICENSES.txt"
find "$ARC" -type d -exec chmod 755 {} +
find "$ARC" -type f -exec chmod 644 {} +
chmod 755 "$ARC/bin/"*

# Stripped like the .deb's binaries; then each must ask for no newer glibc
# than 2.31, for no system C++ library, and for no library outside those
# every desktop Linux has; and a plug-in exports its entry points alone.
allowed_needed='^(libc\.so\.6|libm\.so\.6|libdl\.so\.2|libpthread\.so\.0|librt\.so\.1|ld-linux-x86-64\.so\.2|ld-linux-aarch64\.so\.1|libfreetype\.so\.6|libfontconfig\.so\.1|libasound\.so\.2|libmpg123\.so\.0)$'
declare -A exports=(
  ["VO Zuvozez.so"]="GetPluginFactory ModuleEntry ModuleExit"
  ["libVO Zuvozez.so"]="lv2_descriptor lv2ui_descriptor"
  ["VO Zuvozez.clap"]="clap_entry"
)
while IFS= read -r -d '' file; do
  strip_binary "$file" "$tool" || continue
  name="${file#"$ARC"/}"
  newest="$("${tool}objdump" -T "$file" | grep -oE 'GLIBC_[0-9.]+' | sed 's/GLIBC_//' | sort -uV | tail -n 1)"
  if [ "$(printf '%s\n2.31\n' "$newest" | sort -V | tail -n 1)" != 2.31 ]; then
    fail "$name needs glibc $newest (the archive promises 2.31)"
  fi
  if "${tool}objdump" -T "$file" | grep -E 'GLIBCXX_|CXXABI_' >/dev/null; then
    fail "$name asks for the system's C++ library"
  fi
  needed="$("${tool}objdump" -p "$file" | awk '$1 == "NEEDED" { print $2 }')"
  if grep -vE "$allowed_needed" <<<"$needed" | grep . >&2; then
    fail "$name links the libraries above, which not every system has"
  fi
  want="${exports[$(basename "$file")]:-}"
  if [[ "$(file -b "$file")" == *"shared object"* ]] && [[ "$name" != lib/* ]]; then
    [ -n "$want" ] || fail "$name: unexpected shared object"
    exported="$("${tool}nm" -D --defined-only "$file" | awk '$2 ~ /^[TDBRVWiu]$/ { print $3 }' | sort -u | paste -sd' ')"
    [ "$exported" = "$(tr ' ' '\n' <<<"$want" | sort -u | paste -sd' ')" ] \
      || fail "$name exports '$exported' (expected only: $want)"
  fi
done < <(find "$ARC" -type f -print0 | LC_ALL=C sort -z)

install -m 755 "$PKG/archive/install.sh" "$PKG/archive/uninstall.sh" "$ARC/"
clap_readme="" clap_home=""
if [ -n "$CLAP" ]; then clap_readme=", CLAP" clap_home=", ~/.clap"; fi
arch_short="x86-64" arch_name="x86-64 (any x86-64 processor)"
if [ "$PORTABLE_ARCH" = aarch64 ]; then arch_short="64-bit Arm" arch_name="64-bit Arm (any Armv8-A processor)"; fi
sed -e "s/@VERSION@/$VERSION/" -e "s|@CLAP_README@|$clap_readme|" -e "s|@CLAP_HOME@|$clap_home|" \
  -e "s|@ARCH_NAME@|$arch_name|" -e "s|@ARCH_SHORT@|$arch_short|" "$PKG/archive/README.txt" >"$ARC/README.txt"
chmod 644 "$ARC/README.txt"
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" \
  -C "$WORK/archive" -cf - "$top" | gzip -9n >"$DIST/$tar_name"

# The sums of every download of this version in dist/, of either architecture.
(cd "$DIST" && find . -maxdepth 1 -type f \( -name "vo-zuvozez_${VERSION}_*.deb" \
  -o -name "vo-zuvozez-${VERSION}-linux-*.tar.gz" \) -printf '%f\n' | LC_ALL=C sort \
  | xargs sha256sum >SHA256SUMS.tmp && mv -f SHA256SUMS.tmp SHA256SUMS)
log "wrote ${written[*]/#/$DIST_DIR/} and $DIST_DIR/SHA256SUMS"
