#!/usr/bin/env bash
# Runs the editor CPU benchmark (bench/EditorCpuBench.cpp) on a private X
# server: starts Xvfb on a free display with openbox as the window manager
# (JUCE windows need one: on a bare Xvfb they fail with BadAtom), runs the
# program with the given arguments and stops both again, also on Ctrl-C.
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
for tool in Xvfb openbox; do
  if ! command -v "$tool" >/dev/null; then
    echo "editor-bench: $tool is missing (run tools/setup.sh)" >&2
    exit 1
  fi
done

work=$(mktemp -d)
xvfb_pid=""
wm_pid=""
cleanup() {
  if [ -n "$wm_pid" ]; then kill "$wm_pid" 2>/dev/null || true; wait "$wm_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Xvfb picks a free display itself and writes its number once it is ready.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
if ! read -r -t 20 display <"$work/display"; then
  echo "editor-bench: Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$display"

openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
# Give the window manager a moment to take the screen.
sleep 1

# shellcheck disable=SC2086
${BENCH_WRAPPER:-} "$bench" "$@"
