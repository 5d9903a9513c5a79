#!/usr/bin/env bash
# Runs the editor CPU benchmark (bench/EditorCpuBench.cpp) on a private X
# server (tools/with-x-server.sh: Xvfb with openbox, which JUCE windows need;
# on a bare Xvfb they fail with BadAtom), with the given arguments.
#
#   tools/editor-bench.sh [EditorCpuBench arguments]   e.g. --seconds 10
#
# BUILD_DIR (default build/release) holds the built EditorCpuBench; a command in
# BENCH_WRAPPER runs it (e.g. BENCH_WRAPPER="perf record -g" for a profile).
#   nice cmake --build build/release --parallel 2 --target EditorCpuBench
set -euo pipefail

cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build/release}"
bench="$BUILD_DIR/EditorCpuBench"
if [ ! -x "$bench" ]; then
  echo "editor-bench: $bench is not built (cmake --build $BUILD_DIR --target EditorCpuBench)" >&2
  exit 1
fi
# shellcheck disable=SC2086
exec tools/with-x-server.sh ${BENCH_WRAPPER:-} "$bench" "$@"
