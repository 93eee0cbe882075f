# The shell's pure core: camera and matrices, surface choices, frame decisions. No device needed.
add_library(show_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/camera.cpp
  ${CMAKE_CURRENT_LIST_DIR}/surface_choice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_logic.cpp)
target_include_directories(show_core PUBLIC ${PROJECT_SOURCE_DIR}/src)
# Only the GPU layer's enum types are used here: take its headers, not its shared library.
target_include_directories(show_core PUBLIC $<TARGET_PROPERTY:wgpu::native,INTERFACE_INCLUDE_DIRECTORIES>)
target_link_libraries(show_core PUBLIC glm::glm PRIVATE show_warnings)
