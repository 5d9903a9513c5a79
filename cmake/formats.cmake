# The plug-in's formats: the shared code with the product's sources, JUCE's
# VST3, LV2 and Standalone (and AU on macOS) over it, and the CLAP.

set(vx_formats VST3 LV2 Standalone)
if(APPLE)
    list(APPEND vx_formats AU)
endif()

set(VX_LV2_URI "urn:tollervane:vo-zuvozez")

juce_add_plugin(VOZuvozez
    COMPANY_NAME "Tollervane"
    # JUCE writes both into the LV2 Turtle as IRIs (and into the VST3's
    # factory info): left empty they become <>, the bundle's own file. There
    # is no web page or mailbox to name, so a URN and an empty mailto: IRI.
    COMPANY_WEBSITE "urn:tollervane"
    COMPANY_EMAIL "mailto:"
    PRODUCT_NAME "VO Zuvozez"
    PLUGIN_NAME "VO Zuvozez"
    DESCRIPTION "Doubler: two or four detuned, delayed and panned copies of the input"
    BUNDLE_ID "com.tollervane.vozuvozez"
    PLUGIN_MANUFACTURER_CODE Tlvn
    PLUGIN_CODE VxDb
    FORMATS ${vx_formats}
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE
    AU_MAIN_TYPE kAudioUnitType_Effect
    AU_EXPORT_PREFIX VX_DoublerAU
    VST3_CATEGORIES Fx
    LV2URI "${VX_LV2_URI}")

# Named from the top of the tree: JUCE runs its resource tool in the folder of
# the CMake file that calls it.
juce_add_binary_data(VOZuvozezData SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/Resources/logo.png")

# The factory presets (presets/*.preset), read by the program itself: the
# CLAP lists them, the renderer and the Standalone load them by name, and
# tools/PresetFiles.cpp writes the LV2 and VST3 preset files from them.
file(GLOB vx_preset_files CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/presets/*.preset")
juce_add_binary_data(VOZuvozezPresets NAMESPACE FactoryPresetFiles HEADER_NAME FactoryPresetFiles.h
    SOURCES ${vx_preset_files})

target_include_directories(VOZuvozez PUBLIC Source Shared)

target_compile_definitions(VOZuvozez PUBLIC
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    # Debian's JUCE defines a fallback LV2 URI before the generated one is read.
    "JucePlugin_LV2URI=\"${VX_LV2_URI}\"")

# The LV2's Turtle: a doubler is a chorus-like effect (delayed, modulated copies
# of the input), the class LV2 hosts sort it under; and the product's licence.
target_compile_definitions(VOZuvozez_LV2 PRIVATE
    "JUCE_LV2_PLUGIN_CLASS=\"lv2:ChorusPlugin\""
    "JUCE_LV2_LICENSE=\"http://spdx.org/licenses/AGPL-3.0-or-later\"")

# The Standalone offers JACK (and PipeWire's JACK) next to ALSA. JUCE opens
# libjack at run time, so the app starts without it; only its headers are
# needed to build. The modules are compiled in VOZuvozez alone, so the flag
# is private to it.
target_compile_definitions(VOZuvozez PRIVATE JUCE_JACK=1)

# JUCE's modules are compiled into the shared code once: linked privately so
# the format wrappers, tests and tools do not compile them again.
target_link_libraries(VOZuvozez
    PRIVATE
        VOZuvozezData
        VOZuvozezPresets
        juce::juce_audio_utils
        juce::juce_dsp
    PUBLIC
        juce::juce_recommended_config_flags
        vx_hardening_flags)
target_link_libraries(VOZuvozezData PRIVATE vx_hardening_flags)
target_link_libraries(VOZuvozezPresets PRIVATE vx_hardening_flags)

if(TARGET PkgConfig::VX_CODECS)
    target_link_libraries(VOZuvozez PUBLIC PkgConfig::VX_CODECS)
endif()

# The product's own sources, compiled with its flags and with everything the
# shared code is compiled with (JUCE's includes and configuration), then
# linked into it with the engine.
add_library(vx_product OBJECT
    Source/PluginEntry.cpp
    Source/Processor.cpp
    Source/Parameters.cpp
    Source/ParameterAssignment.cpp
    Source/FactoryPresets.cpp
    Source/SavedState.cpp
    Source/ProductWindow.cpp
    Source/ProductEditor.cpp
    Source/DoublerScreen.cpp
    Source/AudioSystems.cpp
    Shared/ScaledEditor.cpp
    Shared/RegularFileRead.cpp
    Shared/Look.cpp
    Shared/KnobPanel.cpp
    Shared/KnobPanelGeometry.cpp
    Shared/KnobPanelInteraction.cpp
    Shared/KnobPanelPaint.cpp
    Shared/NeonBackdrop.cpp)
target_include_directories(vx_product PRIVATE $<TARGET_PROPERTY:VOZuvozez,INCLUDE_DIRECTORIES>)
target_compile_definitions(vx_product PRIVATE $<TARGET_PROPERTY:VOZuvozez,COMPILE_DEFINITIONS>)
target_compile_options(vx_product PRIVATE $<TARGET_PROPERTY:VOZuvozez,COMPILE_OPTIONS>)
target_link_libraries(vx_product PRIVATE vx_exact_flags vx_engine)
set_target_properties(vx_product PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
add_dependencies(vx_product VOZuvozezData VOZuvozezPresets)
target_sources(VOZuvozez PRIVATE $<TARGET_OBJECTS:vx_product>)
# INTERFACE: the shared code's own compile lines (JUCE's modules) stay as they
# are; what links the shared code links the engine too.
target_link_libraries(VOZuvozez INTERFACE vx_engine)

# Everything else that uses the product's code (tests, benchmarks, tools) links
# vx_plugin_code: the shared code with its include paths and definitions.
add_library(vx_plugin_code INTERFACE)
target_include_directories(vx_plugin_code INTERFACE $<TARGET_PROPERTY:VOZuvozez,INCLUDE_DIRECTORIES>)
target_compile_definitions(vx_plugin_code INTERFACE $<TARGET_PROPERTY:VOZuvozez,COMPILE_DEFINITIONS>)
target_link_libraries(vx_plugin_code INTERFACE VOZuvozez)

# The Standalone's app and entry point are our own (Source/StandaloneApp.cpp):
# a command line (--help) and a clear exit where there is no display.
target_compile_definitions(VOZuvozez_Standalone PRIVATE
    JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1
    JUCE_USE_CUSTOM_PLUGIN_STANDALONE_ENTRYPOINT=1)
target_sources(VOZuvozez_Standalone PRIVATE Source/StandaloneApp.cpp)
set_source_files_properties(Source/StandaloneApp.cpp PROPERTIES COMPILE_OPTIONS "${vx_warnings}")

# The VST3 SDK that JUCE compiles into the wrapper uses four-character constants.
target_compile_options(VOZuvozez_VST3 PRIVATE -Wno-multichar)

# In the checking builds the sanitizers' run time comes from the program that
# loads the plug-in (our sanitized test hosts, JUCE's helpers that write the
# VST3's moduleinfo and the LV2's Turtle): JUCE links its plug-ins with
# --no-undefined, which would refuse those references.
if(NOT VX_SANITIZE STREQUAL "" OR VX_FUZZ)
    target_link_options(VOZuvozez_VST3 PRIVATE -Wl,-z,undefs)
    target_link_options(VOZuvozez_LV2 PRIVATE -Wl,-z,undefs)
endif()

# ---------------------------------------------------------------------------
# The factory presets as the LV2's and the VST3's own preset files, written by
# tools/PresetFiles.cpp from the presets built into the shared code: the LV2's
# presets.ttl into its bundle (after JUCE's helper has written the manifest),
# the VST3's .vstpreset files into "VST3 Presets" beside the bundle, one folder
# per category, which `make` and the packages install where VST3 hosts look.
add_executable(VxPresetFiles tools/PresetFiles.cpp)
target_link_libraries(VxPresetFiles PRIVATE vx_plugin_code vx_warning_flags)
# A new writer relinks the formats, so their files are written again.
set_property(TARGET VOZuvozez_LV2 VOZuvozez_VST3 APPEND PROPERTY LINK_DEPENDS "$<TARGET_FILE:VxPresetFiles>")
add_dependencies(VOZuvozez_LV2 VxPresetFiles)
add_custom_command(TARGET VOZuvozez_LV2 POST_BUILD
    COMMAND VxPresetFiles lv2 "$<TARGET_FILE_DIR:VOZuvozez_LV2>"
    VERBATIM)
add_dependencies(VOZuvozez_VST3 VxPresetFiles)
add_custom_command(TARGET VOZuvozez_VST3 POST_BUILD
    COMMAND VxPresetFiles vst3 "${CMAKE_BINARY_DIR}/VOZuvozez_artefacts/$<CONFIG>/VST3 Presets"
    VERBATIM)

# ---------------------------------------------------------------------------
# The CLAP: the CLAP JUCE extension's wrapper over the same shared code,
# built from the copies in third_party/ (see its README; no network). The
# extension's own CMake would also link itself into the shared code of every
# format, so its few sources are compiled here, into the CLAP alone.
set(VX_CLAP_ID "com.tollervane.vo-zuvozez")

# The CLAP headers and helpers, as system headers: their warnings are not ours.
add_library(vx_clap_headers INTERFACE)
target_include_directories(vx_clap_headers SYSTEM INTERFACE
    third_party/clap/include
    third_party/clap-helpers/include)

add_library(VOZuvozez_CLAP MODULE
    third_party/clap-juce-extensions/src/wrapper/clap-juce-wrapper.cpp
    third_party/clap-juce-extensions/src/extensions/clap-juce-extensions.cpp
    Source/ClapSupport.cpp
    Source/ClapPresetDiscovery.cpp)
target_include_directories(VOZuvozez_CLAP SYSTEM PRIVATE
    third_party/clap-juce-extensions/include
    $<TARGET_PROPERTY:VOZuvozez,INCLUDE_DIRECTORIES>)
target_link_libraries(VOZuvozez_CLAP PRIVATE VOZuvozez vx_clap_headers)
# Sample-accurate splitting stays off: parameter events are applied before the
# block they arrive in, as in the VST3.
target_compile_definitions(VOZuvozez_CLAP PRIVATE
    "CLAP_ID=\"${VX_CLAP_ID}\""
    [[CLAP_FEATURES="audio-effect", "chorus", "stereo", "mono"]]
    [[CLAP_MANUAL_URL=""]]
    [[CLAP_SUPPORT_URL=""]]
    CLAP_MISBEHAVIOUR_HANDLER_LEVEL=Ignore
    CLAP_CHECKING_LEVEL=Minimal
    CLAP_PROCESS_EVENTS_RESOLUTION_SAMPLES=0
    CLAP_ALWAYS_SPLIT_BLOCK=0
    CLAP_USE_JUCE_PARAMETER_RANGES=CLAP_USE_JUCE_PARAMETER_RANGES_OFF
    CLAP_SUPPORTS_CUSTOM_FACTORY=1
    CLAP_SUPPORTS_FACTORY_PRESETS=1
    CLAP_SUPPORTS_STATE_CHECK=1
    CLAP_SUPPORTS_RATE_CHECK=1)
# Only our own file is held to our warnings.
set_source_files_properties(Source/ClapSupport.cpp Source/ClapPresetDiscovery.cpp PROPERTIES COMPILE_OPTIONS "${vx_warnings}")
# Everything is resolved at link time (except, in the checking builds, the
# sanitizers' run time, which the host program brings); only clap_entry is
# exported.
if(VX_SANITIZE STREQUAL "" AND NOT VX_FUZZ)
    target_link_options(VOZuvozez_CLAP PRIVATE -Wl,-z,defs)
endif()
target_link_options(VOZuvozez_CLAP PRIVATE "-Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/cmake/clap-exports.map")
set_property(TARGET VOZuvozez_CLAP APPEND PROPERTY LINK_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/cmake/clap-exports.map")
set_target_properties(VOZuvozez_CLAP PROPERTIES
    PREFIX ""
    SUFFIX ".clap"
    OUTPUT_NAME "VO Zuvozez"
    LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/VOZuvozez_artefacts/$<CONFIG>/CLAP"
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
