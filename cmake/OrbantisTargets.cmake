# Declares one of our libraries. A folder is a subsystem; each lists its own sources.
#
#   orbantis_add_library(<name> SOURCES <files...> DEPENDS <targets...> [LIBRARIES <libs...>]
#                        [OWN_PRECOMPILED_HEADERS])
#
# The framework's headers come precompiled (cmake/OrbantisPrecompiledHeaders.cmake); a library
# compiled with flags of its own (a definition its packages add, a math option) precompiles
# them once more for itself with OWN_PRECOMPILED_HEADERS.
#
# Without sources the target is an interface library that only carries its dependencies,
# so a folder can be declared before it holds code.
function(orbantis_add_library name)
  cmake_parse_arguments(ARG "OWN_PRECOMPILED_HEADERS" "" "SOURCES;DEPENDS;LIBRARIES" ${ARGN})
  if(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_SOURCES})
    target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} ORBANTIS ${ARG_LIBRARIES}
                                  PRIVATE orbantis_warnings)
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    if(ARG_OWN_PRECOMPILED_HEADERS)
      target_precompile_headers(${name} PRIVATE ${ORBANTIS_PRECOMPILED_FRAMEWORK_HEADERS})
    else()
      target_precompile_headers(${name} REUSE_FROM orbantis_precompiled_framework)
    endif()
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARG_DEPENDS} ORBANTIS ${ARG_LIBRARIES})
    target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}/src")
  endif()
endfunction()

# Warnings for our own code only (the framework is compiled with its own settings).
add_library(orbantis_warnings INTERFACE)
target_compile_options(orbantis_warnings INTERFACE
  -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Wcast-align
  -Wunused -Wno-missing-field-initializers)

# Declares a GoogleTest executable and registers its tests with ctest.
#
#   orbantis_add_test(<name> SOURCES <files...> DEPENDS <targets...> [LABELS <labels...>]
#                     [PROPERTIES <ctest properties...>])
#
# Label "display" marks tests that need an X display (./test.sh runs ctest under xvfb-run).
function(orbantis_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;LABELS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} orbantis_test_support
                                GTest::gtest GTest::gmock orbantis_warnings)
  orbantis_make_precompiled_test_headers()
  target_precompile_headers(${name} REUSE_FROM orbantis_precompiled_tests)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY "${PROJECT_BINARY_DIR}"
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${ARG_PROPERTIES})
  # The labels are set once ctest has read the discovered tests: handed through the discovery
  # script, a list of several would reach ctest as its first label only.
  if(ARG_LABELS)
    set(labels_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
    file(WRITE "${labels_file}"
      "if(DEFINED ${name}_TESTS)\n"
      "  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${ARG_LABELS}\")\n"
      "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${labels_file}")
  endif()
endfunction()

# Declares a Google Benchmark executable (built by default, never run by the tests).
function(orbantis_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;LIBRARIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} ${ARG_LIBRARIES}
                                benchmark::benchmark orbantis_warnings)
  target_precompile_headers(${name} REUSE_FROM orbantis_precompiled_framework_programs)
endfunction()
