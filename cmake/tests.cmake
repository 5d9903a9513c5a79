# The tests, run by ctest. Each test program is made by vx_add_test, which
# gives it its links and one LABEL, the tier it runs in:
#   unit    - in-process and quick: the tier to run after every change
#             (`ctest -L unit`);
#   program - runs a built program (the renderer, the Standalone, jackd) or
#             looks at the built artefacts;
#   hosted  - loads the built plug-ins into a host (JUCE's hosting, our CLAP
#             host), some on a private X server;
#   slow    - long runs: the host-abuse stress test, the sine sweeps.
# `make test` runs the tiers in that order and prints each one's time.
enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)

set(vx_test_labels unit program hosted slow)
# Every test's properties besides its tier: where it may write, and a time
# limit, so a test that hangs (a host's audio graph stalled, a server that
# never answers) fails on its own instead of holding up the whole run (the
# longest take about 15 s here).
set(vx_test_properties
    ENVIRONMENT "VX_TEST_OUTPUT_DIR=${CMAKE_BINARY_DIR}/test-output"
    TIMEOUT 300)

add_library(vx_test_main STATIC tests/support/TestMain.cpp)
target_link_libraries(vx_test_main PUBLIC vx_plugin_code GTest::gtest GTest::gmock)
target_include_directories(vx_test_main PUBLIC tests/support)

# The tests of real-time code count allocations: one counter replaces the
# global allocation functions in each of their programs.
add_library(vx_allocation_counter OBJECT tests/support/AllocationCounter.cpp)
target_link_libraries(vx_allocation_counter PRIVATE vx_exact_flags)

# vx_add_test(<name> LABEL <tier>
#             [SOURCES <file>...]       default: tests/<name>.cpp
#             [LINKS <target>...] [INCLUDES <dir>...] [DEFINITIONS <definition>...]
#             [DEPENDS <target>...]     built before the test (a program it runs)
#             [TEST_FILTER <filter>]    the gtest filter of the cases ctest runs
#             [HOSTING])                compiles JUCE with plug-in hosting itself
#                                       (vx_add_hosting_program) instead of
#                                       linking the shared code
# A GoogleTest program whose cases ctest discovers before it runs them.
function(vx_add_test name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "HOSTING" "LABEL;TEST_FILTER" "SOURCES;LINKS;INCLUDES;DEFINITIONS;DEPENDS")
    if(NOT arg_LABEL IN_LIST vx_test_labels)
        message(FATAL_ERROR "vx_add_test(${name}): LABEL must be one of ${vx_test_labels}")
    endif()
    if(NOT arg_SOURCES)
        set(arg_SOURCES tests/${name}.cpp)
    endif()

    if(arg_HOSTING)
        add_executable(${name} ${arg_SOURCES} tests/support/TestMain.cpp)
        vx_add_hosting_program(${name})
        target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock)
        # Only the test's own files are held to our warnings: the target compiles JUCE's modules too.
        set_source_files_properties(${arg_SOURCES} PROPERTIES COMPILE_OPTIONS "${vx_warnings}")
    else()
        add_executable(${name} ${arg_SOURCES})
        target_link_libraries(${name} PRIVATE vx_test_main vx_exact_flags)
    endif()
    if(arg_LINKS)
        target_link_libraries(${name} PRIVATE ${arg_LINKS})
    endif()
    if(arg_INCLUDES)
        target_include_directories(${name} PRIVATE ${arg_INCLUDES})
    endif()
    if(arg_DEFINITIONS)
        target_compile_definitions(${name} PRIVATE ${arg_DEFINITIONS})
    endif()
    if(arg_DEPENDS)
        add_dependencies(${name} ${arg_DEPENDS})
    endif()

    set(filter)
    if(arg_TEST_FILTER)
        set(filter TEST_FILTER "${arg_TEST_FILTER}")
    endif()
    # NO_PRETTY_VALUES: a case is named by its generator's name or its index,
    # never by its parameter's bytes, which hold addresses that change from
    # run to run (`ctest --rerun-failed` and `-R` could not find it again).
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        NO_PRETTY_VALUES
        ${filter}
        PROPERTIES ${vx_test_properties} LABELS ${arg_LABEL})
endfunction()

# vx_add_test_command(<name> LABEL <tier> COMMAND <command> [<arg>...])
# A test that is a command (a script, a check program) rather than GoogleTest.
function(vx_add_test_command name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "LABEL" "COMMAND")
    if(NOT arg_LABEL IN_LIST vx_test_labels)
        message(FATAL_ERROR "vx_add_test_command(${name}): LABEL must be one of ${vx_test_labels}")
    endif()
    add_test(NAME ${name} COMMAND ${arg_COMMAND})
    set_tests_properties(${name} PROPERTIES ${vx_test_properties} LABELS ${arg_LABEL})
endfunction()

# Real-host programs: they load the built VST3 and LV2 bundles through JUCE's
# own hosting, and the CLAP and the VST3 through the project's own test hosts
# (tests/clap, tests/hosting). Hosting is enabled only here, so each such
# program compiles its own copy of the JUCE modules (with the product's
# sources) instead of linking VOZuvozez.
function(vx_add_hosting_program target)
    target_sources(${target} PRIVATE $<TARGET_PROPERTY:vx_product,SOURCES>)
    target_include_directories(${target} PRIVATE Source Shared tests/support tests/clap tests/hosting tests/fuzz)
    target_compile_definitions(${target} PRIVATE
        JUCE_PLUGINHOST_VST3=1
        JUCE_PLUGINHOST_LV2=1
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        "VX_VST3_BINARY=\"$<TARGET_FILE:VOZuvozez_VST3>\""
        "VX_LV2_BUNDLE=\"$<TARGET_FILE_DIR:VOZuvozez_LV2>\""
        "VX_CLAP_BINARY=\"$<TARGET_FILE:VOZuvozez_CLAP>\""
        "VX_HOST_SESSION_REGRESSIONS=\"${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/host-session-regressions\"")
    target_link_libraries(${target} PRIVATE
        vx_engine
        VOZuvozezData
        VOZuvozezPresets
        vx_clap_headers
        juce::juce_audio_utils
        juce::juce_dsp
        juce::juce_recommended_config_flags
        ${CMAKE_DL_LIBS})
    # JUCE's own targets get the system image codecs (Debian strips JUCE's copies).
    foreach(system_libs IN ITEMS PkgConfig::VX_CODECS juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
        if(TARGET ${system_libs})
            target_link_libraries(${target} PRIVATE ${system_libs})
        endif()
    endforeach()
    add_dependencies(${target} VOZuvozez_VST3 VOZuvozez_LV2 VOZuvozez_CLAP)
endfunction()

set(vx_zuvozez_path "VX_ZUVOZEZ_PATH=\"$<TARGET_FILE:zuvozez>\"")

# ---------------------------------------------------------------------------
# unit: the processor, its state, the engine, the editor and the window, in process.
vx_add_test(ProcessorTests LABEL unit)
vx_add_test(BusLayoutTests LABEL unit)
vx_add_test(StateTests LABEL unit)
vx_add_test(StateFuzzTests LABEL unit)
vx_add_test(EngineTests LABEL unit LINKS vx_allocation_counter)
vx_add_test(EditorBehaviourTests LABEL unit)
vx_add_test(EditorLayoutTests LABEL unit)
vx_add_test(EditorPaintTests LABEL unit)
vx_add_test(ProductEditorTests LABEL unit)
vx_add_test(ScreenTests LABEL unit)
vx_add_test(ScaledEditorTests LABEL unit)
vx_add_test(ScaleFileRobustnessTests LABEL unit)
vx_add_test(HeadlessDisplayTests LABEL unit)
vx_add_test(ThreadSafetyTests LABEL unit)
# LocaleTests reads `--set` values through the render library.
vx_add_test(LocaleTests LABEL unit LINKS VOZuvozezRender)
# DocumentedFilesTests reads the README and the manual pages.
vx_add_test(DocumentedFilesTests LABEL unit DEFINITIONS "VX_SOURCE_DIR=\"${CMAKE_CURRENT_SOURCE_DIR}\"")
vx_add_test_command(VxEngineReferenceCheck LABEL unit COMMAND VxEngineReferenceCheck)

# ---------------------------------------------------------------------------
# program: the renderer's tests drive the library in-process and the built
# program as a child process; the JACK tests run a private jackd.
vx_add_test(RendererTests LABEL program LINKS VOZuvozezRender DEFINITIONS "${vx_zuvozez_path}" DEPENDS zuvozez)
vx_add_test(RendererPathsTests LABEL program LINKS VOZuvozezRender DEFINITIONS "${vx_zuvozez_path}" DEPENDS zuvozez)
# AudioInputTests opens inputs through the render library, makes its
# fixtures with libsndfile, runs the program, and replays the audio fuzz
# target's seeds and regression inputs (tests/fuzz/AudioFuzzing.h).
vx_add_test(AudioInputTests LABEL program
    LINKS VOZuvozezRender PkgConfig::VX_SNDFILE
    INCLUDES tests/fuzz
    DEFINITIONS "${vx_zuvozez_path}" "VX_AUDIO_REGRESSIONS=\"${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/audio-regressions\""
    DEPENDS zuvozez)
vx_add_test(JackDeviceTests LABEL program)

# ---------------------------------------------------------------------------
# hosted: the built plug-ins in a host.
vx_add_test(HostedPluginTests LABEL hosted HOSTING
    SOURCES
        tests/hosting/HostedPluginTests.cpp
        tests/hosting/MisbehavingHostTests.cpp
        tests/hosting/HostSessionReplayTests.cpp
        tests/hosting/Vst3PresetTests.cpp)

# The CLAP through a host of our own (tests/clap/ClapHost.h, on the CLAP
# headers alone) that loads the built .clap with dlopen; the in-process
# processor and the renderer give the reference. The editor's tests need
# an X server: ctest runs them under tools/with-x-server.sh.
find_package(X11 REQUIRED)
vx_add_test(ClapHostTests LABEL hosted
    SOURCES tests/clap/ClapHostTests.cpp tests/clap/ClapCarelessHostTests.cpp tests/clap/ClapEditorTests.cpp
    LINKS vx_clap_headers X11::X11 ${CMAKE_DL_LIBS}
    DEFINITIONS "VX_CLAP_BINARY=\"$<TARGET_FILE:VOZuvozez_CLAP>\"" "${vx_zuvozez_path}"
    DEPENDS VOZuvozez_CLAP zuvozez
    TEST_FILTER "-ClapEditor.*")
vx_add_test_command(ClapEditor.UnderAPrivateXServer LABEL hosted
    COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/tools/with-x-server.sh"
            "$<TARGET_FILE:ClapHostTests>" "--gtest_filter=ClapEditor.*")

# The LV2 through a host of our own on lilv (tests/lv2/LilvHost.h), as hosts
# that speak only control ports see and drive it; the in-process processor
# and the VST3 (through tests/hosting/Vst3TestHost.h) give the reference.
# Its editor's tests need an X server: ctest runs them under
# tools/with-x-server.sh.
pkg_check_modules(VX_LILV REQUIRED IMPORTED_TARGET lilv-0)
vx_add_test(Lv2PortTests LABEL hosted
    SOURCES tests/lv2/Lv2PortTests.cpp tests/lv2/Lv2EditorTests.cpp ${vx_vst3_iid_sources}
    LINKS PkgConfig::VX_LILV X11::X11 ${CMAKE_DL_LIBS}
    INCLUDES tests/hosting
    DEFINITIONS "VX_LV2_BUNDLE=\"$<TARGET_FILE_DIR:VOZuvozez_LV2>\"" "VX_VST3_BINARY=\"$<TARGET_FILE:VOZuvozez_VST3>\""
    DEPENDS VOZuvozez_LV2 VOZuvozez_VST3
    TEST_FILTER "-Lv2Editor.*")
target_include_directories(Lv2PortTests SYSTEM PRIVATE "${vx_vst3_sdk}")
vx_add_test_command(Lv2Editor.UnderAPrivateXServer LABEL hosted
    COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/tools/with-x-server.sh"
            "$<TARGET_FILE:Lv2PortTests>" "--gtest_filter=Lv2Editor.*")

# The factory presets in every format that carries them: the LV2's through
# lilv, the CLAP's through our CLAP host, the renderer's --preset, each
# against the processor in-process (the VST3's files: HostedPluginTests).
vx_add_test(FactoryPresetTests LABEL hosted
    SOURCES tests/presets/FactoryPresetTests.cpp
    LINKS PkgConfig::VX_LILV vx_clap_headers ${CMAKE_DL_LIBS}
    INCLUDES tests/lv2 tests/clap
    DEFINITIONS "VX_LV2_BUNDLE=\"$<TARGET_FILE_DIR:VOZuvozez_LV2>\"" "VX_CLAP_BINARY=\"$<TARGET_FILE:VOZuvozez_CLAP>\""
                "${vx_zuvozez_path}" "VX_SOURCE_DIR=\"${CMAKE_CURRENT_SOURCE_DIR}\""
    DEPENDS VOZuvozez_LV2 VOZuvozez_CLAP zuvozez)

# ---------------------------------------------------------------------------
# slow: the processor under a careless host's abuse for minutes of audio.
vx_add_test(StressTests LABEL slow LINKS vx_allocation_counter)

# ---------------------------------------------------------------------------
# Fuzz targets (libFuzzer brings main), built in the fuzzing build alone and
# run by tools/check.sh on the seed corpora they write at start-up.
if(VX_FUZZ)
    # setStateInformation.
    add_executable(StateFuzzer tests/fuzz/StateFuzzer.cpp)
    target_link_libraries(StateFuzzer PRIVATE vx_plugin_code vx_warning_flags)
    target_include_directories(StateFuzzer PRIVATE tests/support)
    target_link_options(StateFuzzer PRIVATE -fsanitize=fuzzer)

    # The renderer's input path: bytes -> reader -> processor -> writer, in memory.
    add_executable(AudioFuzzer tests/fuzz/AudioFuzzer.cpp)
    target_link_libraries(AudioFuzzer PRIVATE VOZuvozezRender PkgConfig::VX_SNDFILE vx_warning_flags)
    target_include_directories(AudioFuzzer PRIVATE tests/fuzz)
    target_link_options(AudioFuzzer PRIVATE -fsanitize=fuzzer)

    # A host's whole session with the CLAP or the VST3 (tests/fuzz/HostSession.h).
    add_executable(HostSessionFuzzer tests/fuzz/HostSessionFuzzer.cpp)
    vx_add_hosting_program(HostSessionFuzzer)
    target_link_options(HostSessionFuzzer PRIVATE -fsanitize=fuzzer)
    set_source_files_properties(tests/fuzz/HostSessionFuzzer.cpp PROPERTIES COMPILE_OPTIONS "${vx_warnings}")
endif()

# Every tests/*Tests.cpp is a program of its own: one without its
# vx_add_test line would be left out silently.
file(GLOB vx_test_files CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*Tests.cpp")
foreach(test_file IN LISTS vx_test_files)
    get_filename_component(test_name "${test_file}" NAME_WE)
    if(NOT TARGET ${test_name})
        message(FATAL_ERROR "tests/${test_name}.cpp has no vx_add_test(${test_name} ...) in cmake/tests.cmake")
    endif()
endforeach()
