# The audio engine over SDL2's audio output and libmpg123.
add_library(show_audio audio.cpp)
target_link_libraries(show_audio PUBLIC show_platform SDL2::SDL2 PkgConfig::MPG123)
