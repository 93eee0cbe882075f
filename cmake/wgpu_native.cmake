# Imports the GPU layer (wgpu-native) as the target wgpu::native. scripts/setup unpacks it into
# third_party/wgpu-native; WGPU_NATIVE_DIR points at another release folder instead.
set(WGPU_NATIVE_DIR "${CMAKE_SOURCE_DIR}/third_party/wgpu-native" CACHE PATH "Folder holding webgpu.h, wgpu.h and the wgpu-native shared library")

find_file(WGPU_NATIVE_HEADER NAMES webgpu.h PATHS "${WGPU_NATIVE_DIR}" "${WGPU_NATIVE_DIR}/include" "${WGPU_NATIVE_DIR}/include/webgpu" NO_DEFAULT_PATH REQUIRED)
find_library(WGPU_NATIVE_LIBRARY NAMES wgpu_native-release wgpu_native PATHS "${WGPU_NATIVE_DIR}" "${WGPU_NATIVE_DIR}/lib" NO_DEFAULT_PATH REQUIRED)
get_filename_component(WGPU_NATIVE_INCLUDE_DIR "${WGPU_NATIVE_HEADER}" DIRECTORY)

add_library(wgpu::native SHARED IMPORTED GLOBAL)
# The wheel's library has no SONAME: link it by path and load it from next to the executable.
set_target_properties(wgpu::native PROPERTIES
  IMPORTED_LOCATION "${WGPU_NATIVE_LIBRARY}"
  IMPORTED_NO_SONAME TRUE
  INTERFACE_INCLUDE_DIRECTORIES "${WGPU_NATIVE_INCLUDE_DIR}")

get_filename_component(WGPU_NATIVE_LIBRARY_NAME "${WGPU_NATIVE_LIBRARY}" NAME)
set(WGPU_NATIVE_RUNTIME "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${WGPU_NATIVE_LIBRARY_NAME}")
add_custom_command(OUTPUT "${WGPU_NATIVE_RUNTIME}"
  COMMAND ${CMAKE_COMMAND} -E copy_if_different "${WGPU_NATIVE_LIBRARY}" "${WGPU_NATIVE_RUNTIME}"
  DEPENDS "${WGPU_NATIVE_LIBRARY}")
add_custom_target(wgpu_native_runtime DEPENDS "${WGPU_NATIVE_RUNTIME}")

# Every executable that talks to the GPU finds the library beside itself.
function(show_use_gpu_runtime target)
  add_dependencies(${target} wgpu_native_runtime)
  set_target_properties(${target} PROPERTIES BUILD_RPATH "$ORIGIN" INSTALL_RPATH "$ORIGIN")
endfunction()
