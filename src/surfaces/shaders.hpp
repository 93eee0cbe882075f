// The post-processing shader programs, embedded as complete WGSL texts at build time.
#pragma once

#include <string_view>

namespace embedded {
extern const std::string_view quad_wgsl;
extern const std::string_view blit_wgsl;
extern const std::string_view dual_kawase_wgsl;
extern const std::string_view bloom_wgsl;
} // namespace embedded
