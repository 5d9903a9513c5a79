# JUCE 8 and the system libraries its modules link here.

# JUCE 8: JUCE_DIR points at a JUCE checkout (tools/setup.sh fetches Debian's
# patched 8.0.6 on Linux; a macOS user passes their own).
if(NOT EXISTS "${JUCE_DIR}/CMakeLists.txt")
    message(FATAL_ERROR "Set JUCE_DIR to a JUCE 8 source tree (run tools/setup.sh on Debian)")
endif()
# JUCE configures its helper tool (juceaide) in a build of its own, whose
# cache names the JUCE tree it came from: when JUCE_DIR moves (tools/setup.sh
# makes a new tree whenever the patches change), that build is made afresh.
set(vx_juceaide_cache "${CMAKE_BINARY_DIR}/JUCE/tools/CMakeCache.txt")
if(EXISTS "${vx_juceaide_cache}")
    file(STRINGS "${vx_juceaide_cache}" vx_juceaide_source REGEX "^CMAKE_HOME_DIRECTORY:")
    file(REAL_PATH "${JUCE_DIR}" vx_juceaide_wanted)
    if(NOT vx_juceaide_source STREQUAL "CMAKE_HOME_DIRECTORY:INTERNAL=${vx_juceaide_wanted}")
        file(REMOVE_RECURSE "${CMAKE_BINARY_DIR}/JUCE/tools")
    endif()
endif()
add_subdirectory("${JUCE_DIR}" "${CMAKE_BINARY_DIR}/JUCE" EXCLUDE_FROM_ALL)

find_package(PkgConfig REQUIRED)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    # Debian's JUCE leaves out its bundled codecs; the system ones are linked instead.
    pkg_check_modules(VX_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg)
endif()
