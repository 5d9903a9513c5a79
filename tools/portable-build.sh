#!/usr/bin/env bash
# Builds the plug-ins and programs of the per-user archive for older systems
# (glibc 2.31 and newer) in build/portable-ARCH: clang over the Debian 11
# build root that tools/setup.sh makes (cmake/portable-linux.cmake,
# cmake/portable.cmake). Prints the build folder.
# Usage: tools/portable-build.sh x86_64|aarch64   (JOBS: parallel jobs)
set -euo pipefail
cd "$(dirname "$0")/.."

arch="${1:-}"
case "$arch" in
  x86_64 | aarch64) ;;
  *) echo "usage: tools/portable-build.sh x86_64|aarch64" >&2; exit 2 ;;
esac
JOBS="${JOBS:-$(nproc)}"
CACHE_ROOT="${XDG_CACHE_HOME:-$HOME/.cache}/vo-zuvozez"
export CCACHE_DIR="${CCACHE_DIR:-$CACHE_ROOT/ccache}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"

root="$(./tools/setup.sh --build-root "$arch")"
juce_dir="$(./tools/setup.sh)"
dir="build/portable-$arch"
# A build made over another root keeps that root's paths in its cache.
if [ -f "$dir/CMakeCache.txt" ] \
  && [ "$(sed -n 's/^VX_BUILD_ROOT:[A-Z]*=//p' "$dir/CMakeCache.txt")" != "$root" ]; then
  rm -rf "$dir"
fi
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/portable-linux.cmake" \
  -DVX_BUILD_ROOT="$root" -DVX_BUILD_ROOT_ARCH="$arch" -DVX_PORTABLE=ON -DVX_BUILD_TESTS=OFF \
  -DJUCE_DIR="$juce_dir" \
  -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
cmake --build "$dir" --parallel "$JOBS" \
  --target VOZuvozez_VST3 VOZuvozez_LV2 VOZuvozez_CLAP VOZuvozez_Standalone zuvozez >&2
printf '%s\n' "$dir"
