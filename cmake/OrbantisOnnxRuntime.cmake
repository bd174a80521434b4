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

set(onnxruntime_dir "${ORBANTIS_ONNXRUNTIME_DIR}")
if(NOT onnxruntime_dir)
  execute_process(
    COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/fetch-onnxruntime.sh"
    OUTPUT_VARIABLE onnxruntime_dir
    RESULT_VARIABLE fetch_result
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT fetch_result EQUAL 0)
    message(FATAL_ERROR "scripts/fetch-onnxruntime.sh failed (see the line above)")
  endif()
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
