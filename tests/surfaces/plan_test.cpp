// The mip rule and the pass list of a frame, checked without a device.
#include <gtest/gtest.h>

#include <vector>

#include "surfaces/plan.hpp"

namespace {

// The tables and tests here pin down two pure computations: how many mip levels a size gets and
// how large each is, and which passes a frame runs for a given level count. SIZE_CASES serves both
// halves, since the level count of a window size decides the length of its plan. PLAN_CASES spells
// the plans out pass by pass, while the walk over the plan replays each one against a small model
// of what has been written, so the order is checked by its effect as well as by its literal form.
struct SizeCase {
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t levels;
    std::vector<MipExtent> extents; // levels 1 .. levels - 1
};

// The count is the bit width of the larger side, cut at the cap: 5 x 2 has larger side 5, binary
// 101, hence 3 levels, while 1920 needs 11 bits and stops at 4. Each side is halved with rounding
// down and held at 1, so 5 x 2 becomes 2 x 1 and then 1 x 1. The narrow rows reach 1 on one side
// while the other still shrinks.
const SizeCase SIZE_CASES[] = {
    {1, 1, 1, {}},
    {2, 1, 2, {{1, 1}}},
    {1, 3, 2, {{1, 1}}},
    {3, 3, 2, {{1, 1}}},
    {4, 4, 3, {{2, 2}, {1, 1}}},
    {5, 2, 3, {{2, 1}, {1, 1}}},
    {7, 7, 3, {{3, 3}, {1, 1}}},
    {8, 1, 4, {{4, 1}, {2, 1}, {1, 1}}},
    {1, 8, 4, {{1, 4}, {1, 2}, {1, 1}}},
    {1920, 1080, 4, {{960, 540}, {480, 270}, {240, 135}}},
    {65535, 3, 4, {{32767, 1}, {16383, 1}, {8191, 1}}},
};

TEST(MipRule, BlurredLevelsFollowTheLargerSide) {
    for (const SizeCase& c : SIZE_CASES) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        const std::uint32_t levels = mip_level_count(c.width, c.height, BLURRED_MIP_CAP);
        EXPECT_EQ(levels, c.levels);
        // Every other target is capped at one level.
        EXPECT_EQ(mip_level_count(c.width, c.height, 1), 1u);
        // Checks the table row itself: level 0 has no entry, so level n is found at index n - 1 in
        // the loop below.
        ASSERT_EQ(c.extents.size() + 1, c.levels);
        EXPECT_EQ(mip_extent(c.width, c.height, 0), (MipExtent{c.width, c.height}));
        for (std::uint32_t level = 1; level < levels; ++level) {
            EXPECT_EQ(mip_extent(c.width, c.height, level), c.extents[level - 1]) << "level " << level;
        }
    }
}

// The cap arguments exceed the counts expected here, so the bit width shows through: 255 fits in 8
// bits and 256 needs a ninth. A size of zero has no levels at all. Level 40 is beyond the width of
// a 32-bit side, where a plain shift would be undefined in C++, yet the extent must still be 1 x
// 1.
TEST(MipRule, UncappedCountIsTheNumberOfSignificantBits) {
    EXPECT_EQ(mip_level_count(0, 0, 16), 0u);
    EXPECT_EQ(mip_level_count(255, 1, 16), 8u);
    EXPECT_EQ(mip_level_count(256, 1, 16), 9u);
    EXPECT_EQ(mip_level_count(1, 0xFFFFFFFFu, 64), 32u);
    EXPECT_EQ(mip_extent(7, 7, 40), (MipExtent{1, 1}));
}

// The two indices count differently. Mip view v is level v + 1 of the blurred texture, whereas
// blur group g reads level g, except group 0, which reads the resolve view. So down(1, 1) reads
// level 1 and writes level 2.
constexpr PlannedPass down(std::uint32_t mip_view, std::uint32_t blur_group) {
    return {PassTarget::MipView, mip_view, PassSource::BlurBindGroup, blur_group,
            PassPipeline::BlurDownscale};
}
// The target is a parameter because the last upscale ends in level 0, which is reached through
// BlurredView and not through a mip view. By the same numbering, up(MipView, 0, 2) reads level 2
// and writes level 1.
constexpr PlannedPass up(PassTarget target, std::uint32_t mip_view, std::uint32_t blur_group) {
    return {target, mip_view, PassSource::BlurBindGroup, blur_group, PassPipeline::BlurUpscale};
}
constexpr PlannedPass BLOOM = {PassTarget::ResolveView, 0, PassSource::BlurredBindGroup, 0,
                               PassPipeline::Bloom};
constexpr PlannedPass WINDOW_COPY = {PassTarget::WindowView, 0, PassSource::BlitBindGroup, 0,
                                     PassPipeline::Blit};
// Differs from WINDOW_COPY in its target alone, so both copies take the same image.
constexpr PlannedPass PREVIOUS_COPY = {PassTarget::PreviousFrameView, 0, PassSource::BlitBindGroup, 0,
                                       PassPipeline::Blit};

struct PlanCase {
    std::size_t levels;
    std::vector<PlannedPass> passes;
};

// With 3 levels the image goes from the scene to level 1, to level 2, back to level 1, then to
// level 0, where the bloom picks it up. A single level leaves nothing to blur, so just the two
// copies remain.
const PlanCase PLAN_CASES[] = {
    {1, {WINDOW_COPY, PREVIOUS_COPY}},
    {2, {down(0, 0), up(PassTarget::BlurredView, 0, 1), BLOOM, WINDOW_COPY, PREVIOUS_COPY}},
    {3,
     {down(0, 0), down(1, 1), up(PassTarget::MipView, 0, 2), up(PassTarget::BlurredView, 0, 1), BLOOM,
      WINDOW_COPY, PREVIOUS_COPY}},
    {4,
     {down(0, 0), down(1, 1), down(2, 2), up(PassTarget::MipView, 1, 3), up(PassTarget::MipView, 0, 2),
      up(PassTarget::BlurredView, 0, 1), BLOOM, WINDOW_COPY, PREVIOUS_COPY}},
};

TEST(PassPlan, ListsThePassesOfEachBlurDepth) {
    for (const PlanCase& c : PLAN_CASES) {
        SCOPED_TRACE(testing::Message() << "n = " << c.levels);
        const PassPlan plan = post_process_plan(c.levels);
        // Copied into a vector so that the comparison covers length, order and every field of each
        // pass.
        const std::vector<PlannedPass> passes(plan.view().begin(), plan.view().end());
        EXPECT_EQ(passes, c.passes);
    }
}

TEST(PassPlan, PassCountFollowsTheWindowSize) {
    for (const SizeCase& c : SIZE_CASES) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        // A blurred frame has levels - 1 downscales, as many upscales, the bloom and two copies: 4
        // levels give 2 * 3 + 3 = 9. One level is a separate case because the formula would give 3
        // by counting a bloom that does not run.
        const std::size_t expected = c.levels == 1 ? 2 : 2 * (c.levels - 1) + 3;
        EXPECT_EQ(post_process_plan(mip_level_count(c.width, c.height, BLURRED_MIP_CAP)).count, expected);
    }
}

// Walks a plan as the GPU would: every level a blur pass reads must have been written earlier in the same
// frame, never by the pass itself; the blur starts from the scene, the copies take the bloomed image, and
// the mirrorings of the blur passes must cancel before the bloom reads.
TEST(PassPlan, EveryBlurSourceIsWrittenEarlierInTheFrame) {
    for (std::size_t levels = 1; levels <= BLURRED_MIP_CAP; ++levels) {
        SCOPED_TRACE(testing::Message() << "n = " << levels);
        // Starts empty for every plan, so contents left over from an earlier frame never count as
        // written.
        std::vector<bool> written(levels, false); // blurred texture levels
        bool bloomed = false;                     // the resolve view holds the scene plus the bloom
        int mirrorings = 0;
        const PassPlan plan = post_process_plan(levels);
        for (const PlannedPass& pass : plan.view()) {
            int read_level = -1; // -1: the resolve view
            if (pass.source == PassSource::BlurBindGroup) {
                // Group 0 is the scene, so it maps to -1 and not to level 0, which only the bloom
                // reads.
                read_level = pass.source_index == 0 ? -1 : static_cast<int>(pass.source_index);
                ASSERT_LT(pass.source_index, levels);
            } else if (pass.source == PassSource::BlurredBindGroup) {
                read_level = 0;
                // Each blur write flips the image once. Equal numbers of downscales and upscales
                // make 2 * (levels - 1) flips, which is even; a dropped or added pass would leave
                // the bloom upside down against the scene.
                EXPECT_EQ(mirrorings % 2, 0) << "bloom would read a mirrored image";
            }
            if (read_level >= 0) {
                EXPECT_TRUE(written[read_level]) << "reads level " << read_level << " before it is written";
            } else if (pass.source == PassSource::BlurBindGroup) {
                // Reading the resolve view after the bloom had been added to it would blur the
                // glow a second time.
                EXPECT_FALSE(bloomed) << "the blur must start from the scene alone";
            } else {
                EXPECT_EQ(bloomed, levels >= 2) << "the copies must take the bloomed image when there is one";
            }
            // Stays -1 for the resolve, window and previous-frame views, which are not levels of
            // the blurred texture.
            int write_level = -1;
            if (pass.target == PassTarget::ResolveView) {
                bloomed = true;
            } else if (pass.target == PassTarget::MipView) {
                // There is one mip view fewer than there are levels, so the index is shifted by
                // one before it is compared and used.
                ASSERT_LT(pass.target_index + 1, levels);
                write_level = static_cast<int>(pass.target_index) + 1;
            } else if (pass.target == PassTarget::BlurredView) {
                write_level = 0;
            }
            if (write_level >= 0) {
                EXPECT_NE(write_level, read_level);
                // Marked after the read check above, so a pass cannot satisfy its own read.
                written[write_level] = true;
                mirrorings += 1;
            }
        }
    }
}

// The arguments are level counts: 0 is treated like 1 and yields the two copies, and 9 yields no
// more passes than the deepest blur.
TEST(PassPlan, CountsOutsideTheTargetsRangeAreClamped) {
    EXPECT_EQ(post_process_plan(0).count, 2u);
    EXPECT_EQ(post_process_plan(9).count, MAX_POST_PROCESS_PASSES);
}

} // namespace
