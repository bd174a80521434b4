# Copies the three DeepFilterNet3 models from SOURCE to DESTINATION after checking each against
# the sha256 in the table of CHECKSUMS (rows "| enc.onnx | <bytes> | <sha256> |"). A model that
# is missing, absent from the table or different stops the build.
#   cmake -DSOURCE=<folder> -DCHECKSUMS=<README.md> -DDESTINATION=<folder> -P CopyDenoiserModels.cmake

file(STRINGS "${CHECKSUMS}" rows REGEX "^\\|[^|]+\\.onnx[ ]*\\|")
file(MAKE_DIRECTORY "${DESTINATION}")

foreach(model enc.onnx erb_dec.onnx df_dec.onnx)
  set(expected "")
  foreach(row IN LISTS rows)
    if(row MATCHES "^\\|[ ]*${model}[ ]*\\|[^|]*\\|[ ]*([0-9a-f]+)[ ]*\\|")
      set(expected "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  if(NOT expected)
    message(FATAL_ERROR "${CHECKSUMS} gives no sha256 for ${model}")
  endif()
  if(NOT EXISTS "${SOURCE}/${model}")
    message(FATAL_ERROR "Denoiser model missing: ${SOURCE}/${model}")
  endif()
  file(SHA256 "${SOURCE}/${model}" actual)
  if(NOT actual STREQUAL expected)
    message(FATAL_ERROR "Denoiser model ${SOURCE}/${model} has sha256 ${actual}, expected ${expected}")
  endif()
  file(COPY_FILE "${SOURCE}/${model}" "${DESTINATION}/${model}" ONLY_IF_DIFFERENT)
endforeach()
