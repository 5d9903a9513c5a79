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
  g++-aarch64-linux-gnu qemu-user
  help2man lintian debootstrap python3-pil desktop-file-utils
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
debian_mirror() {
  local uri=""
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    uri=$(awk '/^URIs:/ { for (i = 2; i <= NF; i++) if ($i !~ /security/) { print $i; exit } }' \
      /etc/apt/sources.list.d/debian.sources)
  fi
  if [ -z "$uri" ]; then
    uri=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null \
      | awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^(https?|file):/ && $i !~ /security/) { print $i; exit } }' \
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

# `tools/setup.sh --mirror` prints only the mirror (for the package checks'
# clean Debian root) and changes nothing.
if [ "${1:-}" = "--mirror" ]; then
  debian_mirror
  printf '\n'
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
