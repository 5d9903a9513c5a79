# A build for the per-user archives (VX_PORTABLE, configured with
# cmake/portable-linux.cmake): what runs on any Linux with glibc 2.31 or newer
# and the libraries every desktop has (fontconfig, FreeType, ALSA).
#   - The C++ run time and the codecs are linked in statically, from the build
#     root's archives: a system's libstdc++ may be older than the compiler's,
#     and FLAC, PNG and JPEG change their sonames between releases.
#   - Nothing linked in statically is exported: a host that links its own
#     (other) versions of those libraries keeps its own, and the plug-in keeps
#     ours. The formats export only their entry points.
#   - MPEG audio comes from libmpg123.so.0 (no static archive exists in
#     Debian), which the archive carries in lib/vo-zuvozez beside bin/; the
#     renderer looks there first.

# The static archives are reached through a folder of their own, searched
# before the root's library folders: "-lz" and the names below then link
# libz.a and the others instead of their shared libraries.
set(vx_static_dir "${CMAKE_BINARY_DIR}/static-archives")
file(MAKE_DIRECTORY "${vx_static_dir}")
# libatomic (which JUCE links) is GCC's, beside its C++ library.
foreach(name IN ITEMS FLAC vorbisenc vorbisfile vorbis ogg opus sndfile z atomic)
    find_library(vx_static_${name} NAMES "lib${name}.a" REQUIRED NO_CACHE
        PATHS "/usr/lib/gcc/${CMAKE_CXX_COMPILER_TARGET}/10")
    file(CREATE_LINK "${vx_static_${name}}" "${vx_static_dir}/lib${name}.a" SYMBOLIC)
endforeach()

# Debian builds libpng's and libjpeg's static archives for programs only
# (position-independent executables), which a plug-in, a shared object, cannot
# take. They are built here from the same Debian 11 sources (fetched into the
# build root by tools/setup.sh), position-independent, with their own CMake
# builds and this toolchain; their headers stay the root's own.
include(ExternalProject)
set(vx_pic_args
    "-DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}"
    "-DVX_BUILD_ROOT=${VX_BUILD_ROOT}"
    "-DVX_BUILD_ROOT_ARCH=${VX_BUILD_ROOT_ARCH}"
    -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON
    "-DCMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER}")
set(vx_pic_libpng "${CMAKE_BINARY_DIR}/pic-libpng")
set(vx_pic_libjpeg "${CMAKE_BINARY_DIR}/pic-libjpeg")
ExternalProject_Add(vx_pic_libpng
    SOURCE_DIR "${VX_BUILD_ROOT}/src/libpng1.6"
    BINARY_DIR "${vx_pic_libpng}"
    CMAKE_ARGS ${vx_pic_args} -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF
        -DPNG_HARDWARE_OPTIMIZATIONS=OFF
    BUILD_COMMAND "${CMAKE_COMMAND}" --build . --target png_static
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS "${vx_pic_libpng}/libpng16.a")
ExternalProject_Add(vx_pic_libjpeg
    SOURCE_DIR "${VX_BUILD_ROOT}/src/libjpeg-turbo"
    BINARY_DIR "${vx_pic_libjpeg}"
    CMAKE_ARGS ${vx_pic_args} -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF
        -DWITH_TURBOJPEG=OFF
    BUILD_COMMAND "${CMAKE_COMMAND}" --build . --target jpeg-static
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS "${vx_pic_libjpeg}/libjpeg.a")
file(CREATE_LINK "${vx_pic_libpng}/libpng16.a" "${vx_static_dir}/libpng16.a" SYMBOLIC)
file(CREATE_LINK "${vx_pic_libjpeg}/libjpeg.a" "${vx_static_dir}/libjpeg.a" SYMBOLIC)
add_dependencies(VOZuvozez vx_pic_libpng vx_pic_libjpeg)

add_library(vx_portable_link INTERFACE)
target_link_options(vx_portable_link INTERFACE
    "-L${vx_static_dir}"
    -static-libstdc++ -static-libgcc
    -Wl,--exclude-libs,ALL)
target_link_libraries(VOZuvozez PUBLIC vx_portable_link)

# Each library the build finds through pkg-config, by name (static), with the
# libraries it needs after it, in link order.
set_property(TARGET PkgConfig::VX_CODECS PROPERTY
    INTERFACE_LINK_LIBRARIES FLAC vorbisenc vorbisfile vorbis ogg m)
set_property(TARGET PkgConfig::VX_SNDFILE PROPERTY
    INTERFACE_LINK_LIBRARIES sndfile FLAC vorbisenc vorbis ogg opus m)
set_property(TARGET pkgconfig_JUCE_IMG_LINUX_DEPS PROPERTY
    INTERFACE_LINK_LIBRARIES png16 jpeg z m)

# The formats export their entry points alone (as the CLAP always does).
target_link_options(VOZuvozez_VST3 PRIVATE "-Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/cmake/vst3-exports.map")
target_link_options(VOZuvozez_LV2 PRIVATE "-Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/cmake/lv2-exports.map")
set_property(TARGET VOZuvozez_VST3 APPEND PROPERTY LINK_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/cmake/vst3-exports.map")
set_property(TARGET VOZuvozez_LV2 APPEND PROPERTY LINK_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/cmake/lv2-exports.map")

set_target_properties(zuvozez PROPERTIES BUILD_RPATH "\$ORIGIN/../lib/vo-zuvozez")
