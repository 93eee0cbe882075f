# The embedded music track and the step that starts it looping.
add_library(show_music STATIC ${CMAKE_CURRENT_SOURCE_DIR}/start_audio.cpp)
show_embed(show_music FILES MUSIC=${PROJECT_SOURCE_DIR}/assets/music.mp3)
target_link_libraries(show_music PUBLIC show_audio)
