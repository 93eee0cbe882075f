// Decoding the embedded track and malformed MP3 data.
#include "main/start_audio.hpp"
#include "platform/audio.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// 298 frames of 1152 samples at 48 kHz: the loop the show is timed for.
constexpr std::size_t TRACK_FRAMES = 343296;

// The track is decoded once, on first use, and shared by the tests. A failed decode is recorded as
// a test failure and yields an empty sound, so callers still get a valid reference. EXPECT is used
// because ASSERT works only in functions that return void.
const audio::SoundData& track() {
    static const audio::SoundData data = [] {
        auto decoded = audio::decode_mp3(embedded::MUSIC);
        EXPECT_TRUE(decoded.has_value()) << (decoded ? "" : to_string(decoded.error()));
        return decoded ? std::move(*decoded) : audio::SoundData{};
    }();
    return data;
}

TEST(DecodeMp3, EmbeddedTrackDecodesToExactlyTheLoopLength) {
    const auto& data = track();
    EXPECT_EQ(data.channels, 2u);
    EXPECT_EQ(data.sample_rate, 48000u);
    EXPECT_EQ(data.frame_count(), TRACK_FRAMES);
    // Samples are interleaved, one float per channel, so 343296 stereo frames make 686592 values.
    EXPECT_EQ(data.samples.size(), TRACK_FRAMES * 2);
    EXPECT_FALSE(data.loop_region.has_value());
}

TEST(DecodeMp3, EmbeddedTrackPeaksBelowMinusOneDecibel) {
    const auto& samples = track().samples;
    // Taking the maximum of an empty range is undefined, so an empty track has to stop the test
    // here.
    ASSERT_FALSE(samples.empty());
    // The projection only affects the comparison: the result is the original sample, which may be
    // negative, so the checks below take its absolute value again.
    const float peak = std::ranges::max(samples, {}, [](float s) { return std::abs(s); });
    // Minus one decibel is 10^(-1/20), about 0.891 of full scale.
    EXPECT_LT(std::abs(peak), std::pow(10.0f, -1.0f / 20.0f));
    EXPECT_GT(std::abs(peak), 0.1f); // not silent
}

// The step from the last frame back to the first is no bigger than steps inside the track: no click.
TEST(DecodeMp3, EmbeddedTrackLoopsWithoutAJump) {
    const auto& data = track();
    ASSERT_EQ(data.channels, 2u);
    const std::size_t n = data.frame_count();
    for (std::size_t ch = 0; ch < 2; ++ch) {
        SCOPED_TRACE(ch);
        float largest_step = 0.0f;
        // Starts at 1 because each frame is compared with the one before it. For channel 1, frame
        // 5 is sample 11 and frame 4 is sample 9.
        for (std::size_t i = 1; i < n; ++i) {
            largest_step =
                std::max(largest_step, std::abs(data.samples[i * 2 + ch] - data.samples[(i - 1) * 2 + ch]));
        }
        const float seam = std::abs(data.samples[ch] - data.samples[(n - 1) * 2 + ch]);
        // The limit is a quarter of the largest step: if that is 0.4, the seam must stay below
        // 0.1.
        EXPECT_LT(seam, 0.25f * largest_step);
    }
}

TEST(DecodeMp3, MalformedDataGivesAnError) {
    const std::string id3_only(embedded::MUSIC.substr(0, 69));
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"text", std::string(4096, 'x')},
        {"tag without audio", id3_only},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = audio::decode_mp3(c.bytes);
        // Stops here if decoding succeeded, because a result that holds a value has no error to
        // read.
        ASSERT_FALSE(decoded.has_value());
        EXPECT_FALSE(decoded.error().message.empty());
    }
}

TEST(DecodeMp3, TruncatedTrackDecodesWhatIsThere) {
    const auto decoded = audio::decode_mp3(embedded::MUSIC.substr(0, embedded::MUSIC.size() / 2));
    ASSERT_TRUE(decoded.has_value()) << to_string(decoded.error());
    EXPECT_EQ(decoded->channels, 2u);
    // Half the bytes need not give exactly half the frames, so any count between 114432 and 228864
    // passes.
    EXPECT_GT(decoded->frame_count(), TRACK_FRAMES / 3);
    EXPECT_LT(decoded->frame_count(), TRACK_FRAMES * 2 / 3);
}

TEST(SoundData, LoopRegionMustBeNonEmptyAndInsideTheSound) {
    const struct {
        audio::LoopRegion region;
        bool accepted;
    } cases[] = {
        {{0, 10}, true}, {{3, 7}, true}, {{9, 10}, true}, {{0, 11}, false}, {{5, 5}, false}, {{7, 3}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.region.start << ".." << c.region.end);
        // Twenty samples in two channels are 10 frames, and a region counts frames with an
        // exclusive end. So 9..10 is the last single frame, while 0..11 runs past the end.
        audio::SoundData data{.samples = std::vector<float>(20), .channels = 2, .sample_rate = 48000};
        const auto result = data.set_loop_region(c.region);
        EXPECT_EQ(result.has_value(), c.accepted);
        // A rejected region must also leave the sound without one, not just return an error.
        EXPECT_EQ(data.loop_region.has_value(), c.accepted);
    }
}

} // namespace
