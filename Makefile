# VO Zuvozez: `make` sets up the machine, builds and installs the plug-ins;
# `make test` sets up, builds and runs the test suite tier by tier, then the
# checks of `make check`, printing each stage's time;
# `make uninstall` removes what `make` installed; `make package` writes the
# .deb, the per-user archive and their checksums into dist/.
SHELL := /bin/bash
.DEFAULT_GOAL := all

BUILD_DIR ?= build/release
CACHE_ROOT := $(or $(XDG_CACHE_HOME),$(HOME)/.cache)/vo-zuvozez
export CCACHE_DIR ?= $(CACHE_ROOT)/ccache
export CCACHE_MAXSIZE ?= 8G
export CCACHE_BASEDIR := $(CURDIR)
JOBS ?= $(shell nproc)

.PHONY: all setup configure build install uninstall demo test check bench clean package package-arm64

setup:
	@./tools/setup.sh > /dev/null

configure:
	@juce_dir="$$(./tools/setup.sh)" && \
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	    -DJUCE_DIR="$$juce_dir" \
	    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache > /dev/null

build: configure
	@cmake --build $(BUILD_DIR) --parallel $(JOBS) --target VOZuvozez_VST3 VOZuvozez_LV2 VOZuvozez_CLAP VOZuvozez_Standalone zuvozez

install: build
	@BUILD_DIR=$(BUILD_DIR) ./tools/install.sh

# Removes what `make install` put into the home folder (nothing else).
uninstall:
	@./tools/install.sh --uninstall

# The renderer's demo: a spoken phrase doubled with "4 Voices" (tools/demo.sh).
demo: install
	@./tools/demo.sh

all: install demo

# The test tiers of cmake/tests.cmake, quickest first; `ctest -L unit` in the
# build dir is the one to run after every change. A test without a tier still
# runs, last.
TEST_TIERS := unit program hosted slow

test: configure
	@./tools/timed.sh build cmake --build $(BUILD_DIR) --parallel $(JOBS)
	@for tier in $(TEST_TIERS); do \
	    ./tools/timed.sh "tests, $$tier" ctest --test-dir $(BUILD_DIR) -L "^$$tier$$" \
	        --output-on-failure --parallel $(JOBS) || exit 1; \
	done
	@./tools/timed.sh "tests without a tier" ctest --test-dir $(BUILD_DIR) \
	    -LE "^($(subst $(eval) ,|,$(TEST_TIERS)))$$" --no-tests=ignore --output-on-failure --parallel $(JOBS)
	@./tools/timed.sh check $(MAKE) --no-print-directory check

# The sanitizer builds and their tests, the state fuzzer (VX_FUZZ_SECONDS,
# default 60) and the thread-safety test under ThreadSanitizer, in build/asan
# and build/tsan: see tools/check.sh.
check: setup
	@JOBS=$(JOBS) ./tools/check.sh

# dist/: vo-zuvozez_<version>_amd64.deb, vo-zuvozez-<version>-linux-x86_64.tar.gz
# and SHA256SUMS, from the Release build and the build for older systems
# (tools/package.sh); `make package ARCH=arm64` (or `make package-arm64`)
# adds vo-zuvozez_<version>_arm64.deb and vo-zuvozez-<version>-linux-aarch64.tar.gz
# beside them, cross-built over Debian 12 and Debian 11 arm64 roots.
ARCH ?= amd64
package: configure
	@BUILD_DIR=$(BUILD_DIR) JOBS=$(JOBS) ARCH=$(ARCH) ./tools/package.sh

package-arm64:
	@$(MAKE) --no-print-directory package ARCH=arm64

clean:
	rm -rf build
