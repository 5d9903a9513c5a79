# Developer tools built from the tree: the window renderer and the hosted
# render (the sine sweeps, free of JUCE, are built with the engine).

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

# The VST3 SDK's interface IDs, which JUCE's hosting would otherwise define
# (for our own VST3 host here and in the tests).
set(vx_vst3_sdk "${JUCE_DIR}/modules/juce_audio_processors/format_types/VST3_SDK")
set(vx_vst3_iid_sources
    "${vx_vst3_sdk}/pluginterfaces/base/funknown.cpp"
    "${vx_vst3_sdk}/pluginterfaces/base/coreiids.cpp"
    "${vx_vst3_sdk}/public.sdk/source/vst/vstinitiids.cpp")
set_source_files_properties(${vx_vst3_iid_sources} PROPERTIES COMPILE_OPTIONS "-w")

# VxHostedRender plays a fixed input through the CLAP or the VST3 in our own
# test hosts and writes the raw output: free of JUCE (only the SDKs'
# headers), so it builds for every processor, and the packages' checks
# compare an arm64 build's output with this machine's.
add_executable(VxHostedRender tests/hosting/HostedRender.cpp ${vx_vst3_iid_sources})
target_include_directories(VxHostedRender PRIVATE tests/clap tests/hosting)
target_include_directories(VxHostedRender SYSTEM PRIVATE "${vx_vst3_sdk}")
target_link_libraries(VxHostedRender PRIVATE vx_clap_headers vx_warning_flags vx_hardening_flags ${CMAKE_DL_LIBS})
