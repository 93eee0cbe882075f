// The mip rule and the post-processing pass list, kept free of the GPU so they are tested without one.
#include "surfaces/plan.hpp"

#include <algorithm>
#include <bit>

std::uint32_t mip_level_count(std::uint32_t width, std::uint32_t height, std::uint32_t mip_cap) {
    const auto significant_bits = static_cast<std::uint32_t>(std::bit_width(std::max(width, height)));
    return std::min(significant_bits, mip_cap);
}

MipExtent mip_extent(std::uint32_t width, std::uint32_t height, std::uint32_t level) {
    // Shifting a 32-bit value by 32 or more is undefined; such a level is 1 x 1 anyway.
    if (level >= 32) {
        return {1, 1};
    }
    return {std::max(1u, width >> level), std::max(1u, height >> level)};
}

PassPlan post_process_plan(std::size_t n) {
    const auto levels = static_cast<std::uint32_t>(std::clamp<std::size_t>(n, 1, BLURRED_MIP_CAP));
    PassPlan plan;
    auto add = [&plan](PlannedPass pass) { plan.passes[plan.count++] = pass; };

    if (levels >= 2) {
        // Level i + 1 (mip view i) from level i (blur bind group i; group 0 reads the resolve view).
        for (std::uint32_t i = 0; i + 1 < levels; ++i) {
            add({.target = PassTarget::MipView,
                 .target_index = i,
                 .source = PassSource::BlurBindGroup,
                 .source_index = i,
                 .pipeline = PassPipeline::BlurDownscale});
        }
        // Level j - 1 from level j, back up to level 0, the blurred view.
        for (std::uint32_t j = levels - 1; j >= 1; --j) {
            const bool to_level_zero = j == 1;
            add({.target = to_level_zero ? PassTarget::BlurredView : PassTarget::MipView,
                 .target_index = to_level_zero ? 0 : j - 2,
                 .source = PassSource::BlurBindGroup,
                 .source_index = j,
                 .pipeline = PassPipeline::BlurUpscale});
        }
        add({.target = PassTarget::ResolveView,
             .source = PassSource::BlurredBindGroup,
             .pipeline = PassPipeline::Bloom});
    }
    add({.target = PassTarget::WindowView,
         .source = PassSource::BlitBindGroup,
         .pipeline = PassPipeline::Blit});
    add({.target = PassTarget::PreviousFrameView,
         .source = PassSource::BlitBindGroup,
         .pipeline = PassPipeline::Blit});
    return plan;
}
