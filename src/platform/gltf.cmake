# The glTF reader: tinygltf built here from its installed header rather than taken as Debian's
# library, for two options of its own: it never opens image files (nothing in the show reads an
# image), and the fuzzer instruments the reader together with the loader.
find_path(TINYGLTF_INCLUDE_DIR tiny_gltf.h REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
add_library(show_gltf STATIC ${CMAKE_CURRENT_LIST_DIR}/gltf.cpp)
target_include_directories(show_gltf SYSTEM PUBLIC ${TINYGLTF_INCLUDE_DIR})
target_compile_definitions(show_gltf PUBLIC TINYGLTF_NO_EXTERNAL_IMAGE TINYGLTF_NO_STB_IMAGE
                                            TINYGLTF_NO_STB_IMAGE_WRITE)
target_link_libraries(show_gltf PUBLIC nlohmann_json::nlohmann_json)
