// Whole frames from the renderer, built around small models of the test's own and rendered offscreen,
// with the window copy going into a readable texture.
#include <algorithm>
#include <cmath>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <gtest/gtest.h>

#include "pipeline/model_path.hpp"
#include "pipeline/renderer.hpp"
#include "scene_support.hpp"
#include "wedge_reference.hpp"

namespace {

constexpr WGPUTextureFormat FORMAT = WGPUTextureFormat_RGBA8Unorm;

// The show's matrices for a camera without rotation, offset or zoom: V is the identity and both
// projections are orthographic over x in [-aspect, aspect], y in [-1, 1], view z from 0 to -10.
ModelInstance instance_at(glm::vec3 translation, float scale, float aspect) {
    const glm::mat4 p = {{1 / aspect, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -0.1F, 0}, {0, 0, 0, 1}};
    const glm::mat4 p_rev = {{1 / aspect, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0.1F, 0}, {0, 0, 1, 1}};
    const glm::mat4 m = glm::scale(glm::translate(glm::mat4(1.0F), translation), glm::vec3(scale));
    return {.mvp = p * m, .mvp_full = p_rev * m, .mv = m};
}

struct Image {
    std::uint32_t width;
    std::uint32_t height;
    std::vector<std::uint8_t> bytes;

    // The pixel under a clip-space point, as values from 0 to 1.
    glm::vec3 at(float clip_x, float clip_y) const {
        const auto x = std::min(width - 1, static_cast<std::uint32_t>((clip_x + 1.0F) / 2.0F * float(width)));
        const auto y =
            std::min(height - 1, static_cast<std::uint32_t>((1.0F - clip_y) / 2.0F * float(height)));
        const std::uint8_t* p = &bytes[(std::size_t{y} * width + x) * 4];
        return glm::vec3(p[0], p[1], p[2]) / 255.0F;
    }
};

float largest(glm::vec3 v) {
    return std::max({v.r, v.g, v.b});
}

class RendererTest : public testgpu::GpuTest {
  protected:
    Renderer make(const Model& model, std::uint32_t width, std::uint32_t height) {
        Renderer renderer = Renderer::create(device(), FORMAT, model);
        renderer.surfaces.resize(device(), width, height);
        return renderer;
    }

    // New targets of the same size, so the feedback starts again from a previous frame of zeros.
    void fresh_targets(Renderer& renderer) {
        const Targets& t = *renderer.surfaces.targets;
        const std::uint32_t width = t.width;
        const std::uint32_t height = t.height;
        renderer.surfaces.resize(device(), width + 1, height);
        renderer.surfaces.resize(device(), width, height);
    }

    Uniforms uniforms_at(float time, std::uint32_t width, std::uint32_t height) {
        return {.time = time,
                .aspect_ratio = float(width) / float(height),
                .resolution = {float(width), float(height)}};
    }

    // Uploads, records and runs one frame; the window image starts with `window_fill` in every byte.
    Image frame(Renderer& renderer, const Uniforms& uniforms, std::span<const ModelInstance> instances,
                std::uint8_t window_fill = 0) {
        const auto width = static_cast<std::uint32_t>(uniforms.resolution.x);
        const auto height = static_cast<std::uint32_t>(uniforms.resolution.y);
        gpu::Texture window = testgpu::make_texture(
            width, height, FORMAT, WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopyDst);
        testgpu::write_texture(window.get(), width, height, 4,
                               std::vector<std::uint8_t>(std::size_t{width} * height * 4, window_fill));
        gpu::TextureView window_view = scene_test::make_view(window.get());
        renderer.update(queue(), uniforms, instances);
        WGPUCommandEncoderDescriptor descriptor = {.label = gpu::sv("Render encoder")};
        gpu::CommandEncoder encoder{wgpuDeviceCreateCommandEncoder(device(), &descriptor)};
        renderer.render(encoder.get(), window_view.get());
        testgpu::submit_and_wait(encoder.get());
        return {width, height, testgpu::read_texture(window.get(), width, height, 4)};
    }
};

TEST_F(RendererTest, StartsWithoutTargetsOrInstancesAndRecordsNothingThen) {
    Renderer renderer = Renderer::create(device(), FORMAT, scene_test::box_model({1, 1, 1}));
    EXPECT_EQ(renderer.instance_count, 0U);
    EXPECT_FALSE(renderer.surfaces.targets.has_value());

    const ModelInstance one = instance_at({0, 0, -2}, 0.5F, 1.0F);
    const Image image = frame(renderer, uniforms_at(0.0F, 8, 8), std::span(&one, 1), 0x40);
    EXPECT_EQ(renderer.instance_count, 1U);
    EXPECT_TRUE(
        std::all_of(image.bytes.begin(), image.bytes.end(), [](std::uint8_t b) { return b == 0x40; }));
}

TEST_F(RendererTest, CreateUploadsTheModelBesideTheExecutable) {
    const Renderer renderer = Renderer::create(device(), FORMAT);
    const Model model = model::load(model_path());
    EXPECT_GT(model.indices.size(), 0U);
    EXPECT_EQ(renderer.mesh.index_count, model.indices.size());
    EXPECT_EQ(renderer.instance_count, 0U);
}

// A long bar lit in front of the near plane (upper band), and the same bar cut in half by the near plane
// (lower band), on a window twice as wide as high.
class FrameTest : public RendererTest {
  protected:
    static constexpr std::uint32_t W = 128;
    static constexpr std::uint32_t H = 64;
    static constexpr float ASPECT = 2.0F;
    const ModelInstance lit = instance_at({0, 0.5F, -2}, 1.0F, ASPECT);
    const ModelInstance cut = instance_at({0, -0.3F, 0}, 1.0F, ASPECT);
    const std::vector<ModelInstance> both = {lit, cut};
    Renderer renderer = make(scene_test::box_model({3.0F, 0.3F, 0.3F}), W, H);
};

TEST_F(FrameTest, ShowsBackgroundLitModelAndCrossSection) {
    const Image image = frame(renderer, uniforms_at(1.0F, W, H), both);

    // Outside the fan: nothing drawn in the corner, nor where the cut bar shows only its far side.
    for (const glm::vec2 clip :
         {glm::vec2{-0.97F, -0.95F}, glm::vec2{0.97F, -0.95F}, glm::vec2{-0.92F, -0.3F}}) {
        SCOPED_TRACE(testing::Message() << "background at " << clip.x << ", " << clip.y);
        EXPECT_LT(largest(image.at(clip.x, clip.y)), 0.06F);
    }
    // Outside the fan over the lit bar: its face towards the camera has the ambient grey.
    for (const float x : {-0.92F, 0.92F}) {
        SCOPED_TRACE(testing::Message() << "lit model at " << x);
        const glm::vec3 grey = image.at(x, 0.5F);
        EXPECT_NEAR(grey.r, 0.2F, 0.06F);
        EXPECT_NEAR(grey.g, grey.r, 0.01F);
        EXPECT_NEAR(grey.b, grey.r, 0.01F);
    }
    // Inside the fan over the cut: the cross-section's colour for the fan coordinate of that point, which
    // lies on the fan's centre line at radius 1.1. The bloom adds 0.3 of a blur of colours like it.
    const float v = (1.1F - 0.48F) / 1.92F;
    const glm::vec3 expected{reference::wedge_colour({0.5F, v}, 1.0F, true, glm::vec3(0.0F))};
    const glm::vec3 section = image.at(0.0F, -0.3F);
    for (int c = 0; c < 3; ++c) {
        EXPECT_GT(section[c], expected[c] - 0.03F) << "channel " << c;
        EXPECT_LT(section[c], 1.3F * expected[c] + 0.03F) << "channel " << c;
    }
    // Inside the fan over the lit bar, before five seconds: the fan hides the scene (no count there).
    EXPECT_LT(largest(image.at(0.0F, 0.5F)), 0.1F);
}

TEST_F(FrameTest, NextFrameCarriesThePreviousOneInTheFan) {
    const Uniforms uniforms = uniforms_at(1.0F, W, H);
    const Image first = frame(renderer, uniforms, both);
    const Image second = frame(renderer, uniforms, both);

    float inside = 0.0F;
    for (float x = -0.2F; x <= 0.2F; x += 0.05F) {
        for (float y = -0.55F; y <= -0.05F; y += 0.05F) {
            inside = std::max(inside, largest(glm::abs(second.at(x, y) - first.at(x, y))));
        }
    }
    EXPECT_GT(inside, 10.0F / 255.0F);
    // Far from the fan the scene is the same frame to frame.
    EXPECT_LE(largest(glm::abs(second.at(-0.97F, -0.95F) - first.at(-0.97F, -0.95F))), 3.0F / 255.0F);
}

// A frame without records draws no model, so nothing clears what the last drawn frame left in the
// targets: its shaded image beside the fan, and its counts, which the fan still shows as the cross-section.
TEST_F(FrameTest, FrameWithoutInstancesKeepsWhatTheLastDrawnFrameLeft) {
    const Uniforms uniforms = uniforms_at(1.0F, W, H);
    const Image drawn = frame(renderer, uniforms, both);
    const Image kept = frame(renderer, uniforms, {});
    EXPECT_EQ(renderer.instance_count, 0U);

    // Outside the fan over the lit bar: its grey as drawn, not the clear colour.
    for (const float x : {-0.92F, 0.92F}) {
        SCOPED_TRACE(testing::Message() << "lit model at " << x);
        EXPECT_NEAR(kept.at(x, 0.5F).g, 0.2F, 0.06F);
        EXPECT_LE(largest(glm::abs(kept.at(x, 0.5F) - drawn.at(x, 0.5F))), 3.0F / 255.0F);
    }
    // Inside the fan over the cut: the cross-section at least as bright as drawn, since the feedback only
    // adds to it; without its counts the fan would hide the scene there.
    EXPECT_GT(kept.at(0.0F, -0.3F).g, drawn.at(0.0F, -0.3F).g - 3.0F / 255.0F);
}

// How much the lit bar adds under the fan, each frame on fresh targets: little before five seconds (only
// its bloom), a good part of its grey after, when the fan's alpha falls.
TEST_F(FrameTest, SceneShowsThroughTheFanAfterFiveSeconds) {
    auto added_by_bar = [&](float time) {
        fresh_targets(renderer);
        const glm::vec3 with_bar = frame(renderer, uniforms_at(time, W, H), both).at(0.0F, 0.5F);
        fresh_targets(renderer);
        const glm::vec3 without_bar =
            frame(renderer, uniforms_at(time, W, H), std::span(&cut, 1)).at(0.0F, 0.5F);
        return with_bar.g - without_bar.g;
    };
    const float before = added_by_bar(3.0F);
    const float after = added_by_bar(7.0F);
    EXPECT_LT(before, 4.0F / 255.0F);
    EXPECT_GT(after - before, 0.3F * 0.2F - 3.0F / 255.0F); // 1 - alpha of the scene's 0.2
}

// An 8 x 8 grid of small boxes left of the fan on a window four times as wide as high, one instance per cell.
class UpdateTest : public RendererTest {
  protected:
    static constexpr std::uint32_t W = 256;
    static constexpr std::uint32_t H = 64;
    static constexpr float ASPECT = 4.0F;
    Renderer renderer = make(scene_test::box_model({1, 1, 1}), W, H);

    // The clip-space centre of cell i, moved right by `shift` cells.
    static glm::vec2 cell(std::size_t i, float shift = 0.0F) {
        const float px = 4.0F + 8.0F * (float(i % 8) + shift);
        const float py = 4.0F + 8.0F * float(i / 8);
        return {px / float(W) * 2.0F - 1.0F, 1.0F - py / float(H) * 2.0F};
    }
    static std::vector<ModelInstance> grid(std::size_t count, float shift = 0.0F) {
        std::vector<ModelInstance> records;
        for (std::size_t i = 0; i < count; ++i) {
            const glm::vec2 c = cell(i % 64, shift);
            records.push_back(instance_at({c.x * ASPECT, c.y, -2.0F}, 0.0625F, ASPECT));
        }
        return records;
    }
    static bool lit(const Image& image, glm::vec2 clip) {
        return image.at(clip.x, clip.y).g > 35.0F / 255.0F;
    }
    static bool dark(const Image& image, glm::vec2 clip) {
        return image.at(clip.x, clip.y).g < 20.0F / 255.0F;
    }
};

TEST_F(UpdateTest, AcceptsUpToSixtyFourRecordsAndKeepsTheLastAcceptedOnes) {
    const std::vector<ModelInstance> all = grid(64);
    Image image = frame(renderer, uniforms_at(0.0F, W, H), all);
    EXPECT_EQ(renderer.instance_count, 64U);
    for (std::size_t i = 0; i < 64; ++i) {
        EXPECT_TRUE(lit(image, cell(i))) << "cell " << i;
        EXPECT_TRUE(dark(image, cell(i, 0.5F))) << "between cells " << i;
    }

    // 65 records, half a cell to the right: refused, the 64 stay as they were.
    const std::vector<ModelInstance> too_many = grid(65, 0.5F);
    fresh_targets(renderer);
    image = frame(renderer, uniforms_at(0.0F, W, H), too_many);
    EXPECT_EQ(renderer.instance_count, 64U);
    for (std::size_t i = 0; i < 64; ++i) {
        EXPECT_TRUE(lit(image, cell(i))) << "cell " << i;
        EXPECT_TRUE(dark(image, cell(i, 0.5F))) << "between cells " << i;
    }

    // One record: only its own cell is drawn, although the buffer still holds 63 older records after it.
    const std::vector<ModelInstance> one = {grid(10, 0.5F)[9]};
    fresh_targets(renderer);
    image = frame(renderer, uniforms_at(0.0F, W, H), one);
    EXPECT_EQ(renderer.instance_count, 1U);
    EXPECT_TRUE(lit(image, cell(9, 0.5F)));
    for (std::size_t i = 0; i < 64; ++i) {
        EXPECT_TRUE(dark(image, cell(i))) << "cell " << i;
    }

    // No records: nothing of the model is drawn.
    fresh_targets(renderer);
    image = frame(renderer, uniforms_at(0.0F, W, H), {});
    EXPECT_EQ(renderer.instance_count, 0U);
    EXPECT_TRUE(dark(image, cell(9, 0.5F)));
    for (std::size_t i = 0; i < 64; ++i) {
        EXPECT_TRUE(dark(image, cell(i))) << "cell " << i;
    }
}

// A refused list still carries its frame's uniform block: the fan's bands move with the time.
TEST_F(UpdateTest, WritesTheUniformsEvenWhenTheRecordsAreRefused) {
    const std::vector<ModelInstance> too_many = grid(65);
    auto fan_at = [&](float time) {
        fresh_targets(renderer);
        return frame(renderer, uniforms_at(time, W, H), too_many).at(0.0F, -0.85F);
    };
    // Near the inner arc the bands are brightest; 0.2 s moves them by most of a band there.
    const glm::vec3 early = fan_at(0.0F);
    const glm::vec3 later = fan_at(0.2F);
    EXPECT_EQ(renderer.instance_count, 0U);
    EXPECT_GT(largest(glm::abs(later - early)), 3.0F / 255.0F);
}

} // namespace
