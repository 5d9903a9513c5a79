#!/usr/bin/env bash
# Counts the instructions a frame of the engine costs on 64-bit Arm, for the
# generic and the NEON renderer: the engine built for aarch64 (build/arm, as
# `tools/check.sh arm` builds it) runs VxEngineRun under qemu-aarch64, one
# instruction per translation block and without chaining blocks, so that
# qemu's exec log has one line per instruction executed. The count of a run
# of 2N frames less that of a run of N frames, divided by N, leaves out the
# program's start, the set-up and the first blocks. It says nothing of the
# time a real processor takes.
# Usage: tools/arm-instructions.sh [FRAMES]   (N, default 8192: 16 blocks)
set -euo pipefail
cd "$(dirname "$0")/.."

frames="${1:-8192}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/vo-zuvozez/ccache}"
cmake -S . -B build/arm -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/aarch64-linux-gnu.cmake" -DVX_ENGINE_ONLY=ON \
  -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
cmake --build build/arm --target VxEngineRun >/dev/null

count() { # frames case voices set
  qemu-aarch64 -L /usr/aarch64-linux-gnu -singlestep -d exec,nochain -D /dev/stdout \
    build/arm/VxEngineRun "$@" | grep -c '^Trace'
}

printf '%-10s %-8s %-7s %s\n' case voices set "instructions per frame"
for case in defaults ramping; do
  for voices in 2 4; do
    for set in generic neon; do
      once="$(count "$frames" "$case" "$voices" "$set")"
      twice="$(count "$((2 * frames))" "$case" "$voices" "$set")"
      printf '%-10s %-8s %-7s %s\n' "$case" "$voices" "$set" "$(echo "scale=1; ($twice - $once) / $frames" | bc)"
    done
  done
done
