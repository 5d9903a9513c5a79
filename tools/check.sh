#!/usr/bin/env bash
# The checking runs behind `make check`: first the two quick looks at the
# sources, then the builds, each in a build dir of its own, built with clang
# and ccache (niced, so interactive builds keep priority):
#   format - clang-format (.clang-format) finds nothing to change in our C++
#          (Source, Shared, tests, bench, tools; not third_party or JUCE), and
#          the step after it, shellcheck, finds nothing in our shell scripts;
#   asan - every unit test (the stress test included), the CLAP host tests
#          (tests/clap, the CLAP and its editor loaded into our own host) and
#          the real-host tests (tests/hosting, the VST3 and the LV2 loaded
#          through JUCE's hosting, a careless host's calls included) with
#          AddressSanitizer and UndefinedBehaviorSanitizer, plus the fuzz
#          targets (state parser, audio input, a host's session);
#   fuzz - each fuzz target for VX_FUZZ_SECONDS (default 60) on its seed corpus;
#   tsan - the thread-safety test with ThreadSanitizer;
#   arm  - the engine built for aarch64 (Debian's cross compiler, build/arm)
#          and compared with the literal algorithm under qemu-user, with its
#          generic and its NEON renderer: the largest difference must be 0,
#          and the output's bits those of this machine's own engine (built
#          alone in build/engine); the NEON and generic sines against the
#          library's on every 101st float argument;
#   package - `make package` and `make package ARCH=arm64` (dist/), then
#          their checks (tests/checks/package-*.sh): the archive installed
#          into and removed from throw-away homes, the packaged renderer on an
#          emulated processor without AVX, the .deb on a minimal Debian 12
#          root made by debootstrap and the arm64 .deb on an arm64 one (its
#          programs through qemu-user-static), the archive (built for older
#          systems) on minimal Debian 11 and 12 roots, and the arm64 archive's
#          renderer under qemu-aarch64 against this machine's; the arm64
#          CLAP and VST3 of both in our test hosts built for arm64.
# Usage: tools/check.sh [format] [shellcheck] [asan] [fuzz] [tsan] [arm] [package]
#        (no argument: all seven, in order)
# Any sanitizer report fails the run. Suppressions live in tests/sanitizers/.
set -euo pipefail
cd "$(dirname "$0")/.."

JOBS="${JOBS:-$(nproc)}"
FUZZ_SECONDS="${VX_FUZZ_SECONDS:-60}"
ROOT="$PWD"
SUPP="$ROOT/tests/sanitizers"
CC_BIN="${VX_CHECK_CC:-clang-14}"
CXX_BIN="${VX_CHECK_CXX:-clang++-14}"
SYMBOLIZER="$(command -v llvm-symbolizer-14 || command -v llvm-symbolizer || true)"

# These builds carry line tables for the sanitizers' stack traces, and ccache
# would then key every object on the build folder: a clone elsewhere (as CI
# makes) would miss the cache completely. Source paths inside the repo are
# already made relative through CCACHE_BASEDIR (set by the Makefile).
export CCACHE_NOHASHDIR=1
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ROOT}"
export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/vo-zuvozez/ccache}"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1${SYMBOLIZER:+:external_symbolizer_path=$SYMBOLIZER}"
export LSAN_OPTIONS="suppressions=$SUPP/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$SUPP/ubsan.supp${SYMBOLIZER:+:external_symbolizer_path=$SYMBOLIZER}"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$SUPP/tsan.supp${SYMBOLIZER:+:external_symbolizer_path=$SYMBOLIZER}"

log() { printf '[check] %s\n' "$*" >&2; }

# Prints how long a step took, so the CI log shows where the time goes.
timed() {
  local label="$1" start end
  shift
  start=$(date +%s)
  "$@"
  end=$(date +%s)
  log "$label: $((end - start)) s"
}

juce_dir="$(./tools/setup.sh)"

configure() { # dir sanitizer fuzz
  cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER="$CC_BIN" -DCMAKE_CXX_COMPILER="$CXX_BIN" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
    -DVX_SANITIZE="$2" -DVX_FUZZ="$3" -DJUCE_DIR="$juce_dir" \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
}

build() { # dir targets...
  local dir="$1"
  shift
  nice -n 10 cmake --build "$dir" --parallel "$JOBS" --target "$@"
}

unit_test_targets() {
  local f
  for f in tests/*Tests.cpp; do
    basename "$f" .cpp
  done
}

CLANG_FORMAT="${VX_CLANG_FORMAT:-clang-format-14}"

# Our own C++ and shell scripts; vendored code (third_party) and JUCE are not ours.
cxx_sources() {
  find Source Shared tests bench tools -type f \( -name '*.cpp' -o -name '*.h' \) | LC_ALL=C sort
}

shell_scripts() {
  {
    find tools tests packaging -type f -name '*.sh'
    printf '%s\n' .ci/run
  } | LC_ALL=C sort
}

run_format() {
  log "format: $CLANG_FORMAT --dry-run on $(cxx_sources | wc -l) files"
  cxx_sources | xargs "$CLANG_FORMAT" --dry-run --Werror
}

run_shellcheck() {
  log "shellcheck: $(shell_scripts | wc -l) scripts"
  shell_scripts | xargs shellcheck
}

run_asan() {
  log "asan: configure and build (build/asan)"
  timed "asan configure" configure build/asan address ON
  # shellcheck disable=SC2046
  # ClapHostTests brings the CLAP and the renderer it compares with;
  # HostedPluginTests, Lv2PortTests and FactoryPresetTests the VST3, LV2 and
  # CLAP bundles they load.
  timed "asan build" build build/asan $(unit_test_targets) ClapHostTests HostedPluginTests Lv2PortTests FactoryPresetTests sine-check-programs VxEngineReferenceCheck StateFuzzer AudioFuzzer HostSessionFuzzer
  log "asan: unit tests"
  timed "asan tests" bash -c "cd build/asan && ctest --output-on-failure --parallel $JOBS"
}

run_fuzz() {
  local corpus="build/asan/fuzz-corpus" artifacts="build/asan/fuzz-artifacts"
  mkdir -p "$corpus" "$artifacts"
  log "fuzz: StateFuzzer for ${FUZZ_SECONDS} s"
  # The target writes its seed blobs into VX_FUZZ_SEED_DIR before libFuzzer
  # loads that folder; new interesting inputs are added to the same folder.
  # The dictionary gives mutations XML's pieces (DTDs, entities, references).
  timed "fuzz" env VX_FUZZ_SEED_DIR="$corpus" build/asan/StateFuzzer \
    -dict=tests/fuzz/state.dict \
    -max_total_time="$FUZZ_SECONDS" -timeout=10 -rss_limit_mb=4096 -max_len=4096 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus"

  local audio_corpus="build/asan/audio-fuzz-corpus" audio_artifacts="build/asan/audio-fuzz-artifacts"
  mkdir -p "$audio_corpus" "$audio_artifacts"
  log "fuzz: AudioFuzzer for ${FUZZ_SECONDS} s"
  # Bytes as an input file: the renderer's reader, the processor, the writer.
  # Its seeds (tiny files of every container read) are written the same way;
  # a crash found here becomes a file in tests/fuzz/audio-regressions. The
  # decoders' own notes on damaged streams (mpg123 on standard error) are
  # closed off; libFuzzer's and the sanitizers' reports still show.
  timed "audio fuzz" env VX_FUZZ_SEED_DIR="$audio_corpus" build/asan/AudioFuzzer \
    -dict=tests/fuzz/audio.dict \
    -max_total_time="$FUZZ_SECONDS" -timeout=10 -rss_limit_mb=2048 -max_len=16384 -close_fd_mask=3 \
    -print_final_stats=1 -artifact_prefix="$audio_artifacts/" "$audio_corpus"

  local session_corpus="build/asan/host-session-corpus" session_artifacts="build/asan/host-session-artifacts"
  mkdir -p "$session_corpus" "$session_artifacts"
  log "fuzz: HostSessionFuzzer for ${FUZZ_SECONDS} s"
  # Bytes as a host's session with the CLAP or the VST3 (tests/fuzz/HostSession.h),
  # headless; a broken property becomes a file in tests/fuzz/host-session-regressions.
  # The CLAP helpers' notes on a host's misbehaviour (on standard error) are
  # closed off; libFuzzer's and the sanitizers' reports still show.
  timed "host session fuzz" env -u DISPLAY VX_FUZZ_SEED_DIR="$session_corpus" build/asan/HostSessionFuzzer \
    -dict=tests/fuzz/host-session.dict \
    -max_total_time="$FUZZ_SECONDS" -timeout=30 -rss_limit_mb=4096 -max_len=512 -close_fd_mask=2 \
    -print_final_stats=1 -artifact_prefix="$session_artifacts/" "$session_corpus"
}

run_tsan() {
  log "tsan: configure and build (build/tsan)"
  timed "tsan configure" configure build/tsan thread OFF
  timed "tsan build" build build/tsan ThreadSafetyTests
  log "tsan: thread-safety test"
  timed "tsan tests" bash -c "cd build/tsan && ctest --output-on-failure -R '^ThreadSafety'"
}

run_arm() {
  local arm=(qemu-aarch64 -L /usr/aarch64-linux-gnu) set check
  log "arm: configure and build (build/arm; this machine's engine alone in build/engine)"
  timed "arm configure" cmake -S . -B build/arm -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/aarch64-linux-gnu.cmake" -DVX_ENGINE_ONLY=ON \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
  cmake -S . -B build/engine -G Ninja -DCMAKE_BUILD_TYPE=Release -DVX_ENGINE_ONLY=ON \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
  timed "arm build" build build/arm VxEngineReferenceCheck VxSineCheck VxSineCheckNeon
  timed "engine build" build build/engine VxEngineReferenceCheck
  log "arm: engine against the literal algorithm under qemu-user"
  timed "arm run" "${arm[@]}" build/arm/VxEngineReferenceCheck | tee build/arm/reference.txt
  # Both Arm renderers ran, and every case's output digest is the one the
  # engine gives on this machine (with whichever renderers it runs).
  for set in generic NEON; do
    grep -q "^$set, " build/arm/reference.txt || { log "arm: the $set renderer did not run"; return 1; }
  done
  build/engine/VxEngineReferenceCheck >build/engine/reference.txt
  if ! diff <(grep '^output digest' build/arm/reference.txt | sort -u) \
    <(grep '^output digest' build/engine/reference.txt | sort -u) >&2; then
    log "arm: the engine's output under qemu-aarch64 (<) differs from this machine's (>)"
    return 1
  fi
  log "arm: output identical to this machine's ($(grep -c '^output digest' build/engine/reference.txt) renders here)"
  for check in VxSineCheck VxSineCheckNeon; do
    timed "arm $check" "${arm[@]}" "build/arm/$check" --stride 101
  done
}

# The package step's build roots (tools/setup.sh --build-root) are made
# mostly by debootstrap and by dpkg under qemu-user-static, which keep one
# core busy at most: where they are missing, they are made in the background
# while the sanitizer builds compile, and the package step waits for them.
roots_pid=""
roots_log="build/build-roots.log"
prepare_build_roots() {
  mkdir -p build
  log "package: making the build roots in the background ($roots_log)"
  (
    for root in "x86_64" "aarch64" "aarch64 bookworm"; do
      # shellcheck disable=SC2086 # the architecture and the suite
      nice -n 15 ./tools/setup.sh --build-root $root >/dev/null || exit 1
    done
  ) >"$roots_log" 2>&1 &
  roots_pid=$!
}

run_package() {
  if [ -n "$roots_pid" ]; then
    wait "$roots_pid" || { cat "$roots_log" >&2; log "package: making the build roots failed"; return 1; }
  fi
  log "package: make package (build/release, dist/)"
  timed "package build" make --no-print-directory package
  timed "package build arm64" make --no-print-directory package ARCH=arm64
  # This machine's build of our test hosts' render, the arm64 one's reference.
  build build/release VxHostedRender
  timed "package archive" tests/checks/package-archive.sh dist build/release
  timed "package older cpu" tests/checks/package-older-cpu.sh dist build/release
  timed "package clean system" tests/checks/package-clean-system.sh . dist build/release
  timed "package clean system arm64" tests/checks/package-clean-system.sh . dist build/release arm64 build/deb-aarch64
  timed "package older systems" tests/checks/package-older-systems.sh . dist build/release
  timed "package arm64" tests/checks/package-arm64.sh . dist build/release build/deb-aarch64
}

steps=("$@")
if [ ${#steps[@]} -eq 0 ]; then
  steps=(format shellcheck asan fuzz tsan arm package)
fi
if [[ " ${steps[*]} " == *" package "* ]] && [ "${steps[0]}" != package ]; then
  prepare_build_roots
fi
for step in "${steps[@]}"; do
  case "$step" in
    format) timed "format" run_format ;;
    shellcheck) timed "shellcheck" run_shellcheck ;;
    asan) run_asan ;;
    fuzz) run_fuzz ;;
    tsan) run_tsan ;;
    arm) run_arm ;;
    package) run_package ;;
    *) log "unknown step: $step"; exit 2 ;;
  esac
done
log "all checks passed: ${steps[*]}"
