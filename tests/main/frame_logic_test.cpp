// The frame road's decisions: acquisition outcomes, the clock's rounding and the uniform block.
#include <cmath>
#include <string>

#include <gtest/gtest.h>
#include <wgpu.h>

#include "main/frame_logic.hpp"

namespace {

// Feeds tables of fixed inputs to the frame decisions and compares each result exactly, so no GPU
// device or surface is needed. Acquisition statuses must map to an action, a clock position in
// double must round to a float, and a pixel size must turn into the uniform block. The helper
// below casts plain integers to the status enum, which lets a table hold values the enum does not
// name, such as 0 and 0x00030002; both must skip the frame.
WGPUSurfaceGetCurrentTextureStatus status(int value) {
    return static_cast<WGPUSurfaceGetCurrentTextureStatus>(value);
}

TEST(FrameAction, EveryAcquisitionStatus) {
    const struct {
        std::string name;
        WGPUSurfaceGetCurrentTextureStatus status;
        FrameAction action;
    } cases[] = {
        {"optimal", WGPUSurfaceGetCurrentTextureStatus_SuccessOptimal, FrameAction::Draw},
        {"suboptimal", WGPUSurfaceGetCurrentTextureStatus_SuccessSuboptimal, FrameAction::Draw},
        {"timeout", WGPUSurfaceGetCurrentTextureStatus_Timeout, FrameAction::Skip},
        {"occluded", status(WGPUSurfaceGetCurrentTextureStatus_Occluded), FrameAction::Skip},
        {"outdated", WGPUSurfaceGetCurrentTextureStatus_Outdated, FrameAction::Reconfigure},
        {"lost", WGPUSurfaceGetCurrentTextureStatus_Lost, FrameAction::Lost},
        {"error", WGPUSurfaceGetCurrentTextureStatus_Error, FrameAction::Skip},
        {"zero", status(0), FrameAction::Skip},
        {"unknown", status(0x00030002), FrameAction::Skip},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(frame_action(c.status), c.action);
    }
}

// Positions between neighbouring floats: truncation would give the lower one every time.
TEST(FrameTime, RoundsToTheNearestFloat) {
    const float low = 1.0f;
    const float high = std::nextafter(low, 2.0f);
    // The gap is taken in double, where the difference of two neighbouring floats is exact: 2^-23
    // just above 1 and 2^-21 just above 7. Fractions of it therefore land truly between the two
    // floats.
    const double gap = static_cast<double>(high) - static_cast<double>(low);
    const float low7 = 7.0f;
    const float high7 = std::nextafter(low7, 8.0f);
    const double gap7 = static_cast<double>(high7) - static_cast<double>(low7);
    const struct {
        double position;
        float time;
    } cases[] = {
        {low + 0.25 * gap, low},    {low + 0.75 * gap, high},  {low + 0.5 * gap, low}, // tie to even
        {low7 + 0.6 * gap7, high7}, {low7 + 0.4 * gap7, low7}, {0.0, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("position " + std::to_string(c.position));
        EXPECT_EQ(frame_time(c.position), c.time);
    }
}

TEST(MakeUniforms, SizesBecomeFloatsBeforeTheDivision) {
    const struct {
        std::uint32_t width, height;
        float aspect;
        glm::vec2 resolution;
    } cases[] = {
        {1920, 1080, 1.7777778f, {1920.0f, 1080.0f}},
        {1, 1, 1.0f, {1.0f, 1.0f}},
        {3, 2, 1.5f, {3.0f, 2.0f}},
        {1, 8, 0.125f, {1.0f, 8.0f}},
        // 2^24 + 1 is no float: it becomes 2^24 first (dividing in double would give 3355443.5).
        {16777217, 5, 3355443.25f, {16777216.0f, 5.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const Uniforms u = make_uniforms(2.5f, c.width, c.height);
        EXPECT_EQ(u.time, 2.5f);
        // Exact equality is intended, because one float division has one correctly rounded result:
        // 3 / 2 gives 1.5 and 1 / 8 gives 0.125.
        EXPECT_EQ(u.aspect_ratio, c.aspect);
        EXPECT_EQ(u.resolution, c.resolution);
    }
}

} // namespace
