// The frame road's pure decisions: what an acquisition outcome means, the clock's rounding, the uniforms.
#pragma once

#include <cstdint>

#include <webgpu.h>

#include "pipeline/records.hpp"

enum class FrameAction {
    Draw,        // a usable image, optimal or not
    Skip,        // nothing to draw into this time; the next redraw tries again
    Reconfigure, // configure the surface again, then skip
    Lost,        // the surface is gone: leave the loop
};

// Every status, including wgpu-native's occluded extension and values this build does not know.
FrameAction frame_action(WGPUSurfaceGetCurrentTextureStatus status);

// The music position in seconds rounded to the nearest 32-bit float: the frame's one time value.
float frame_time(double position);

// The uniform block for a surface of width x height; callers draw only at non-zero sizes.
Uniforms make_uniforms(float time, std::uint32_t width, std::uint32_t height);
