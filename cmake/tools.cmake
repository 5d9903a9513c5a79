# Developer tools built from the tree: the window renderer and the sine sweeps.

# `cmake --build <dir> --target render-window` draws the complete product
# window headless to PNGs in <dir>/window-renders (each size, with and without
# the neon backdrop), after a few seconds of audio through the processor.
add_executable(VxRenderWindow EXCLUDE_FROM_ALL tools/RenderWindow.cpp)
target_link_libraries(VxRenderWindow PRIVATE vx_plugin_code)
target_link_libraries(VxRenderWindow PRIVATE vx_warning_flags)
add_custom_target(render-window
    COMMAND VxRenderWindow "${CMAKE_BINARY_DIR}/window-renders"
    DEPENDS VxRenderWindow
    VERBATIM)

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
set(vx_sine_check_commands)
foreach(check IN LISTS vx_sine_checks)
    target_include_directories(${check} PRIVATE Source/Engine)
    target_link_libraries(${check} PRIVATE vx_exact_flags)
    list(APPEND vx_sine_check_commands COMMAND ${check})
endforeach()
add_custom_target(sine-check ${vx_sine_check_commands} DEPENDS ${vx_sine_checks} VERBATIM)
add_custom_target(sine-check-programs DEPENDS ${vx_sine_checks})
