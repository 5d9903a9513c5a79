# Benchmarks: Google Benchmark programs under bench/, built with the tests but
# not run by ctest (speed belongs to benchmarks, not to timed tests; the
# machine is shared): run them on their own, e.g. build/release/EngineBench.
find_package(benchmark REQUIRED)

add_executable(EngineBench bench/EngineBench.cpp)
target_link_libraries(EngineBench PRIVATE vx_plugin_code benchmark::benchmark)
target_include_directories(EngineBench PRIVATE tests/support)
target_link_libraries(EngineBench PRIVATE vx_exact_flags)
# Its host/clap cases load the built CLAP through the CLAP tests' host.
target_include_directories(EngineBench PRIVATE tests/clap)
target_link_libraries(EngineBench PRIVATE vx_clap_headers ${CMAKE_DL_LIBS})
target_compile_definitions(EngineBench PRIVATE "VX_CLAP_BINARY=\"$<TARGET_FILE:VOZuvozez_CLAP>\"")
add_dependencies(EngineBench VOZuvozez_CLAP)

# Checking and restoring 1 MiB saved states of pathological shapes.
add_executable(StateBench bench/StateBench.cpp)
target_link_libraries(StateBench PRIVATE vx_plugin_code benchmark::benchmark vx_warning_flags)

# The open window's CPU cost, idle and with audio playing (needs an X
# display: tools/editor-bench.sh runs it under Xvfb with a window manager).
add_executable(EditorCpuBench bench/EditorCpuBench.cpp)
target_link_libraries(EditorCpuBench PRIVATE vx_plugin_code vx_exact_flags)
target_include_directories(EditorCpuBench PRIVATE tests/support)

# Batch speed of the renderer (files/s, audio s/s for 1 and N jobs): a plain
# program.
add_executable(BatchBench bench/BatchBench.cpp)
target_link_libraries(BatchBench PRIVATE VOZuvozezRender vx_warning_flags)
