# ONNX Runtime and the DeepFilterNet3 models of the denoiser.
#
# The runtime comes from its npm package through scripts/fetch-onnxruntime.sh, which keeps it in
# a cache outside the repository. Our code compiles against its headers but never links the
# library: the denoiser opens it at run time, from beside the executable.
#
#   orbantis_place_onnxruntime(<executable target>)
#       copies the library as libonnxruntime.so.1 beside the executable, before it is built.
#   orbantis_place_denoiser_models(<executable target>)
#       copies the three models of resources/models/DeepFilterNet3_onnx, checked against their
#       sha256 list, with their licences into Resources/DeepFilterNet3_onnx beside the executable.

set(ORBANTIS_ONNXRUNTIME_DIR "" CACHE PATH
  "Folder made by scripts/fetch-onnxruntime.sh (include/, lib/); empty runs the script")

# The folder the script fetched into is kept in the build's cache and used again while it still
# holds the package the script names (its .complete file holds the package's sha256): a later
# configure with other cache folders (another HOME or XDG_CACHE_HOME) neither fetches again nor
# moves the headers, which would compile every file that includes them again.
set(fetch_script "${PROJECT_SOURCE_DIR}/scripts/fetch-onnxruntime.sh")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${fetch_script}")
file(STRINGS "${fetch_script}" fetched_sha256 REGEX "^expected_sha256=[0-9a-f]+$")
string(REPLACE "expected_sha256=" "" fetched_sha256 "${fetched_sha256}")

set(onnxruntime_dir "${ORBANTIS_ONNXRUNTIME_DIR}")
if(NOT onnxruntime_dir AND ORBANTIS_ONNXRUNTIME_FETCHED_DIR
   AND EXISTS "${ORBANTIS_ONNXRUNTIME_FETCHED_DIR}/.complete")
  file(STRINGS "${ORBANTIS_ONNXRUNTIME_FETCHED_DIR}/.complete" complete_sha256 LIMIT_COUNT 1)
  if(fetched_sha256 AND complete_sha256 STREQUAL fetched_sha256)
    set(onnxruntime_dir "${ORBANTIS_ONNXRUNTIME_FETCHED_DIR}")
  endif()
endif()
if(NOT onnxruntime_dir)
  execute_process(
    COMMAND bash "${fetch_script}"
    OUTPUT_VARIABLE onnxruntime_dir
    RESULT_VARIABLE fetch_result
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT fetch_result EQUAL 0)
    message(FATAL_ERROR "scripts/fetch-onnxruntime.sh failed (see the line above)")
  endif()
  set(ORBANTIS_ONNXRUNTIME_FETCHED_DIR "${onnxruntime_dir}" CACHE INTERNAL
    "Folder scripts/fetch-onnxruntime.sh printed at the last configure")
endif()
if(NOT EXISTS "${onnxruntime_dir}/include/onnxruntime_cxx_api.h"
   OR NOT EXISTS "${onnxruntime_dir}/lib/libonnxruntime.so.1")
  message(FATAL_ERROR "No ONNX Runtime headers and library in ${onnxruntime_dir}")
endif()
set(ORBANTIS_ONNXRUNTIME_LIBRARY "${onnxruntime_dir}/lib/libonnxruntime.so.1")

# The headers, with the C++ wrapper initialised by hand from the API table the library gives.
add_library(orbantis_onnxruntime_headers INTERFACE)
target_include_directories(orbantis_onnxruntime_headers SYSTEM INTERFACE "${onnxruntime_dir}/include")
target_compile_definitions(orbantis_onnxruntime_headers INTERFACE ORT_API_MANUAL_INIT)

# The folder an executable is built into. (Not $<TARGET_FILE_DIR>: that would make the copy
# depend on the executable, which depends on the copy.)
function(orbantis_executable_folder target out)
  get_target_property(folder ${target} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT folder)
    get_target_property(folder ${target} BINARY_DIR)
  endif()
  set(${out} "${folder}" PARENT_SCOPE)
endfunction()

function(orbantis_place_onnxruntime target)
  orbantis_executable_folder(${target} folder)
  add_custom_target(${target}_onnxruntime
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${folder}"
    COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${ORBANTIS_ONNXRUNTIME_LIBRARY}" "${folder}/libonnxruntime.so.1"
    VERBATIM)
  add_dependencies(${target} ${target}_onnxruntime)
endfunction()

# The models are part of the repository; tests and benchmarks load them from here.
set(ORBANTIS_DENOISER_MODELS_DIR "${PROJECT_SOURCE_DIR}/resources/models/DeepFilterNet3_onnx")

function(orbantis_place_denoiser_models target)
  orbantis_executable_folder(${target} folder)
  add_custom_target(${target}_denoiser_models
    COMMAND "${CMAKE_COMMAND}"
            "-DSOURCE=${ORBANTIS_DENOISER_MODELS_DIR}"
            "-DDESTINATION=${folder}/Resources/DeepFilterNet3_onnx"
            -P "${PROJECT_SOURCE_DIR}/cmake/CopyDenoiserModels.cmake"
    VERBATIM)
  add_dependencies(${target} ${target}_denoiser_models)
endfunction()
