// The audio engine: an MP3 decoded whole into memory, played on the default output device with a loop,
// and the playing sound's position shared with the application thread as one atomic value.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace audio {

// A range of frames [start, end) that playback repeats once it reaches `end`.
struct LoopRegion {
    std::size_t start = 0;
    std::size_t end = 0;
};

// Decoded sound kept in memory: interleaved 32-bit float samples.
struct SoundData {
    std::vector<float> samples;
    std::size_t channels = 0;
    std::size_t sample_rate = 0;
    std::optional<LoopRegion> loop_region;

    std::size_t frame_count() const { return channels == 0 ? 0 : samples.size() / channels; }
    // Refuses an empty region or one that reaches past the end, which could never be played through.
    Result<void> set_loop_region(LoopRegion region);
};

// Decodes a whole MP3 held in memory, trimming the encoder's delay and padding.
Result<SoundData> decode_mp3(std::string_view bytes);

// The mixing step: copies frames of `sound` (interleaved, `channels` per frame) from frame `cursor` into
// `out` (same layout), jumping back to the loop's start on reaching its end, also in mid-buffer. Without a
// loop the frames after the sound's end are silent. Gives the cursor after the last frame written.
std::size_t mix_frames(std::span<const float> sound, std::size_t channels, std::optional<LoopRegion> loop,
                       std::size_t cursor, std::span<float> out);

// The frame being heard when `pending` frames mixed before `cursor` still wait in a converter: steps
// back over the loop's start when the loop has just wrapped.
std::size_t heard_frame(std::size_t cursor, std::size_t pending, std::optional<LoopRegion> loop);

// What the output device was opened with.
struct DeviceSpec {
    int sample_rate = 0;
    int channels = 0;
    std::uint16_t format = 0; // an SDL_AudioFormat
    int buffer_frames = 0;
};

// Settings of an engine; empty fields take the device's defaults.
struct EngineSettings {
    std::optional<int> sample_rate;
    std::optional<int> channels;
    std::optional<std::uint16_t> format;
};

// A sound the output thread is playing. Its position is written by that thread only.
struct Voice {
    SoundData data;
    // The playback position in seconds, published as one lock-free 64-bit value.
    std::atomic<double> position{0.0};
    static_assert(std::atomic<double>::is_always_lock_free);
    static_assert(sizeof(double) == sizeof(std::uint64_t));
};

// The handle of a playing sound: reads its position without a lock. The voice is shared, so the engine
// and the handle may be released in either order.
class SoundHandle {
  public:
    SoundHandle() = default;
    explicit SoundHandle(std::shared_ptr<const Voice> voice) : voice_(std::move(voice)) {}

    // Seconds from the start of the sound; back to 0 each time the loop wraps.
    double position() const { return voice_ ? voice_->position.load(std::memory_order_relaxed) : 0.0; }

  private:
    std::shared_ptr<const Voice> voice_;
};

// Owns the SDL audio subsystem and the open output device, whose thread mixes the playing sound.
class Engine {
  public:
    // Opens the system's default output device in its default configuration and starts it, silent.
    static Result<Engine> create(const EngineSettings& settings = {});

    Engine(Engine&&) noexcept;
    Engine& operator=(Engine&&) noexcept;
    ~Engine();

    // Starts `data` from its beginning, replacing any sound that was playing.
    Result<SoundHandle> play(SoundData data);
    DeviceSpec device_spec() const;

    struct Output;

  private:
    explicit Engine(std::unique_ptr<Output> output);
    std::unique_ptr<Output> output_;
};

} // namespace audio
