# Developer tools built from the tree: the window renderer (the sine sweeps,
# free of JUCE, are built with the engine).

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
