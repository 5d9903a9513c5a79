# The offline renderer `zuvozez`.

# Offline renderer `zuvozez`: runs files through the same DoublerProcessor a
# host runs. The render code is a library so the tests can call it directly.
set(vx_render_sources
    Source/Render/AudioInput.cpp
    Source/Render/Batch.cpp
    Source/Render/BatchOutputs.cpp
    Source/Render/CommandLine.cpp
    Source/Render/FilePaths.cpp
    Source/Render/FileRenderer.cpp
    Source/Render/FileSink.cpp
    Source/Render/InputBytes.cpp
    Source/Render/InputContainers.cpp
    Source/Render/InputDecoders.cpp
    Source/Render/InterruptCleanup.cpp
    Source/Render/OutputFile.cpp
    Source/Render/OutputFormat.cpp
    Source/Render/ParameterHelp.cpp
    Source/Render/ProcessorSetup.cpp
    Source/Render/ProgressBar.cpp
    Source/Render/RenderChecks.cpp
    Source/Render/RenderCommand.cpp
    Source/Render/StandardStreams.cpp
    Source/Render/StateFile.cpp)
add_library(VOZuvozezRender STATIC ${vx_render_sources})
target_include_directories(VOZuvozezRender PUBLIC Source/Render)
target_link_libraries(VOZuvozezRender PUBLIC vx_plugin_code PRIVATE vx_warning_flags)
# Input files are decoded by libsndfile, MPEG audio by libmpg123 (AudioInput.cpp);
# outputs stay with JUCE's writers.
pkg_check_modules(VX_SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(VX_MPG123 REQUIRED IMPORTED_TARGET libmpg123)
target_link_libraries(VOZuvozezRender PRIVATE PkgConfig::VX_SNDFILE PkgConfig::VX_MPG123)
if(VX_SNDFILE_VERSION VERSION_LESS 1.1)
    target_compile_definitions(VOZuvozezRender PRIVATE VX_SNDFILE_WITHOUT_MPEG=1)
endif()

add_executable(zuvozez Source/Render/Main.cpp)
target_link_libraries(zuvozez PRIVATE VOZuvozezRender vx_warning_flags)
target_compile_definitions(zuvozez PRIVATE "VX_VERSION=\"${PROJECT_VERSION}\"")
