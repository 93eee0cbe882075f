// Pure choices of the post-processing: the mip rule of the targets and the list of passes of one frame.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// The blurred texture has at most this many levels: three halvings and three doublings.
inline constexpr std::uint32_t BLURRED_MIP_CAP = 4;
// Down and up passes for every level above 0, then the bloom and the two copies.
inline constexpr std::size_t MAX_POST_PROCESS_PASSES = 2 * (BLURRED_MIP_CAP - 1) + 3;

// min(floor(log2(max(width, height))) + 1, cap); 0 only for a 0 x 0 size.
std::uint32_t mip_level_count(std::uint32_t width, std::uint32_t height, std::uint32_t mip_cap);

struct MipExtent {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const MipExtent&, const MipExtent&) = default;
};

// Level k of a width x height texture: max(1, width >> k) x max(1, height >> k).
MipExtent mip_extent(std::uint32_t width, std::uint32_t height, std::uint32_t level);

// Where a pass draws; `index` picks the entry of Targets::mip_views for MipView.
enum class PassTarget : std::uint8_t { MipView, BlurredView, ResolveView, WindowView, PreviousFrameView };
// What a pass reads at group 0; `index` picks the entry of Targets::blur_bind_groups for BlurBindGroup.
enum class PassSource : std::uint8_t { BlurBindGroup, BlurredBindGroup, BlitBindGroup };
enum class PassPipeline : std::uint8_t { BlurDownscale, BlurUpscale, Bloom, Blit };

struct PlannedPass {
    PassTarget target = PassTarget::WindowView;
    std::uint32_t target_index = 0;
    PassSource source = PassSource::BlitBindGroup;
    std::uint32_t source_index = 0;
    PassPipeline pipeline = PassPipeline::Blit;
    friend bool operator==(const PlannedPass&, const PlannedPass&) = default;
};

// A fixed-size list, so planning a frame allocates nothing.
struct PassPlan {
    std::array<PlannedPass, MAX_POST_PROCESS_PASSES> passes{};
    std::size_t count = 0;

    std::span<const PlannedPass> view() const& { return {passes.data(), count}; }
    // A view of a temporary plan would dangle before a loop over it runs.
    std::span<const PlannedPass> view() const&& = delete;
};

// The passes for a blurred texture of n levels. From n = 2 on: n - 1 down passes, n - 1 up passes, the
// bloom and the two copies. n = 1 (a 1 x 1 window) has no level to blur into, so only the copies remain.
// n is clamped to 1 .. BLURRED_MIP_CAP, the only counts the targets ever have.
PassPlan post_process_plan(std::size_t n);
