# Precompiled framework headers. Nearly every one of our translation units includes the JUCE
# modules, whose parsing is most of its compile time; the headers are compiled once per build
# tree in small carrier targets, and every library, test and benchmark reuses them. A carrier
# links what its users link, so it is compiled with their flags: one for the libraries, one for
# the programs (position-independent executables), one for the tests with the test framework's
# headers. A unit whose flags differ anyway gets the plain headers from the compiler, which
# checks each use.
#
# A source that must configure a module before including it (such as one that asks for the
# framework's X headers) is marked with orbantis_skip_precompiled_headers.

set(ORBANTIS_PRECOMPILED_FRAMEWORK_HEADERS
  <juce_core/juce_core.h>
  <juce_events/juce_events.h>
  <juce_data_structures/juce_data_structures.h>
  <juce_cryptography/juce_cryptography.h>
  <juce_graphics/juce_graphics.h>
  <juce_gui_basics/juce_gui_basics.h>
  <juce_gui_extra/juce_gui_extra.h>
  <juce_audio_basics/juce_audio_basics.h>
  <juce_audio_formats/juce_audio_formats.h>
  <juce_audio_devices/juce_audio_devices.h>
  <juce_audio_processors/juce_audio_processors.h>
  <juce_audio_utils/juce_audio_utils.h>
  <juce_dsp/juce_dsp.h>)

add_library(orbantis_precompiled_framework STATIC "${PROJECT_SOURCE_DIR}/cmake/PrecompiledHeadersCarrier.cpp")
target_link_libraries(orbantis_precompiled_framework PRIVATE ORBANTIS orbantis_warnings)
target_precompile_headers(orbantis_precompiled_framework PRIVATE ${ORBANTIS_PRECOMPILED_FRAMEWORK_HEADERS})

add_executable(orbantis_precompiled_framework_programs "${PROJECT_SOURCE_DIR}/cmake/PrecompiledHeadersProgramCarrier.cpp")
target_link_libraries(orbantis_precompiled_framework_programs PRIVATE ORBANTIS orbantis_warnings)
target_precompile_headers(orbantis_precompiled_framework_programs PRIVATE ${ORBANTIS_PRECOMPILED_FRAMEWORK_HEADERS})

# The tests' carrier is made by orbantis_add_test's first use, once GoogleTest has been found.
function(orbantis_make_precompiled_test_headers)
  if(TARGET orbantis_precompiled_tests)
    return()
  endif()
  add_executable(orbantis_precompiled_tests "${PROJECT_SOURCE_DIR}/cmake/PrecompiledHeadersProgramCarrier.cpp")
  target_link_libraries(orbantis_precompiled_tests PRIVATE ORBANTIS GTest::gtest GTest::gmock orbantis_warnings)
  target_precompile_headers(orbantis_precompiled_tests PRIVATE
    ${ORBANTIS_PRECOMPILED_FRAMEWORK_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)
endfunction()

function(orbantis_skip_precompiled_headers)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()
