// The mixing step: copying frames, wrapping at the loop's end mid-buffer, and the heard frame.
#include "main/start_audio.hpp"
#include "platform/audio.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <optional>
#include <vector>

namespace {

using audio::LoopRegion;

// Five stereo frames whose samples name their frame: frame f holds (f + 1, -(f + 1)).
std::vector<float> numbered_sound() {
    std::vector<float> sound;
    for (int f = 0; f < 5; ++f) {
        sound.push_back(static_cast<float>(f + 1));
        sound.push_back(-static_cast<float>(f + 1));
    }
    return sound;
}

// The frame numbers found in an output buffer, -1 for silence.
std::vector<int> frames_in(const std::vector<float>& out) {
    // The + 1 keeps the test right for an empty buffer, where size() - 1 would wrap to a huge
    // unsigned number.
    std::vector<int> frames;
    for (std::size_t i = 0; i + 1 < out.size(); i += 2) {
        // Silence passes this check too, because 0.0f and -0.0f compare equal.
        EXPECT_EQ(out[i], -out[i + 1]) << "channels swapped or torn at frame " << i / 2;
        // Undoes the + 1 of numbered_sound: a sample of 4.0 is frame 3, and 0.0 becomes the -1
        // that marks silence.
        frames.push_back(static_cast<int>(out[i]) - 1);
    }
    return frames;
}

TEST(MixFrames, CopiesWrapsAndFallsSilent) {
    // A region's end is exclusive and its start need not be 0. In "inner region", {1, 4} from
    // cursor 0 plays frame 0 once as a lead-in, then 1, 2, 3, and wraps to 1; after eight frames
    // the next one due is 2.
    const struct {
        const char* name;
        std::optional<LoopRegion> loop;
        std::size_t cursor;
        std::size_t out_frames;
        std::vector<int> expected;
        // With a loop, a cursor that lands on the end is returned as the start: 3 + 2 = 5 gives 0.
        // Without one it stays at 5, the sound's length.
        std::size_t next_cursor;
    } cases[] = {
        {"plain copy", std::nullopt, 0, 3, {0, 1, 2}, 3},
        {"silence after the end", std::nullopt, 3, 4, {3, 4, -1, -1}, 5},
        {"finished sound", std::nullopt, 5, 2, {-1, -1}, 5},
        {"wrap mid-buffer", LoopRegion{0, 5}, 3, 4, {3, 4, 0, 1}, 2},
        {"one whole loop comes back to 0", LoopRegion{0, 5}, 0, 5, {0, 1, 2, 3, 4}, 0},
        {"ends on the loop end", LoopRegion{0, 5}, 3, 2, {3, 4}, 0},
        {"several loops in one buffer", LoopRegion{0, 5}, 2, 12, {2, 3, 4, 0, 1, 2, 3, 4, 0, 1, 2, 3}, 4},
        {"inner region", LoopRegion{1, 4}, 0, 8, {0, 1, 2, 3, 1, 2, 3, 1}, 2},
        {"empty buffer", LoopRegion{0, 5}, 2, 0, {}, 2},
    };
    const auto sound = numbered_sound();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The 99s stand for stale data. A frame the mixer leaves untouched holds (99, 99), which
        // fails the opposite-sign check in frames_in.
        std::vector<float> out(c.out_frames * 2, 99.0f);
        const std::size_t next = audio::mix_frames(sound, 2, c.loop, c.cursor, out);
        for (std::size_t i = 0; i < out.size(); ++i) {
            // Silence needs its own exact test, since frames_in truncates to int and would also
            // read a sample of 0.4 as -1.
            if (c.expected[i / 2] < 0) {
                EXPECT_EQ(out[i], 0.0f) << "sample " << i;
            }
        }
        EXPECT_EQ(frames_in(out), c.expected);
        EXPECT_EQ(next, c.next_cursor);
    }
}

const audio::SoundData& track() {
    static const audio::SoundData data = audio::decode_mp3(embedded::MUSIC).value();
    return data;
}

// Buffers of a size that does not divide the track: samples continue the track's start after each wrap.
TEST(MixFrames, TrackPlaysContinuouslyAcrossTheLoopSeam) {
    const auto& data = track();
    const std::size_t n = data.frame_count();
    const LoopRegion loop{0, n};
    // The first buffer crosses the seam at once: 700 frames from the track's end, then 300 from
    // its start.
    std::size_t cursor = n - 700;
    std::vector<float> out(1000 * data.channels);
    for (int buffer = 0; buffer < 3; ++buffer) {
        const std::size_t start = cursor;
        cursor = audio::mix_frames(data.samples, data.channels, loop, cursor, out);
        for (std::size_t f = 0; f < 1000; ++f) {
            const std::size_t source = (start + f) % n;
            ASSERT_EQ(out[f * 2], data.samples[source * 2]) << "buffer " << buffer << " frame " << f;
            ASSERT_EQ(out[f * 2 + 1], data.samples[source * 2 + 1]) << "buffer " << buffer << " frame " << f;
        }
    }
    EXPECT_EQ(cursor, (n - 700 + 3000) % n);
}

TEST(MixFrames, CursorIsBackAtZeroAfterOneLoop) {
    const auto& data = track();
    const std::size_t n = data.frame_count();
    std::vector<float> out(4096 * data.channels);
    std::size_t cursor = 0;
    std::size_t mixed = 0;
    for (; mixed + 4096 <= n; mixed += 4096) {
        cursor = audio::mix_frames(data.samples, data.channels, LoopRegion{0, n}, cursor, out);
        ASSERT_EQ(cursor, mixed + 4096);
    }
    // The last buffer is cut to the frames left over, so it ends exactly on the loop end. A track
    // of 10000 frames would give two full buffers and one of 1808.
    out.resize((n - mixed) * data.channels);
    cursor = audio::mix_frames(data.samples, data.channels, LoopRegion{0, n}, cursor, out);
    EXPECT_EQ(cursor, 0u);
}

// Without a loop the result stops at 0. With one it wraps within the region: 250 - 100 is 50 short
// of the start 200, so 50 before the end, 950. Pending frames may span several loops: 50 - 2100 =
// -2050, which is 950 modulo 1000.
TEST(HeardFrame, StepsBackOverPendingFramesAndTheLoopStart) {
    const struct {
        std::size_t cursor;
        std::size_t pending;
        std::optional<LoopRegion> loop;
        std::size_t expected;
    } cases[] = {
        {500, 100, std::nullopt, 400},          {50, 100, std::nullopt, 0},
        {500, 0, LoopRegion{0, 1000}, 500},     {50, 100, LoopRegion{0, 1000}, 950},
        {250, 100, LoopRegion{200, 1000}, 950}, {50, 2100, LoopRegion{0, 1000}, 950},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "cursor " << c.cursor << " pending " << c.pending);
        EXPECT_EQ(audio::heard_frame(c.cursor, c.pending, c.loop), c.expected);
    }
}

} // namespace
