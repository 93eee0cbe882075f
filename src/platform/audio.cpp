// The audio engine over SDL2's audio output and libmpg123: decoding, the mixing step and the device.
#include "platform/audio.hpp"

#include <SDL.h>
#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace audio {

// The end is exclusive: for a sound of 100 frames [0, 100) is accepted, while [0, 101) and [40,
// 40) are refused. A refused call leaves the earlier region in place. Before samples are loaded
// the frame count is 0, so no region fits.
Result<void> SoundData::set_loop_region(LoopRegion region) {
    if (region.start >= region.end || region.end > frame_count()) {
        return std::unexpected(Error{"Loop region [" + std::to_string(region.start) + ", " +
                                     std::to_string(region.end) + ") is empty or ends past the sound's " +
                                     std::to_string(frame_count()) + " frames"});
    }
    loop_region = region;
    return {};
}

// ---- Decoding ---------------------------------------------------------------------------------------

namespace {

// Frees the handle on every early return of the decoder.
struct DecoderDeleter {
    void operator()(mpg123_handle* handle) const { mpg123_delete(handle); }
};
using Decoder = std::unique_ptr<mpg123_handle, DecoderDeleter>;

// MPG123_ERR only says that something failed, with the reason stored in the handle; other codes
// carry their own meaning and need no handle.
Error decoder_error(mpg123_handle* handle, int code) {
    return Error{code == MPG123_ERR ? mpg123_strerror(handle) : mpg123_plain_strerror(code)};
}

// Only 32-bit float output, at whatever rate and channel count the stream has.
int allow_only_float(mpg123_handle* handle) {
    // The accepted formats are cleared first and then added rate by rate; clearing afterwards
    // would leave none.
    if (const int code = mpg123_format_none(handle); code != MPG123_OK) {
        return code;
    }
    const long* rates = nullptr;
    std::size_t rate_count = 0;
    // The rate table belongs to the library and is not freed here.
    mpg123_rates(&rates, &rate_count);
    for (const long rate : std::span(rates, rate_count)) {
        if (const int code = mpg123_format(handle, rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
            code != MPG123_OK) {
            return code;
        }
    }
    return MPG123_OK;
}

} // namespace

// The whole input is fed at once and then read out in chunks, so a request for more data means the
// end of the input rather than a pause.
Result<SoundData> decode_mp3(std::string_view bytes) {
    int code = MPG123_OK;
    const Decoder decoder{mpg123_new(nullptr, &code)};
    if (!decoder) {
        return std::unexpected(Error{mpg123_plain_strerror(code)});
    }
    mpg123_handle* handle = decoder.get();
    // Gapless decoding reads the encoder's delay and padding from its tag and trims both.
    code = mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0.0);
    // The steps run in order, each only if the one before succeeded, so a single check below
    // reports the first failure. Flags and formats are set before the feed is opened so that they
    // apply from the first frame.
    if (code == MPG123_OK) {
        code = allow_only_float(handle);
    }
    if (code == MPG123_OK) {
        code = mpg123_open_feed(handle);
    }
    // Empty input feeds nothing, yields no samples and ends in the error about missing frames.
    if (code == MPG123_OK && !bytes.empty()) {
        code = mpg123_feed(handle, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    }
    if (code != MPG123_OK) {
        return std::unexpected(decoder_error(handle, code));
    }

    SoundData data;
    std::vector<float> chunk(16384);
    for (;;) {
        std::size_t done = 0;
        code = mpg123_read(handle, chunk.data(), chunk.size() * sizeof(float), &done);
        // Samples are kept before the code is examined, because a read can deliver data together
        // with a code that ends the loop. `done` counts bytes, hence the division.
        data.samples.insert(data.samples.end(), chunk.begin(), chunk.begin() + done / sizeof(float));
        if (code == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0;
            int encoding = 0;
            mpg123_getformat(handle, &rate, &channels, &encoding);
            const auto new_channels = static_cast<std::size_t>(channels);
            const auto new_rate = static_cast<std::size_t>(rate);
            // One rate and one channel count describe all samples, so a real change is refused
            // once some are stored. A repeated report of the same format passes.
            if (!data.samples.empty() && (new_channels != data.channels || new_rate != data.sample_rate)) {
                return std::unexpected(Error{"The MP3 data changes its sample rate or channels mid-stream"});
            }
            data.channels = new_channels;
            data.sample_rate = new_rate;
        } else if (code == MPG123_NEED_MORE || code == MPG123_DONE) {
            break; // everything fed has been decoded
        } else if (code != MPG123_OK) {
            return std::unexpected(decoder_error(handle, code));
        }
    }
    if (data.channels == 0 || data.frame_count() == 0) {
        return std::unexpected(Error{"No MPEG audio frames found in the MP3 data"});
    }
    return data;
}

// ---- Mixing -----------------------------------------------------------------------------------------

namespace {

// The region is checked again here because the field is public and can be set without
// set_loop_region. An empty one would make mix_frames copy 0 frames for ever; a region that fails
// the check is ignored and the sound plays once.
bool plays_loop(std::optional<LoopRegion> loop, std::size_t frames) {
    return loop && loop->start < loop->end && loop->end <= frames;
}

} // namespace

// Copies the longest possible run each round. With a loop [2, 5), cursor 4 and room for 6 frames
// it copies frame 4, then 2 to 4, then 2 and 3, and returns 4.
std::size_t mix_frames(std::span<const float> sound, std::size_t channels, std::optional<LoopRegion> loop,
                       std::size_t cursor, std::span<float> out) {
    if (channels == 0) {
        std::ranges::fill(out, 0.0f);
        return cursor;
    }
    const std::size_t frames = sound.size() / channels;
    const bool looping = plays_loop(loop, frames);
    // While looping, the frames after the loop's end are never reached; a cursor already past it
    // jumps to the start.
    const std::size_t end = looping ? loop->end : frames;
    const std::size_t out_frames = out.size() / channels;
    std::size_t written = 0;
    while (written < out_frames) {
        if (cursor >= end) {
            if (!looping) {
                break;
            }
            cursor = loop->start;
        }
        const std::size_t count = std::min(end - cursor, out_frames - written);
        std::copy_n(sound.begin() + static_cast<std::ptrdiff_t>(cursor * channels), count * channels,
                    out.begin() + static_cast<std::ptrdiff_t>(written * channels));
        written += count;
        cursor += count;
    }
    // Also clears leftover samples when the output is not a whole number of frames.
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(written * channels), out.end(), 0.0f);
    // A cursor resting on the loop's end means its start: positions stay inside [start, end).
    return looping && cursor >= end ? loop->start : cursor;
}

// `cursor` is the next frame to mix, so what is heard lies `pending` frames behind it.
std::size_t heard_frame(std::size_t cursor, std::size_t pending, std::optional<LoopRegion> loop) {
    // Outside a usable loop this is a plain subtraction, held at 0.
    if (!loop || loop->start >= loop->end || cursor < loop->start || cursor >= loop->end) {
        return cursor >= pending ? cursor - pending : 0;
    }
    const std::size_t length = loop->end - loop->start;
    const std::size_t offset = cursor - loop->start;
    // Adding the length first keeps the unsigned subtraction from going below zero. For a loop
    // [100, 200), cursor 110 and 30 pending: (10 + 100 - 30) % 100 is 80, so frame 180 is heard.
    return loop->start + (offset + length - pending % length) % length;
}

// ---- The output device ------------------------------------------------------------------------------

namespace {

// Quits without checking, so it may exist only after SDL_InitSubSystem has succeeded. Copying is
// forbidden because each copy would quit once more.
struct SubsystemGuard {
    SubsystemGuard() = default;
    SubsystemGuard(const SubsystemGuard&) = delete;
    SubsystemGuard& operator=(const SubsystemGuard&) = delete;
    ~SubsystemGuard() { SDL_QuitSubSystem(SDL_INIT_AUDIO); }
};

struct DeviceGuard {
    // 0 means no device was opened, which SDL also returns on failure.
    SDL_AudioDeviceID id = 0;
    DeviceGuard() = default;
    DeviceGuard(const DeviceGuard&) = delete;
    DeviceGuard& operator=(const DeviceGuard&) = delete;
    ~DeviceGuard() {
        if (id != 0) {
            SDL_CloseAudioDevice(id);
        }
    }
};

struct StreamDeleter {
    void operator()(SDL_AudioStream* stream) const { SDL_FreeAudioStream(stream); }
};
using Converter = std::unique_ptr<SDL_AudioStream, StreamDeleter>;

// What the output thread works on for the playing sound; only that thread touches it once installed.
struct Playback {
    // Shared with the SoundHandle, which can still read the last position after the sound is
    // replaced.
    std::shared_ptr<Voice> voice;
    std::size_t cursor = 0;
    Converter converter; // null when the device takes the sound's samples as they are
    // Sized before the playback is installed, so the output thread never has to grow it. Holds
    // interleaved samples in the sound's own layout.
    std::vector<float> scratch;
};

} // namespace

// Released device first (its thread stops calling back), then the playing sound, then the subsystem:
// C++ destroys the last member first.
struct Engine::Output {
    SubsystemGuard subsystem;
    std::unique_ptr<Playback> playback; // replaced only while the device is locked
    // What the device really delivers, filled in when it is opened.
    SDL_AudioSpec spec{};
    DeviceGuard device;
};

namespace {

// Divides by the sound's own rate, not the device's: frame 22050 at 44100 Hz is 0.5 seconds.
// Relaxed order is enough because readers take this one value and infer nothing about other
// memory.
void publish(Playback& playback, std::size_t frame) {
    const SoundData& data = playback.voice->data;
    playback.voice->position.store(static_cast<double>(frame) / static_cast<double>(data.sample_rate),
                                   std::memory_order_relaxed);
}

// Mixes the next `samples` samples (at most the scratch buffer's size) into the scratch buffer.
std::span<const float> mix_chunk(Playback& playback, std::size_t samples) {
    const SoundData& data = playback.voice->data;
    const auto part = std::span(playback.scratch).first(std::min(samples, playback.scratch.size()));
    playback.cursor = mix_frames(data.samples, data.channels, data.loop_region, playback.cursor, part);
    return part;
}

// Loops because the device may ask for more than the scratch buffer holds. Bytes too few for a
// whole float are zeroed.
void fill_direct(Playback& playback, std::uint8_t* stream, std::size_t length) {
    while (length >= sizeof(float)) {
        const auto part = mix_chunk(playback, length / sizeof(float));
        std::memcpy(stream, part.data(), part.size_bytes());
        stream += part.size_bytes();
        length -= part.size_bytes();
    }
    std::memset(stream, 0, length);
    publish(playback, playback.cursor);
}

void fill_converted(Playback& playback, const SDL_AudioSpec& spec, std::uint8_t* stream, int length) {
    SDL_AudioStream* converter = playback.converter.get();
    // Mixing past the end of a sound without a loop gives silence, so the converter still fills up
    // and the loop ends.
    while (SDL_AudioStreamAvailable(converter) < length) {
        const auto part = mix_chunk(playback, playback.scratch.size());
        if (SDL_AudioStreamPut(converter, part.data(), static_cast<int>(part.size_bytes())) != 0) {
            break;
        }
    }
    // SDL may return less than asked, or a negative error; either way the rest becomes silence.
    // The silence byte comes from the device format, since unsigned samples do not rest at 0.
    const int got = std::max(SDL_AudioStreamGet(converter, stream, length), 0);
    std::memset(stream + got, spec.silence, static_cast<std::size_t>(length - got));

    // Frames already mixed but still waiting in the converter have not been heard yet.
    const SoundData& data = playback.voice->data;
    // Bytes per frame on the device side: 16-bit stereo gives 16 / 8 * 2 = 4.
    const int frame_bytes = SDL_AUDIO_BITSIZE(spec.format) / 8 * spec.channels;
    const auto waiting = static_cast<std::size_t>(SDL_AudioStreamAvailable(converter) / frame_bytes);
    // Converts device frames to the sound's frames, multiplying first to keep precision: 480
    // waiting at 48000 Hz are 441 frames of a 44100 Hz sound.
    const std::size_t pending = waiting * data.sample_rate / static_cast<std::size_t>(spec.freq);
    publish(playback, heard_frame(playback.cursor, pending, data.loop_region));
}

// Runs on SDL's audio thread with the device locked, so the playback cannot be swapped during a
// call. It must always fill all `length` bytes.
void SDLCALL fill_output(void* userdata, std::uint8_t* stream, int length) {
    const auto& output = *static_cast<Engine::Output*>(userdata);
    Playback* playback = output.playback.get();
    if (playback == nullptr) {
        std::memset(stream, output.spec.silence, static_cast<std::size_t>(length));
    } else if (playback->converter) {
        fill_converted(*playback, output.spec, stream, length);
    } else {
        fill_direct(*playback, stream, static_cast<std::size_t>(length));
    }
}

// Asked for when the device cannot tell its own configuration: the track's, so nothing is converted.
constexpr SDL_AudioSpec FALLBACK_REQUEST = {.freq = 48000, .format = AUDIO_F32SYS, .channels = 2};

// Explicit settings win over the device's defaults, which win over the fallback.
SDL_AudioSpec device_request(const EngineSettings& settings) {
    SDL_AudioSpec request = FALLBACK_REQUEST;
    SDL_AudioSpec device_default{};
    if (SDL_GetDefaultAudioInfo(nullptr, &device_default, 0) == 0) {
        // A field the device leaves unset keeps the fallback; a zero buffer size lets SDL pick one.
        request.freq = device_default.freq != 0 ? device_default.freq : request.freq;
        request.format = device_default.format != 0 ? device_default.format : request.format;
        request.channels = device_default.channels != 0 ? device_default.channels : request.channels;
        request.samples = device_default.samples;
    }
    request.freq = settings.sample_rate.value_or(request.freq);
    request.channels = static_cast<std::uint8_t>(settings.channels.value_or(request.channels));
    request.format = settings.format.value_or(request.format);
    return request;
}

} // namespace

// These members are defined here because destroying the unique_ptr needs the complete Output type,
// which the header only declares. Moving an Engine leaves the Output at its address, so the
// pointer given to the callback stays valid.
Engine::Engine(std::unique_ptr<Output> output) : output_(std::move(output)) {}
Engine::Engine(Engine&&) noexcept = default;
Engine& Engine::operator=(Engine&&) noexcept = default;
Engine::~Engine() = default;

Result<Engine> Engine::create(const EngineSettings& settings) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        return std::unexpected(Error{SDL_GetError()});
    }
    // Created only after the subsystem is up, since its guard will quit it. From here each failing
    // return releases what was acquired.
    auto output = std::make_unique<Output>();
    SDL_AudioSpec request = device_request(settings);
    request.callback = fill_output;
    request.userdata = output.get();
    // Any change is allowed, so SDL reports the device's real format instead of converting; play
    // does the conversion where it is needed.
    output->device.id = SDL_OpenAudioDevice(nullptr, 0, &request, &output->spec, SDL_AUDIO_ALLOW_ANY_CHANGE);
    if (output->device.id == 0) {
        return std::unexpected(Error{SDL_GetError()});
    }
    // The device opens paused; from here its thread calls back and plays silence until a sound comes.
    SDL_PauseAudioDevice(output->device.id, 0);
    return Engine{std::move(output)};
}

Result<SoundHandle> Engine::play(SoundData data) {
    if (!output_) {
        return std::unexpected(Error{"The audio engine has been moved from"});
    }
    if (data.channels == 0 || data.channels > 8 || data.sample_rate == 0 || data.frame_count() == 0) {
        return std::unexpected(Error{"Cannot play a sound without frames, or with no or over 8 channels"});
    }
    const SDL_AudioSpec& spec = output_->spec;
    auto playback = std::make_unique<Playback>();
    // At least 256 frames, so the buffer is never empty and each round of the fill loops makes
    // progress. 1024 frames of stereo take 2048 floats.
    playback->scratch.resize(static_cast<std::size_t>(std::max<int>(spec.samples, 256)) * data.channels);
    // All three must match, because the direct path copies the mixed floats to the device
    // unchanged.
    const bool as_is = spec.format == AUDIO_F32SYS &&
                       static_cast<std::size_t>(spec.channels) == data.channels &&
                       static_cast<std::size_t>(spec.freq) == data.sample_rate;
    if (!as_is) {
        playback->converter.reset(SDL_NewAudioStream(AUDIO_F32SYS, static_cast<std::uint8_t>(data.channels),
                                                     static_cast<int>(data.sample_rate), spec.format,
                                                     spec.channels, spec.freq));
        if (!playback->converter) {
            return std::unexpected(Error{SDL_GetError()});
        }
    }
    // Takes over the samples without copying them, so work that reads `data` comes first.
    playback->voice = std::make_shared<Voice>(std::move(data));
    // Taken before the swap, after which `playback` holds the previous sound.
    SoundHandle handle{playback->voice};

    // Everything slow or able to fail is done by now, so the audio thread is held up only for a
    // pointer swap.
    SDL_LockAudioDevice(output_->device.id);
    std::swap(output_->playback, playback);
    SDL_UnlockAudioDevice(output_->device.id);
    return handle; // a replaced sound is released here, outside the lock
}

// Gives the values obtained from the device, which can differ from those requested. Requires an
// engine that has not been moved from.
DeviceSpec Engine::device_spec() const {
    const SDL_AudioSpec& spec = output_->spec;
    return {.sample_rate = spec.freq,
            .channels = spec.channels,
            .format = spec.format,
            .buffer_frames = spec.samples};
}

} // namespace audio
