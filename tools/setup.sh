#!/usr/bin/env bash
# Prepares a Debian 12 machine for building: installs the system packages the
# build and the tests need, and fetches JUCE 8 (Debian 13's source package,
# verified by apt and patched by dpkg-source) into a cache outside the repo.
# Idempotent: a second run with everything present only checks and prints.
set -euo pipefail

JUCE_VERSION="8.0.6+ds-2"
CACHE_ROOT="${XDG_CACHE_HOME:-$HOME/.cache}/vo-zuvozez"

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config dpkg-dev patch
  libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev
  libxcomposite-dev libxrender-dev libasound2-dev libjack-jackd2-dev
  libfreetype-dev libfontconfig1-dev fonts-dejavu-core
  libpng-dev libjpeg-dev zlib1g-dev libflac-dev libvorbis-dev libogg-dev
  libsndfile1-dev libmpg123-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  lilv-utils liblilv-dev lv2-dev sordi lv2file jalv ardour espeak-ng sox xvfb openbox xauth
  jackd2
  clang-14 libclang-rt-14-dev python3 locales
  clang-format-14 shellcheck
  g++-aarch64-linux-gnu qemu-user qemu-user-static
  help2man lintian debootstrap python3-pil desktop-file-utils lame
)

log() { printf '[setup] %s\n' "$*" >&2; }

missing_packages() {
  local p
  for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep "install ok installed" >/dev/null; then
      printf '%s\n' "$p"
    fi
  done
}

install_packages() {
  local missing
  missing=$(missing_packages)
  if [ -z "$missing" ]; then
    return
  fi
  log "installing: $(tr '\n' ' ' <<<"$missing")"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  # jackd2 asks whether to allow realtime priority for the audio group; the
  # tests run their JACK server without it, so leave the limits alone.
  echo "jackd2 jackd/tweak_rt_limits boolean false" | $sudo debconf-set-selections
  $sudo apt-get update -qq
  # shellcheck disable=SC2086
  $sudo apt-get install -y -qq --no-install-recommends $missing >/dev/null
}

# The mirror the machine already uses for Debian itself, read from its own
# apt sources (deb822 or one-line format), so no host name lives in the repo.
# `debian_mirror security` prints the security mirror instead (or nothing).
debian_mirror() {
  local uri="" want="!"
  if [ "${1:-}" = "security" ]; then want=""; fi
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    uri=$(awk -v want="$want" '/^URIs:/ { for (i = 2; i <= NF; i++) if (($i ~ /security/) == (want == "")) { print $i; exit } }' \
      /etc/apt/sources.list.d/debian.sources)
  fi
  if [ -z "$uri" ]; then
    uri=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null \
      | awk -v want="$want" '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^(https?|file):/ && (($i ~ /security/) == (want == ""))) { print $i; exit } }' \
      | head -n 1)
  fi
  printf '%s' "$uri"
}

fetch_juce() {
  local dest="$CACHE_ROOT/juce-$JUCE_VERSION"
  if [ -f "$dest/.complete" ]; then
    printf '%s' "$dest"
    return
  fi
  local mirror
  mirror=$(debian_mirror)
  if [ -z "$mirror" ]; then
    log "no Debian mirror found in the machine's apt sources"
    exit 1
  fi
  log "fetching JUCE $JUCE_VERSION (Debian source package)"
  local apt="$CACHE_ROOT/apt"
  mkdir -p "$apt/lists/partial" "$apt/archives/partial" "$apt/etc/preferences.d" "$apt/src"
  printf 'deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] %s trixie main\n' \
    "$mirror" >"$apt/etc/sources.list"
  local opts=(
    -o "Dir::Etc::SourceList=$apt/etc/sources.list"
    -o "Dir::Etc::SourceParts=$apt/etc/sources.list.d"
    -o "Dir::Etc::PreferencesParts=$apt/etc/preferences.d"
    -o "Dir::State=$apt" -o "Dir::State::Lists=$apt/lists"
    -o "Dir::Cache=$apt" -o "Dir::Cache::Archives=$apt/archives"
    -o "APT::Sandbox::User=root"
  )
  mkdir -p "$apt/etc/sources.list.d"
  apt-get "${opts[@]}" -qq update
  rm -rf "$apt/src" && mkdir -p "$apt/src"
  (cd "$apt/src" && apt-get "${opts[@]}" -qq source --download-only "juce=$JUCE_VERSION")
  rm -rf "$dest.tmp"
  (cd "$apt/src" && dpkg-source -x ./juce_"${JUCE_VERSION#*:}".dsc "$dest.tmp" >/dev/null)
  touch "$dest.tmp/.complete"
  rm -rf "$dest"
  mv "$dest.tmp" "$dest"
  printf '%s' "$dest"
}

# Our own fixes to JUCE, tools/juce-patches/*.patch (see the README there),
# applied in name order on top of Debian's in a tree of their own: its name
# carries the patches' hash, so a machine with an older or unpatched tree in
# its cache gets a freshly patched one, and Debian's tree stays as it is.
JUCE_PATCHES_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/juce-patches"

juce_patches() {
  find "$JUCE_PATCHES_DIR" -maxdepth 1 -name '*.patch' -type f | LC_ALL=C sort
}

patch_juce() {
  local base="$1" hash dest tmp p
  hash=$(juce_patches | xargs cat | sha256sum | cut -c1-12)
  dest="$base+vx-$hash"
  if [ -f "$dest/.complete" ]; then
    printf '%s' "$dest"
    return
  fi
  log "applying tools/juce-patches to JUCE ($hash)"
  tmp=$(mktemp -d "$dest.tmp.XXXXXX")
  cp -a "$base/." "$tmp/"
  rm -f "$tmp/.complete"
  while IFS= read -r p; do
    if ! patch -d "$tmp" -p1 --forward --quiet <"$p" >/dev/null; then
      log "$(basename "$p") does not apply to JUCE $JUCE_VERSION"
      rm -rf "$tmp"
      exit 1
    fi
  done < <(juce_patches)
  touch "$tmp/.complete"
  # Another run may have finished the same tree meanwhile: keep the first.
  if ! mv -T "$tmp" "$dest" 2>/dev/null; then
    rm -rf "$tmp"
  fi
  printf '%s' "$dest"
}

# A JUCE tree of the user's own (JUCE_DIR) is left alone; say which of our
# patches it lacks and how to apply them.
check_juce_dir_patches() {
  local p
  while IFS= read -r p; do
    if ! patch -d "$JUCE_DIR" -p1 -R --dry-run --force --quiet <"$p" >/dev/null 2>&1; then
      log "JUCE_DIR lacks our JUCE fix $(basename "$p") (its head says what it fixes);"
      log "  apply it with: patch -d \"$JUCE_DIR\" -p1 < \"$p\""
    fi
  done < <(juce_patches)
}

# A decimal-comma locale for the tests that read numbers the way a host run
# under a German locale does (tests/LocaleTests.cpp).
generate_comma_locale() {
  if locale -a 2>/dev/null | grep -ix 'de_DE\.utf-\?8' >/dev/null; then
    return
  fi
  log "generating the de_DE.UTF-8 locale"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo localedef -i de_DE -c -f UTF-8 de_DE.UTF-8
}

# The build roots of the packages built over another system
# (cmake/portable-linux.cmake), from the mirror of the machine's apt sources:
#   bullseye x86_64, bullseye aarch64 - the per-user archives: Debian 11, so
#       every binary asks for glibc 2.31 at most (x86_64 with Debian 11's
#       security updates: the codecs are linked in statically);
#   bookworm aarch64 - the arm64 .deb: Debian 12, like the amd64 .deb built
#       on this machine, a whole system (its programs run through
#       qemu-user-static), so dpkg-shlibdeps finds each library's package.
# Each has GCC's C++ library and the -dev packages of every library the
# product links, and is made afresh when its package list changes or after
# 30 days. Absolute symbolic links are made relative, so they resolve inside
# the root as a sysroot.
BUILD_ROOT_LIBRARIES=(
  libfreetype-dev libfontconfig1-dev libpng-dev libjpeg62-turbo-dev zlib1g-dev
  libasound2-dev libjack-jackd2-dev
  libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev libxcomposite-dev libxrender-dev
  libflac-dev libvorbis-dev libogg-dev libopus-dev libsndfile1-dev libmpg123-dev
)
build_root_packages() { # suite
  case "$1" in
    bullseye) printf '%s\n' libc6-dev libstdc++-10-dev "${BUILD_ROOT_LIBRARIES[@]}" ;;
    # dpkg-dev for dpkg-shlibdeps; libxss1, which JUCE opens at run time, so
    # that the package recommends it as the amd64 one does.
    bookworm) printf '%s\n' libc6-dev libstdc++-12-dev "${BUILD_ROOT_LIBRARIES[@]}" dpkg-dev libxss1 ;;
  esac
}
# Built from source by the archives' build, position-independent (Debian's
# static archives of these two are for programs only): unpacked into src/.
BUILD_ROOT_SOURCES=(libpng1.6 libjpeg-turbo)

make_links_relative() { # root
  local root="$1" link target
  while IFS= read -r -d '' link; do
    target="$(readlink "$link")"
    case "$target" in
      /*) ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$root$target")" "$link" ;;
    esac
  done < <(find "$root/usr/lib" "$root/usr/lib64" "$root/usr/include" -type l -print0 2>/dev/null)
}

# The newest Debian 11 version of each source package, verified by apt (its
# .dsc) and by dpkg-source (every file against the .dsc's checksums). A
# security update's upstream tarball is often only in the main archive: every
# version is downloaded, so the one the newest needs is there.
build_root_sources() { # root
  local root="$1" package version dsc sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo chroot "$root" apt-get update -qq
  $sudo mkdir -p "$root/src/downloads"
  for package in "${BUILD_ROOT_SOURCES[@]}"; do
    for version in $($sudo chroot "$root" apt-cache showsrc "$package" | sed -n 's/^Version: //p'); do
      # shellcheck disable=SC2016 # $1 is the inner shell's
      $sudo chroot "$root" sh -c 'cd /src/downloads && apt-get source --download-only -qq "$1"' \
        sh "$package=$version" >>"${root%.tmp}.log" 2>&1 || true
    done
    dsc=$(find "$root/src/downloads" -name "${package}_*.dsc" | sort -V | tail -n 1)
    [ -n "$dsc" ] || { log "no source of $package could be downloaded"; exit 1; }
    $sudo dpkg-source -x "$dsc" "$root/src/$package" >>"${root%.tmp}.log" 2>&1 \
      || { tail -n 20 "${root%.tmp}.log" >&2; log "unpacking $(basename "$dsc") failed"; exit 1; }
  done
  $sudo rm -rf "$root/src/downloads"
}

# Lets this machine run arm64 programs, also inside a chroot, as
# qemu-user-static registers itself on a system with systemd: binfmt_misc
# mounted, and Debian's entry for it registered with its F flag (the
# interpreter is opened now, so a root needs no copy of it). An entry that
# is already there is left as it is.
register_qemu_aarch64() {
  local dir=/proc/sys/fs/binfmt_misc sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  if [ ! -e "$dir/register" ]; then
    $sudo mount -t binfmt_misc binfmt_misc "$dir"
  fi
  if [ ! -e "$dir/qemu-aarch64" ]; then
    log "registering qemu-aarch64-static with binfmt_misc"
    grep -v '^#' /usr/lib/binfmt.d/qemu-aarch64.conf | $sudo tee "$dir/register" >/dev/null
  fi
  grep -qx enabled "$dir/qemu-aarch64" || { log "the binfmt_misc entry qemu-aarch64 is disabled"; exit 1; }
}

build_root() { # arch (x86_64 or aarch64) [suite (bullseye, the default, or bookworm)]
  local arch="$1" suite="${2:-bullseye}" debian_arch hash dest mirror security deb sudo=""
  local packages=()
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  case "$suite/$arch" in
    bullseye/x86_64) debian_arch=amd64 ;;
    bullseye/aarch64 | bookworm/aarch64) debian_arch=arm64 ;;
    *) log "no build root for $arch on $suite (bullseye: x86_64, aarch64; bookworm: aarch64)"; exit 2 ;;
  esac
  mapfile -t packages < <(build_root_packages "$suite")
  # The path stays the same when the root is made afresh (compiler caches
  # key on it); what it was made from is noted inside.
  hash=$(printf '%s\n' "$suite" "${packages[@]}" "${BUILD_ROOT_SOURCES[@]}" | sha256sum | cut -c1-12)
  dest="$CACHE_ROOT/build-root-$suite-$arch"
  exec 9>"$dest.lock"
  flock 9
  if [ "$suite/$arch" = bookworm/aarch64 ]; then register_qemu_aarch64; fi
  if [ -d "$dest" ] && { [ "$(cat "$dest/.created" 2>/dev/null)" != "$hash" ] \
    || [ -n "$(find "$dest/.created" -mtime +30 2>/dev/null)" ]; }; then
    log "the $suite $arch build root is out of date or older than 30 days: making it afresh"
    $sudo rm -rf "$dest"
  fi
  if [ -f "$dest/.created" ]; then
    printf '%s\n' "$dest"
    return
  fi
  mirror=$(debian_mirror)
  [ -n "$mirror" ] || { log "no Debian mirror found in the machine's apt sources"; exit 1; }
  $sudo rm -rf "$dest.tmp"
  case "$suite/$arch" in
    bullseye/x86_64)
      # A root that runs here: apt installs the packages, with the security
      # updates, and fetches the sources.
      log "making the $suite $arch build root (debootstrap; about a minute)"
      $sudo debootstrap --variant=minbase "$suite" "$dest.tmp" "$mirror" >"$dest.log" 2>&1 \
        || { tail -n 20 "$dest.log" >&2; log "debootstrap failed"; exit 1; }
      security=$(debian_mirror security)
      {
        printf 'deb %s %s main\ndeb %s %s-updates main\n' "$mirror" "$suite" "$mirror" "$suite"
        if [ -n "$security" ]; then printf 'deb %s %s-security main\n' "$security" "$suite"; fi
      } | sed 'p;s/^deb /deb-src /' | $sudo tee "$dest.tmp/etc/apt/sources.list" >/dev/null
      $sudo chroot "$dest.tmp" apt-get update -qq
      $sudo env DEBIAN_FRONTEND=noninteractive chroot "$dest.tmp" \
        apt-get install -y -qq --no-install-recommends "${packages[@]}" >>"$dest.log" 2>&1 \
        || { tail -n 20 "$dest.log" >&2; log "installing into the build root failed"; exit 1; }
      $sudo chroot "$dest.tmp" apt-get clean
      build_root_sources "$dest.tmp"
      ;;
    bullseye/aarch64)
      # A foreign root only read, as a sysroot: debootstrap resolves and
      # downloads the packages (the release and its point updates: a mirror
      # need not carry the security archive for every architecture), and
      # each is unpacked into the root; nothing of it runs. The sources are
      # the x86_64 root's.
      log "making the $suite $arch build root (debootstrap --foreign; about a minute)"
      $sudo debootstrap --foreign --arch="$debian_arch" --variant=minbase \
        --include="$(IFS=,; printf '%s' "${packages[*]}")" \
        "$suite" "$dest.tmp" "$mirror" >"$dest.log" 2>&1 \
        || { tail -n 20 "$dest.log" >&2; log "debootstrap failed"; exit 1; }
      for deb in "$dest.tmp"/var/cache/apt/archives/*.deb; do
        $sudo dpkg-deb -x "$deb" "$dest.tmp"
      done
      $sudo rm -f "$dest.tmp"/var/cache/apt/archives/*.deb
      $sudo cp -a "$(build_root x86_64)/src" "$dest.tmp/src"
      ;;
    bookworm/aarch64)
      # A whole arm64 system, its packages installed by its own dpkg under
      # qemu-user-static (the release and its point updates, as above).
      log "making the $suite $arch build root (debootstrap under qemu-user-static; about four minutes)"
      $sudo debootstrap --arch="$debian_arch" --variant=minbase \
        --include="$(IFS=,; printf '%s' "${packages[*]}")" \
        "$suite" "$dest.tmp" "$mirror" >"$dest.log" 2>&1 \
        || { tail -n 20 "$dest.log" >&2; log "debootstrap failed"; exit 1; }
      $sudo rm -f "$dest.tmp"/var/cache/apt/archives/*.deb
      ;;
  esac
  make_links_relative "$dest.tmp"
  printf '%s\n' "$hash" | $sudo tee "$dest.tmp/.created" >/dev/null
  $sudo mv -T "$dest.tmp" "$dest"
  printf '%s\n' "$dest"
}

# `tools/setup.sh --mirror` prints only the mirror (for the package checks'
# clean Debian root) and changes nothing.
if [ "${1:-}" = "--mirror" ]; then
  debian_mirror
  printf '\n'
  exit 0
fi
# `tools/setup.sh --register-qemu-aarch64` lets arm64 programs run here
# (above), for the package checks' arm64 root.
if [ "${1:-}" = "--register-qemu-aarch64" ]; then
  install_packages
  register_qemu_aarch64
  exit 0
fi
# `tools/setup.sh --build-root ARCH [SUITE]` makes that build root (above)
# and prints its path.
if [ "${1:-}" = "--build-root" ]; then
  install_packages
  build_root "${2:-}" "${3:-}"
  exit 0
fi

install_packages
generate_comma_locale
if [ -n "${JUCE_DIR:-}" ]; then
  check_juce_dir_patches
  printf '%s\n' "$JUCE_DIR"
else
  patch_juce "$(fetch_juce)"
  printf '\n'
fi
