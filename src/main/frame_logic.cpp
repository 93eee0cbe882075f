// Acquisition outcomes, frame time and uniform values.
#include "main/frame_logic.hpp"

#include <wgpu.h>

FrameAction frame_action(WGPUSurfaceGetCurrentTextureStatus status) {
    // Occluded lives in wgpu.h's own enum, so it cannot be a case label of this one.
    if (static_cast<int>(status) == static_cast<int>(WGPUSurfaceGetCurrentTextureStatus_Occluded)) {
        return FrameAction::Skip;
    }
    switch (status) {
    case WGPUSurfaceGetCurrentTextureStatus_SuccessOptimal:
    case WGPUSurfaceGetCurrentTextureStatus_SuccessSuboptimal:
        return FrameAction::Draw;
    case WGPUSurfaceGetCurrentTextureStatus_Timeout:
        return FrameAction::Skip;
    case WGPUSurfaceGetCurrentTextureStatus_Outdated:
        return FrameAction::Reconfigure;
    case WGPUSurfaceGetCurrentTextureStatus_Lost:
        return FrameAction::Lost;
    case WGPUSurfaceGetCurrentTextureStatus_Error:
    default:
        // The GPU layer has already passed an error to its own handling; an unknown value draws nothing.
        return FrameAction::Skip;
    }
}

float frame_time(double position) {
    // The conversion rounds to nearest under the default floating-point environment.
    return static_cast<float>(position);
}

Uniforms make_uniforms(float time, std::uint32_t width, std::uint32_t height) {
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    return {.time = time, .aspect_ratio = w / h, .resolution = {w, h}};
}
