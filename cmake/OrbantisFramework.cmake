# The JUCE modules are compiled once, into the plug-in's shared-code static library
# (target ORBANTIS). The application, the tests and the benchmarks all link it.
# The Standalone wrapper (target ORBANTIS_Standalone) holds main(); our own
# application object replaces the framework's standalone app.

juce_add_plugin(ORBANTIS
  PRODUCT_NAME "ORBANTIS"
  COMPANY_NAME "ORBANTIS"
  BUNDLE_ID "org.orbantis.ORBANTIS"
  VERSION "${PROJECT_VERSION}"
  FORMATS Standalone
  IS_SYNTH FALSE
  NEEDS_MIDI_INPUT FALSE
  NEEDS_MIDI_OUTPUT FALSE
  IS_MIDI_EFFECT FALSE
  EDITOR_WANTS_KEYBOARD_FOCUS TRUE
  PLUGIN_MANUFACTURER_CODE Orbn
  PLUGIN_CODE Orbt)

pkg_check_modules(ORBANTIS_CODEC_DEPS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg)
find_library(ORBANTIS_FFTW3F fftw3f REQUIRED)

target_link_libraries(ORBANTIS
  PRIVATE
    juce::juce_audio_basics
    juce::juce_audio_devices
    juce::juce_audio_formats
    juce::juce_audio_processors
    juce::juce_audio_utils
    juce::juce_core
    juce::juce_cryptography
    juce::juce_data_structures
    juce::juce_dsp
    juce::juce_events
    juce::juce_graphics
    juce::juce_gui_basics
    juce::juce_gui_extra
    juce::pkgconfig_JUCE_IMG_LINUX_DEPS
  PUBLIC
    juce::juce_recommended_config_flags
    PkgConfig::ORBANTIS_CODEC_DEPS
    ${ORBANTIS_FFTW3F})

target_compile_definitions(ORBANTIS
  PUBLIC
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LV2=1
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_DSP_USE_STATIC_FFTW=1
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
  INTERFACE
    $<$<CONFIG:Debug>:DEBUG=1 _DEBUG=1>
    $<$<NOT:$<CONFIG:Debug>>:NDEBUG=1>)

# Audio devices: ALSA (which reaches PulseAudio and PipeWire through its plug-ins) and JACK,
# whose client library the framework opens at run time. Only the modules' own sources read
# these switches.
target_compile_definitions(ORBANTIS PRIVATE JUCE_ALSA=1 JUCE_JACK=1)

# Our code includes the module headers directly (<juce_core/juce_core.h>).
target_include_directories(ORBANTIS INTERFACE "${JUCE_MODULES_DIR}")

set_target_properties(ORBANTIS ORBANTIS_Standalone PROPERTIES
  POSITION_INDEPENDENT_CODE TRUE
  VISIBILITY_INLINES_HIDDEN FALSE
  CXX_VISIBILITY_PRESET default)

# The framework's LV2 host, held to the plug-in life cycle, to the bundles the catalogue
# admitted, to the plug-in UIs that opened and to port ranges in fractions of the sample rate:
# its calls of these lilv functions (lilv is the framework's copy, compiled into this library)
# and of dlsym are routed by the linker to src/platform/Lv2InstanceLifecycle.cpp,
# Lv2WorldGate.cpp, Lv2UiGuard.cpp and Lv2SampleRatePorts.cpp, which are compiled here too so
# that every program that links the framework has them. The program's own XOpenDisplay and
# XCloseDisplay (Lv2UiDisplays.cpp) are exported, so that the UI libraries bind to them. And the
# framework's hand-over of X events to its embedded windows and its MessageManager::callAsync
# go through EmbeddedViewCalls.cpp, which drops a queued call for an embedded editor view
# that was closed meanwhile.
set(ORBANTIS_FRAMEWORK_LV2_SDK "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/LV2_SDK")
set(ORBANTIS_LV2_GUARD_SOURCES
  "${PROJECT_SOURCE_DIR}/src/platform/Lv2InstanceLifecycle.cpp"
  "${PROJECT_SOURCE_DIR}/src/platform/Lv2WorldGate.cpp"
  "${PROJECT_SOURCE_DIR}/src/platform/Lv2UiGuard.cpp"
  "${PROJECT_SOURCE_DIR}/src/platform/Lv2UiDisplays.cpp"
  "${PROJECT_SOURCE_DIR}/src/platform/Lv2SampleRatePorts.cpp"
  "${PROJECT_SOURCE_DIR}/src/platform/EmbeddedViewCalls.cpp")
target_sources(ORBANTIS PRIVATE ${ORBANTIS_LV2_GUARD_SOURCES})
set_source_files_properties(${ORBANTIS_LV2_GUARD_SOURCES} PROPERTIES
  INCLUDE_DIRECTORIES "${PROJECT_SOURCE_DIR}/src;${ORBANTIS_FRAMEWORK_LV2_SDK}/lilv;${ORBANTIS_FRAMEWORK_LV2_SDK}/lv2"
  COMPILE_OPTIONS "$<TARGET_PROPERTY:orbantis_warnings,INTERFACE_COMPILE_OPTIONS>")
target_link_options(ORBANTIS INTERFACE
  "LINKER:--wrap=lilv_plugin_instantiate,--wrap=lilv_instance_free"
  "LINKER:--wrap=lilv_world_set_option,--wrap=lilv_world_load_all,--wrap=lilv_world_free,--wrap=lilv_world_load_bundle"
  "LINKER:--wrap=lilv_port_get_range,--wrap=dlsym"
  "LINKER:--export-dynamic-symbol=XOpenDisplay,--export-dynamic-symbol=XCloseDisplay"
  "LINKER:--wrap=_ZN4juce22juce_handleXEmbedEventEPNS_13ComponentPeerEPv"
  "LINKER:--wrap=_ZN4juce14MessageManager9callAsyncESt8functionIFvvEE")
