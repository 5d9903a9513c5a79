# VO Zuvozez: `make` sets up the machine, builds and installs the plug-ins;
# `make test` sets up, builds and runs the test suite.
SHELL := /bin/bash
.DEFAULT_GOAL := all

BUILD_DIR ?= build/release
CACHE_ROOT := $(or $(XDG_CACHE_HOME),$(HOME)/.cache)/vo-zuvozez
export CCACHE_DIR ?= $(CACHE_ROOT)/ccache
export CCACHE_MAXSIZE ?= 8G
export CCACHE_BASEDIR := $(CURDIR)
JOBS ?= $(shell nproc)

.PHONY: all setup configure build install test bench clean

setup:
	@./tools/setup.sh > /dev/null

configure:
	@juce_dir="$$(./tools/setup.sh)" && \
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	    -DJUCE_DIR="$$juce_dir" \
	    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache > /dev/null

build: configure
	@cmake --build $(BUILD_DIR) --parallel $(JOBS) --target VOZuvozez_VST3 VOZuvozez_LV2 VOZuvozez_Standalone

install: build
	@BUILD_DIR=$(BUILD_DIR) ./tools/install.sh

all: install

test: configure
	@cmake --build $(BUILD_DIR) --parallel $(JOBS)
	@cd $(BUILD_DIR) && ctest --output-on-failure --parallel $(JOBS)

clean:
	rm -rf build
