# The engine: the doubler's signal processing, free of JUCE, its check
# against the literal algorithm and the sine sweeps.

# The engine: the doubler's signal processing, free of JUCE, as a static
# library. The voice renderer is built once per instruction set, each an
# object library of its own: the generic one everywhere, on x86-64 also for
# AVX2 with FMA and for AVX-512 (the widest the processor has is picked at
# load time), on 64-bit Arm Linux also for NEON, which every such processor
# has (no flag needed: it is part of the base instruction set; the NEON build
# differs by the instructions it spells out). Only the sine approximations
# use fused multiply-adds, explicitly. Apple's builds may hold both
# architectures in one binary and keep to the generic build.
set(vx_x86_renderers OFF)
set(vx_neon_renderer OFF)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" AND NOT APPLE)
    set(vx_x86_renderers ON)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$" AND NOT APPLE)
    set(vx_neon_renderer ON)
endif()
set(vx_avx2_flags -mavx2 -mfma)
set(vx_avx512_flags -mavx512f)

function(vx_add_renderer name source)
    add_library(${name} OBJECT ${source})
    target_include_directories(${name} PRIVATE Source/Engine)
    target_compile_options(${name} PRIVATE ${ARGN})
    target_link_libraries(${name} PRIVATE vx_exact_flags vx_hardening_flags)
    set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()

vx_add_renderer(vx_engine_generic Source/Engine/DoublerVoices.cpp)
add_library(vx_engine STATIC Source/Engine/Doubler.cpp)
target_include_directories(vx_engine PUBLIC Source/Engine)
target_link_libraries(vx_engine PRIVATE vx_exact_flags vx_engine_generic PUBLIC vx_hardening_flags)
set_target_properties(vx_engine PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
if(vx_x86_renderers)
    target_compile_definitions(vx_engine_generic PRIVATE VX_HAVE_X86_RENDERERS=1)
    vx_add_renderer(vx_engine_avx2 Source/Engine/DoublerVoicesAvx2.cpp ${vx_avx2_flags})
    vx_add_renderer(vx_engine_avx512 Source/Engine/DoublerVoicesAvx512.cpp ${vx_avx512_flags})
    target_link_libraries(vx_engine PRIVATE vx_engine_avx2 vx_engine_avx512)
endif()
if(vx_neon_renderer)
    target_compile_definitions(vx_engine_generic PRIVATE VX_HAVE_NEON_RENDERER=1)
    vx_add_renderer(vx_engine_neon Source/Engine/DoublerVoicesNeon.cpp)
    target_link_libraries(vx_engine PRIVATE vx_engine_neon)
endif()

# The engine against the literal algorithm, sample for sample, with no JUCE
# (tools/EngineReferenceCheck.cpp): ctest runs it here, tools/check.sh builds
# it for aarch64 alone (VX_ENGINE_ONLY, cmake/aarch64-linux-gnu.cmake) and
# runs it under qemu-user.
add_executable(VxEngineReferenceCheck tools/EngineReferenceCheck.cpp)
target_include_directories(VxEngineReferenceCheck PRIVATE tests/support)
target_link_libraries(VxEngineReferenceCheck PRIVATE vx_engine vx_exact_flags)

# A plain run of the engine through a number of frames with one renderer
# build (tools/EngineRun.cpp), for counting its instructions under
# qemu-aarch64 (tools/arm-instructions.sh); not a test.
add_executable(VxEngineRun EXCLUDE_FROM_ALL tools/EngineRun.cpp)
target_link_libraries(VxEngineRun PRIVATE vx_engine vx_exact_flags)
target_include_directories(VxEngineRun PRIVATE bench)

# `cmake --build <dir> --target sine-check` compares the engine's sines with
# the library's for every float argument, once per instruction set the
# renderer is built for (tools/SineCheck.cpp; a few minutes each). With the
# tests, ctest runs each build on every 101st argument (cmake/checks.cmake).
if(VX_BUILD_TESTS)
    set(vx_sine_check_exclude)
else()
    set(vx_sine_check_exclude EXCLUDE_FROM_ALL)
endif()
add_executable(VxSineCheck ${vx_sine_check_exclude} tools/SineCheck.cpp)
set(vx_sine_checks VxSineCheck)
if(vx_x86_renderers)
    add_executable(VxSineCheckAvx2 ${vx_sine_check_exclude} tools/SineCheck.cpp)
    target_compile_options(VxSineCheckAvx2 PRIVATE ${vx_avx2_flags})
    add_executable(VxSineCheckAvx512 ${vx_sine_check_exclude} tools/SineCheck.cpp)
    target_compile_options(VxSineCheckAvx512 PRIVATE ${vx_avx512_flags})
    list(APPEND vx_sine_checks VxSineCheckAvx2 VxSineCheckAvx512)
endif()
if(vx_neon_renderer)
    add_executable(VxSineCheckNeon ${vx_sine_check_exclude} tools/SineCheck.cpp)
    target_compile_definitions(VxSineCheckNeon PRIVATE VX_KERNEL_NEON=1)
    list(APPEND vx_sine_checks VxSineCheckNeon)
endif()
set(vx_sine_check_commands)
foreach(check IN LISTS vx_sine_checks)
    target_include_directories(${check} PRIVATE Source/Engine)
    target_link_libraries(${check} PRIVATE vx_exact_flags)
    list(APPEND vx_sine_check_commands COMMAND ${check})
endforeach()
add_custom_target(sine-check ${vx_sine_check_commands} DEPENDS ${vx_sine_checks} VERBATIM)
add_custom_target(sine-check-programs DEPENDS ${vx_sine_checks})
