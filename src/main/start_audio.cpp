// Starting the music: engine, decoded track, loop over the whole track, play.
#include "main/start_audio.hpp"

Result<Audio> start_audio() {
    auto engine = audio::Engine::create();
    if (!engine) {
        return std::unexpected(engine.error());
    }
    auto music = audio::decode_mp3(embedded::MUSIC);
    if (!music) {
        return std::unexpected(music.error());
    }
    // The loop region must be set before play, because the track is moved into the engine there
    // and music is not usable afterwards.
    if (auto looped = music->set_loop_region({.start = 0, .end = music->frame_count()}); !looped) {
        return std::unexpected(looped.error());
    }
    auto handle = engine->play(std::move(*music));
    if (!handle) {
        return std::unexpected(handle.error());
    }
    // The initialisers follow the declaration order in Audio, which fixes the release order.
    return Audio{.music = std::move(*handle), .engine = std::move(*engine)};
}
