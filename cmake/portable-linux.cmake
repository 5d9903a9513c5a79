# Builds over another system's root (tools/setup.sh --build-root) as the
# sysroot, with this machine's clang; used by tools/root-build.sh:
#   - the per-user archives for older systems, for x86_64 and aarch64: the
#     C library, the C++ library (GCC 10's) and the other libraries of a
#     Debian 11 root, so every binary asks for glibc 2.31 at most (settings
#     of such a build, static C++ run time and codecs and hidden symbols, are
#     in cmake/portable.cmake, read when VX_PORTABLE is on);
#   - the arm64 .deb: a Debian 12 arm64 root's shared libraries.
# Programs for aarch64 run under qemu-user. Clang, because it takes
# everything from the sysroot (start files, GCC's run time and headers)
# where GCC 12 mixes in its own, and because Debian 11's GCC 10 lacks
# __builtin_shufflevector.
#   -DVX_BUILD_ROOT=<root>  -DVX_BUILD_ROOT_ARCH=x86_64|aarch64
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VX_BUILD_ROOT VX_BUILD_ROOT_ARCH)
if(NOT IS_DIRECTORY "${VX_BUILD_ROOT}/usr/include")
    message(FATAL_ERROR "VX_BUILD_ROOT must name the build root (tools/setup.sh --build-root)")
endif()

# A cross build even for x86_64: JUCE then builds its helper tool (juceaide)
# with this machine's own compiler and libraries, not the root's.
set(vx_triplet "${VX_BUILD_ROOT_ARCH}-linux-gnu")
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR "${VX_BUILD_ROOT_ARCH}")
# The build runs its own programs (JUCE's and ours, which write the plug-ins'
# descriptions and preset files) through this.
if(VX_BUILD_ROOT_ARCH STREQUAL "aarch64")
    set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L "${VX_BUILD_ROOT}")
    # Every Armv8-A processor has fused multiply-add, and compilers fuse a
    # multiply and an add by default: then JUCE's parameter ranges (and any
    # other arithmetic) would round otherwise than on x86-64, where the
    # baseline has no such instruction. Nothing is fused, anywhere, so a
    # parameter's value and the sound are the x86-64 build's to the bit.
    set(CMAKE_C_FLAGS_INIT "-ffp-contract=off")
    set(CMAKE_CXX_FLAGS_INIT "-ffp-contract=off")
elseif(VX_BUILD_ROOT_ARCH STREQUAL "x86_64")
    set(CMAKE_CROSSCOMPILING_EMULATOR env)
else()
    message(FATAL_ERROR "VX_BUILD_ROOT_ARCH must be x86_64 or aarch64")
endif()

set(CMAKE_SYSROOT "${VX_BUILD_ROOT}")
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET "${vx_triplet}")
set(CMAKE_CXX_COMPILER_TARGET "${vx_triplet}")
# GCC's files are looked up under the root's /usr: found through the /lib
# link of a merged /usr, the C++ headers would be named <root>/include/...,
# a path that does not exist as written, and ninja would rebuild every object
# on every run.
set(CMAKE_C_COMPILER_EXTERNAL_TOOLCHAIN "${VX_BUILD_ROOT}/usr")
set(CMAKE_CXX_COMPILER_EXTERNAL_TOOLCHAIN "${VX_BUILD_ROOT}/usr")

set(CMAKE_FIND_ROOT_PATH "${VX_BUILD_ROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the root's own .pc files and prefixes their paths with it;
# set for its calls alone, so JUCE's helper build (a child process) keeps this
# machine's own.
set(PKG_CONFIG_EXECUTABLE env CACHE STRING "")
set(PKG_CONFIG_ARGN
    "PKG_CONFIG_SYSROOT_DIR=${VX_BUILD_ROOT}"
    "PKG_CONFIG_LIBDIR=${VX_BUILD_ROOT}/usr/lib/${vx_triplet}/pkgconfig:${VX_BUILD_ROOT}/usr/share/pkgconfig"
    pkg-config CACHE STRING "")
