// Starts the embedded music track looping on the default output device.
#pragma once

#include <string_view>

#include "platform/audio.hpp"
#include "platform/error.hpp"

namespace embedded {
extern const std::string_view MUSIC;
}

// The audio engine with the handle of the playing music. Released engine first, so its output thread has
// stopped before the music's handle goes: C++ destroys the last member first, so the engine comes last.
struct Audio {
    audio::SoundHandle music;
    audio::Engine engine;
};

// Opens the default output device, decodes MUSIC whole, loops it over its full length and plays it.
Result<Audio> start_audio();
