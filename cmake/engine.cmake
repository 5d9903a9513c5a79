# The engine: the doubler's signal processing, free of JUCE, and its check
# against the literal algorithm.

# The engine: the doubler's signal processing, free of JUCE, as a static
# library. The voice renderer is built once per instruction set, each an
# object library of its own: the generic one everywhere, and on x86-64 also
# for AVX2 with FMA and for AVX-512; the widest the processor has is picked at
# load time. Only the sine approximations use fused multiply-adds, explicitly.
set(vx_x86_renderers OFF)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" AND NOT APPLE)
    set(vx_x86_renderers ON)
endif()
set(vx_avx2_flags -mavx2 -mfma)
set(vx_avx512_flags -mavx512f)

function(vx_add_renderer name source)
    add_library(${name} OBJECT ${source})
    target_include_directories(${name} PRIVATE Source/Engine)
    target_compile_options(${name} PRIVATE ${ARGN})
    target_link_libraries(${name} PRIVATE vx_exact_flags)
    set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()

vx_add_renderer(vx_engine_generic Source/Engine/DoublerVoices.cpp)
add_library(vx_engine STATIC Source/Engine/Doubler.cpp)
target_include_directories(vx_engine PUBLIC Source/Engine)
target_link_libraries(vx_engine PRIVATE vx_exact_flags vx_engine_generic)
set_target_properties(vx_engine PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
if(vx_x86_renderers)
    target_compile_definitions(vx_engine_generic PRIVATE VX_HAVE_X86_RENDERERS=1)
    vx_add_renderer(vx_engine_avx2 Source/Engine/DoublerVoicesAvx2.cpp ${vx_avx2_flags})
    vx_add_renderer(vx_engine_avx512 Source/Engine/DoublerVoicesAvx512.cpp ${vx_avx512_flags})
    target_link_libraries(vx_engine PRIVATE vx_engine_avx2 vx_engine_avx512)
endif()

# The engine against the literal algorithm, sample for sample, with no JUCE
# (tools/EngineReferenceCheck.cpp): ctest runs it here, tools/check.sh builds
# it for aarch64 alone (VX_ENGINE_ONLY, cmake/aarch64-linux-gnu.cmake) and
# runs it under qemu-user.
add_executable(VxEngineReferenceCheck tools/EngineReferenceCheck.cpp)
target_include_directories(VxEngineReferenceCheck PRIVATE tests/support)
target_link_libraries(VxEngineReferenceCheck PRIVATE vx_engine vx_exact_flags)
