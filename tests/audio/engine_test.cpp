// The engine in-process on SDL's disk driver, which writes the mixed output to a file, and with a driver
// that does not exist. The driver variables are set per test and restored afterwards.
#include "main/start_audio.hpp"
#include "platform/audio.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Sets an environment variable for its lifetime, then puts back what was there.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        setenv(name, value.c_str(), 1);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

const audio::SoundData& track() {
    static const audio::SoundData data = audio::decode_mp3(embedded::MUSIC).value();
    return data;
}

audio::SoundData looped_track() {
    audio::SoundData data = track();
    EXPECT_TRUE(data.set_loop_region({.start = 0, .end = data.frame_count()}).has_value());
    return data;
}

class DiskDriver : public testing::Test {
  protected:
    const std::filesystem::path capture =
        std::filesystem::path(testing::TempDir()) /
        ("audio-capture-" + std::to_string(getpid()) + "-" +
         testing::UnitTest::GetInstance()->current_test_info()->name() + ".raw");
    ScopedEnv driver{"SDL_AUDIODRIVER", "disk"};
    ScopedEnv file{"SDL_DISKAUDIOFILE", capture.string()};
    ScopedEnv delay{"SDL_DISKAUDIODELAY", "0"};

    void TearDown() override { std::filesystem::remove(capture); }

    // Waits until the device has written (and flushed) `bytes`, with a bound so a stalled device fails the
    // test.
    bool wait_for_capture(std::uintmax_t bytes) const {
        for (auto waited = 0ms; waited < 20s; waited += 1ms) {
            std::error_code error;
            if (std::filesystem::file_size(capture, error) >= bytes && !error) {
                return true;
            }
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    template <class Sample> std::vector<Sample> read_capture(std::size_t count) const {
        std::vector<Sample> samples(count);
        std::ifstream in(capture, std::ios::binary);
        in.read(reinterpret_cast<char*>(samples.data()),
                static_cast<std::streamsize>(count * sizeof(Sample)));
        samples.resize(static_cast<std::size_t>(in.gcount()) / sizeof(Sample));
        return samples;
    }
};

// The device plays silence until the sound starts on a buffer boundary: finds where the track begins.
std::optional<std::size_t> track_start(const std::vector<float>& captured, std::size_t buffer_frames) {
    const auto& samples = track().samples;
    for (std::size_t frame = 0; (frame + 64) * 2 <= captured.size(); frame += buffer_frames) {
        if (std::equal(samples.begin(), samples.begin() + 128, captured.begin() + frame * 2)) {
            return frame;
        }
    }
    return std::nullopt;
}

TEST_F(DiskDriver, CapturedOutputIsTheTrackAcrossTheLoopBoundary) {
    const std::size_t n = track().frame_count();
    audio::SoundData music = looped_track(); // ready before the device starts writing silence
    auto engine = audio::Engine::create();
    ASSERT_TRUE(engine.has_value()) << to_string(engine.error());
    const audio::DeviceSpec spec = engine->device_spec();
    RecordProperty("device", std::to_string(spec.sample_rate) + " Hz, " + std::to_string(spec.channels) +
                                 " channels, format " + std::to_string(spec.format) + ", " +
                                 std::to_string(spec.buffer_frames) + " frames a buffer");
    // Nothing to convert: the device takes the track's own samples.
    ASSERT_EQ(spec.sample_rate, 48000);
    ASSERT_EQ(spec.channels, 2);
    ASSERT_EQ(spec.format, AUDIO_F32SYS);
    ASSERT_TRUE(engine->play(std::move(music)).has_value());

    // Once the track has begun, one loop and a half from its start.
    const std::size_t frame_bytes = 2 * sizeof(float);
    const auto buffer_frames = static_cast<std::size_t>(spec.buffer_frames);
    std::optional<std::size_t> start;
    for (std::size_t frames = n; !start && frames <= 64 * n; frames *= 2) {
        ASSERT_TRUE(wait_for_capture(frames * frame_bytes));
        start = track_start(read_capture<float>(frames * 2), buffer_frames);
    }
    ASSERT_TRUE(start.has_value()) << "the track's first samples never appear on a buffer boundary";
    const std::size_t compared = n * 3 / 2;
    ASSERT_TRUE(wait_for_capture((*start + compared) * frame_bytes));
    const auto captured = read_capture<float>((*start + compared) * 2);
    ASSERT_EQ(captured.size(), (*start + compared) * 2);

    const auto& samples = track().samples;
    for (std::size_t f = 0; f < compared; ++f) {
        const std::size_t source = f % n;
        ASSERT_EQ(captured[(*start + f) * 2], samples[source * 2]) << "frame " << f;
        ASSERT_EQ(captured[(*start + f) * 2 + 1], samples[source * 2 + 1]) << "frame " << f;
    }
}

// Reads the position from this thread while the device thread runs: it moves forward and wraps to the start.
void expect_position_advances_and_wraps(const audio::SoundHandle& music) {
    const double length = static_cast<double>(track().frame_count()) / 48000.0;
    bool advanced = false;
    bool wrapped = false;
    double previous = music.position();
    for (auto waited = 0ms; waited < 20s && !(advanced && wrapped); waited += 1ms) {
        std::this_thread::sleep_for(1ms);
        const double now = music.position();
        ASSERT_GE(now, 0.0);
        ASSERT_LT(now, length);
        advanced = advanced || now > previous;
        wrapped = wrapped || (advanced && now < previous);
        previous = now;
    }
    EXPECT_TRUE(advanced);
    EXPECT_TRUE(wrapped);
}

TEST_F(DiskDriver, PositionAdvancesAndWraps) {
    auto engine = audio::Engine::create();
    ASSERT_TRUE(engine.has_value()) << to_string(engine.error());
    const auto music = engine->play(looped_track());
    ASSERT_TRUE(music.has_value()) << to_string(music.error());
    expect_position_advances_and_wraps(*music);
}

// A device in another rate, channel count and format: the sound is converted and still loops.
// A device in another rate, channel count and format: the sound is converted and still loops.
TEST_F(DiskDriver, ConvertsToTheDeviceFormat) {
    audio::SoundData music = looped_track();
    auto engine = audio::Engine::create({.sample_rate = 44100, .channels = 1, .format = AUDIO_S16SYS});
    ASSERT_TRUE(engine.has_value()) << to_string(engine.error());
    const audio::DeviceSpec spec = engine->device_spec();
    ASSERT_EQ(spec.sample_rate, 44100);
    ASSERT_EQ(spec.channels, 1);
    ASSERT_EQ(spec.format, AUDIO_S16SYS);
    const auto handle = engine->play(std::move(music));
    ASSERT_TRUE(handle.has_value()) << to_string(handle.error());
    expect_position_advances_and_wraps(*handle);

    // One loop's worth from where the sound begins, compared in loudness with the track's mono mix.
    const std::size_t loop_frames = track().frame_count() * 44100 / 48000;
    std::vector<std::int16_t> captured;
    std::size_t start = 0;
    for (std::size_t frames = 2 * loop_frames;; frames *= 2) {
        ASSERT_LE(frames, 64 * loop_frames) << "the converted sound never starts";
        ASSERT_TRUE(wait_for_capture(frames * sizeof(std::int16_t)));
        captured = read_capture<std::int16_t>(frames);
        start = static_cast<std::size_t>(std::ranges::find_if(captured, [](auto s) { return s != 0; }) -
                                         captured.begin());
        if (start + loop_frames <= captured.size()) {
            break;
        }
    }
    double captured_energy = 0.0;
    for (std::size_t i = start; i < start + loop_frames; ++i) {
        captured_energy += std::pow(captured[i] / 32768.0, 2);
    }
    double track_energy = 0.0;
    const auto& samples = track().samples;
    for (std::size_t f = 0; f < track().frame_count(); ++f) {
        track_energy += std::pow((samples[f * 2] + samples[f * 2 + 1]) / 2.0, 2);
    }
    const double captured_rms = std::sqrt(captured_energy / static_cast<double>(loop_frames));
    const double track_rms = std::sqrt(track_energy / static_cast<double>(track().frame_count()));
    EXPECT_NEAR(captured_rms, track_rms, 0.1 * track_rms);
}

// A new window's music starts before the previous one is released: closing the older engine must leave the
// audio subsystem and the newer device running.
TEST_F(DiskDriver, ReleasingAnEngineLeavesAnotherPlaying) {
    auto older = audio::Engine::create();
    ASSERT_TRUE(older.has_value()) << to_string(older.error());
    const auto older_music = older->play(looped_track());
    ASSERT_TRUE(older_music.has_value());

    const ScopedEnv other_file{"SDL_DISKAUDIOFILE", capture.string() + ".newer"};
    auto newer = audio::Engine::create();
    ASSERT_TRUE(newer.has_value()) << to_string(newer.error());
    const auto newer_music = newer->play(looped_track());
    ASSERT_TRUE(newer_music.has_value());

    older = std::unexpected(Error{"released"});
    expect_position_advances_and_wraps(*newer_music);
    newer = std::unexpected(Error{"released"});
    std::filesystem::remove(capture.string() + ".newer");
}

// The engine goes first when the pair is released: the handle stays readable and the position holds still.
TEST_F(DiskDriver, HandleOutlivesItsEngine) {
    std::optional<audio::SoundHandle> music;
    {
        auto started = start_audio();
        ASSERT_TRUE(started.has_value()) << to_string(started.error());
        expect_position_advances_and_wraps(started->music);
        music = started->music;
    }
    const double last = music->position();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(music->position(), last);
}

TEST(UnknownDriver, StartFailsWithAnErrorValue) {
    const ScopedEnv driver{"SDL_AUDIODRIVER", "nonexistent"};
    const auto engine = audio::Engine::create();
    ASSERT_FALSE(engine.has_value());
    EXPECT_FALSE(engine.error().message.empty());
    const auto started = start_audio();
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error().message, engine.error().message);
}

} // namespace
