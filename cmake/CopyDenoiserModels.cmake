# Copies the three DeepFilterNet3 models, with their licences, from SOURCE to DESTINATION after
# checking each model against its sha256 in SOURCE/SHA256SUMS (lines "<sha256>  <file>", as
# sha256sum writes them). A model that is missing, absent from the list or different stops the
# build.
#   cmake -DSOURCE=<folder> -DDESTINATION=<folder> -P CopyDenoiserModels.cmake

set(checksums "${SOURCE}/SHA256SUMS")
if(NOT EXISTS "${checksums}")
  message(FATAL_ERROR "Denoiser model checksums missing: ${checksums}")
endif()
file(STRINGS "${checksums}" rows REGEX "^[0-9a-f]+[ ]+\\*?[^ ]+\\.onnx$")
file(MAKE_DIRECTORY "${DESTINATION}")

foreach(model enc.onnx erb_dec.onnx df_dec.onnx)
  set(expected "")
  foreach(row IN LISTS rows)
    if(row MATCHES "^([0-9a-f]+)[ ]+\\*?${model}$")
      set(expected "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  if(NOT expected)
    message(FATAL_ERROR "${checksums} gives no sha256 for ${model}")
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

foreach(notice LICENSE-MIT LICENSE-APACHE README.md SHA256SUMS)
  file(COPY_FILE "${SOURCE}/${notice}" "${DESTINATION}/${notice}" ONLY_IF_DIFFERENT)
endforeach()
