#!/usr/bin/env bash
# Builds the plug-ins and programs of a package made over another system's
# root (tools/setup.sh --build-root): this machine's clang with the root as
# sysroot (cmake/portable-linux.cmake). Prints the build folder.
#   archive x86_64|aarch64 - the per-user archive for older systems (glibc
#       2.31 and newer): over the Debian 11 root, the C++ run time and the
#       codecs linked in (cmake/portable.cmake); in build/portable-ARCH;
#   deb aarch64 - the arm64 .deb: over the Debian 12 arm64 root, linking its
#       shared libraries as the amd64 .deb links this machine's; with
#       VxHostedRender (our test hosts' render, for the package checks); in
#       build/deb-aarch64.
# Usage: tools/root-build.sh archive|deb ARCH   (JOBS: parallel jobs)
set -euo pipefail
cd "$(dirname "$0")/.."

kind="${1:-}" arch="${2:-}"
case "$kind/$arch" in
  archive/x86_64 | archive/aarch64)
    suite=bullseye dir="build/portable-$arch"
    options=(-DVX_PORTABLE=ON)
    targets=()
    ;;
  deb/aarch64)
    suite=bookworm dir="build/deb-$arch"
    options=(-DVX_PORTABLE=OFF)
    targets=(VxHostedRender)
    ;;
  *) echo "usage: tools/root-build.sh archive x86_64|aarch64, or deb aarch64" >&2; exit 2 ;;
esac
JOBS="${JOBS:-$(nproc)}"
CACHE_ROOT="${XDG_CACHE_HOME:-$HOME/.cache}/vo-zuvozez"
export CCACHE_DIR="${CCACHE_DIR:-$CACHE_ROOT/ccache}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"

root="$(./tools/setup.sh --build-root "$arch" "$suite")"
juce_dir="$(./tools/setup.sh)"
# A build made over another root keeps that root's paths in its cache.
if [ -f "$dir/CMakeCache.txt" ] \
  && [ "$(sed -n 's/^VX_BUILD_ROOT:[A-Z]*=//p' "$dir/CMakeCache.txt")" != "$root" ]; then
  rm -rf "$dir"
fi
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/portable-linux.cmake" \
  -DVX_BUILD_ROOT="$root" -DVX_BUILD_ROOT_ARCH="$arch" "${options[@]}" -DVX_BUILD_TESTS=OFF \
  -DJUCE_DIR="$juce_dir" \
  -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
cmake --build "$dir" --parallel "$JOBS" \
  --target VOZuvozez_VST3 VOZuvozez_LV2 VOZuvozez_CLAP VOZuvozez_Standalone zuvozez "${targets[@]}" >&2
printf '%s\n' "$dir"
