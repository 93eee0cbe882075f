// The two object pipelines as the renderer builds them, drawing small meshes of the test's own: the face
// counts they leave in the stencil, and the lit colour of the shaded pass.
#include <algorithm>
#include <vector>

#include <glm/mat4x4.hpp>
#include <gtest/gtest.h>

#include "model/mesh.hpp"
#include "pipeline/records.hpp"
#include "pipeline/scene_pipelines.hpp"
#include "pipeline/shaders.hpp"
#include "scene_support.hpp"

namespace {

using scene_test::add_quad;
using scene_test::make_buffer_of;

// Moves anything it places out of the view volume: the matrix a program must not read.
const glm::mat4 ELSEWHERE = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {10, 10, 0, 1}};

class ObjectsTest : public testgpu::GpuTest {
  protected:
    gpu::BindGroupLayout uniforms_layout = create_buffer_layout(
        device(), "Uniforms bind group layout", WGPUShaderStage_Vertex | WGPUShaderStage_Fragment,
        WGPUBufferBindingType_Uniform);
    gpu::BindGroupLayout instances_layout =
        create_buffer_layout(device(), "Instances bind group layout", WGPUShaderStage_Vertex,
                             WGPUBufferBindingType_ReadOnlyStorage);
    gpu::PipelineLayout layout =
        create_pipeline_layout(device(), {uniforms_layout.get(), instances_layout.get()});
    gpu::Buffer uniform_buffer = scene_test::make_buffer(WGPUBufferUsage_Uniform, sizeof(Uniforms));
    gpu::BindGroup uniform_group = scene_test::make_bind_group(
        uniforms_layout.get(), {{.binding = 0, .buffer = uniform_buffer.get(), .size = WGPU_WHOLE_SIZE}});

    // Made anew for each draw, because draw creates its own instance buffer.
    gpu::BindGroup instance_group(WGPUBuffer instances) {
        return scene_test::make_bind_group(instances_layout.get(),
                                           {{.binding = 0, .buffer = instances, .size = WGPU_WHOLE_SIZE}});
    }

    // One pass over the given attachments: reference 0, both groups, the pipeline, the mesh's one instance.
    void draw(WGPURenderPipeline pipeline, const Model& model, const ModelInstance& instance,
              const WGPURenderPassColorAttachment* colour,
              const WGPURenderPassDepthStencilAttachment& depth_stencil) {
        Mesh mesh = Mesh::create(model, device(), "Test");
        // The span views the caller's single record as an array of one, which is what the storage
        // binding holds.
        gpu::Buffer instances =
            make_buffer_of<ModelInstance>(WGPUBufferUsage_Storage, std::span(&instance, 1));
        gpu::BindGroup instances_group = instance_group(instances.get());
        WGPUCommandEncoderDescriptor encoder_descriptor = {};
        gpu::CommandEncoder encoder{wgpuDeviceCreateCommandEncoder(device(), &encoder_descriptor)};
        // A null colour gives a pass with depth and stencil only, as the face counting needs.
        const WGPURenderPassDescriptor descriptor = {.colorAttachmentCount = colour != nullptr ? 1U : 0U,
                                                     .colorAttachments = colour,
                                                     .depthStencilAttachment = &depth_stencil};
        gpu::RenderPassEncoder pass{wgpuCommandEncoderBeginRenderPass(encoder.get(), &descriptor)};
        wgpuRenderPassEncoderSetStencilReference(pass.get(), 0);
        wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, uniform_group.get(), 0, nullptr);
        wgpuRenderPassEncoderSetBindGroup(pass.get(), 1, instances_group.get(), 0, nullptr);
        wgpuRenderPassEncoderSetPipeline(pass.get(), pipeline);
        mesh.draw(pass.get(), 1);
        // The pass has to end before its encoder can be finished and submitted.
        wgpuRenderPassEncoderEnd(pass.get());
        // Waiting here lets the caller read the attachments as soon as draw returns.
        testgpu::submit_and_wait(encoder.get());
    }

    struct Shaded {
        gpu::Texture resolve;
        gpu::Texture depth_stencil;
    };

    // The shaded pipeline's pass over four-sample targets: colour and depth (to 0.0) cleared, the stencil
    // set to `stencil` beforehand and loaded, the colour resolved into a single-sample RGBA8 texture.
    Shaded shade(const Model& model, const ModelInstance& instance, std::uint32_t width, std::uint32_t height,
                 std::uint32_t stencil) {
        gpu::ShaderModule shaded = gpu::create_shader_module(device(), "Shaded Objects Vertex Shader",
                                                             embedded::shaded_objects_wgsl);
        gpu::RenderPipeline pipeline =
            create_shaded_object_pipeline(device(), layout.get(), shaded.get(), WGPUTextureFormat_RGBA8Unorm);

        gpu::Texture msaa = testgpu::make_texture(width, height, WGPUTextureFormat_RGBA8Unorm,
                                                  WGPUTextureUsage_RenderAttachment, 4);
        Shaded targets = {
            .resolve = testgpu::make_texture(width, height, WGPUTextureFormat_RGBA8Unorm,
                                             WGPUTextureUsage_RenderAttachment),
            .depth_stencil = scene_test::make_depth_stencil(width, height),
        };
        gpu::TextureView msaa_view = scene_test::make_view(msaa.get());
        gpu::TextureView resolve_view = scene_test::make_view(targets.resolve.get());
        WGPURenderPassColorAttachment colour = gpu::color_attachment(msaa_view.get(), WGPULoadOp_Clear);
        colour.resolveTarget = resolve_view.get();

        gpu::TextureView view = scene_test::make_view(targets.depth_stencil.get());
        scene_test::clear_depth_stencil(view.get(), 0.0F, stencil);
        draw(pipeline.get(), model, instance, &colour,
             {.view = view.get(),
              .depthLoadOp = WGPULoadOp_Clear,
              .depthStoreOp = WGPUStoreOp_Store,
              .depthClearValue = 0.0F,
              .stencilLoadOp = WGPULoadOp_Load,
              .stencilStoreOp = WGPUStoreOp_Store});
        return targets;
    }
};

// Five columns of 4 pixels: one front face, one back face, one of each, two back faces, nothing.
TEST_F(ObjectsTest, FaceCountingLeavesBackFacesMinusFrontFacesModulo256) {
    constexpr std::uint32_t W = 20;
    constexpr std::uint32_t H = 4;
    // Expected counts start from 0, add 1 for a back face and subtract 1 for a front face. The
    // third column needs wrapping arithmetic: front then back goes 0, 255, 0, whereas clamping at
    // zero would end at 1.
    const struct {
        std::vector<bool> clockwise; // one quad per entry
        std::uint32_t count;
    } columns[] = {{{true}, 255}, {{false}, 1}, {{true, false}, 0}, {{false, false}, 2}, {{}, 0}};

    Model model;
    for (std::size_t c = 0; c < std::size(columns); ++c) {
        // Column edges fall on pixel edges, so no pixel is shared: column 2 spans x from -0.2 to
        // 0.2, which is pixels 8 to 11 of 20.
        const float x0 = -1.0F + 0.4F * float(c);
        for (bool clockwise : columns[c].clockwise) {
            add_quad(model, x0, x0 + 0.4F, -1.0F, 1.0F, 0.5F, {0, 0, 1}, clockwise);
        }
    }
    gpu::ShaderModule objects =
        gpu::create_shader_module(device(), "Objects Vertex Shader", embedded::objects_wgsl);
    gpu::RenderPipeline pipeline = create_object_pipeline(device(), layout.get(), objects.get());
    // With an identity mvp the quads' coordinates are already clip coordinates. Had the program
    // used mvp_full, they would land outside the view and every count would stay 0.
    const ModelInstance instance{.mvp = glm::mat4(1.0F), .mvp_full = ELSEWHERE, .mv = glm::mat4(1.0F)};

    gpu::Texture depth_stencil = scene_test::make_depth_stencil(W, H);
    gpu::TextureView view = scene_test::make_view(depth_stencil.get());
    // The 77 must not survive: the pass clears the stencil itself, and if it did not, the empty
    // column would read 77. Depth is set here because the pass only has it read-only.
    scene_test::clear_depth_stencil(view.get(), 0.0F, 77);
    draw(pipeline.get(), model, instance, nullptr,
         {.view = view.get(),
          .depthReadOnly = true,
          .stencilLoadOp = WGPULoadOp_Clear,
          .stencilStoreOp = WGPUStoreOp_Store,
          .stencilClearValue = 0});

    const std::vector<std::uint32_t> samples = scene_test::read_stencil_samples(depth_stencil.get(), W, H);
    for (std::uint32_t y = 0; y < H; ++y) {
        for (std::uint32_t x = 0; x < W; ++x) {
            for (std::uint32_t s = 0; s < 4; ++s) {
                SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y << ", sample " << s);
                // Four samples are stored for each pixel, row by row: sample 2 of pixel (9, 1) is
                // at (20 + 9) * 4 + 2 = 118 and belongs to column 9 / 4 = 2.
                EXPECT_EQ(samples[(y * W + x) * 4 + s], columns[x / 4].count);
            }
        }
    }
}

// The set-up instance at music time 0: the model scaled by 0.72 into view, reversed depth.
const ModelInstance SET_UP_INSTANCE = {
    .mvp = ELSEWHERE,
    .mvp_full = {{0.72F, 0, 0, 0}, {0, 0.72F, 0, 0}, {0, 0, 0.072F, 0}, {0, 0, 1, 1}},
    .mv = {{0.72F, 0, 0, 0}, {0, 0.72F, 0, 0}, {0, 0, 0.72F, 0}, {0, 0, 0, 1}},
};

// The parameter is the stencil value the target holds before the pass.
class ShadedObjectsTest : public ObjectsTest, public testing::WithParamInterface<std::uint32_t> {};

// Columns across the model's x range; each shows the quads drawn over it in order, or nothing.
TEST_P(ShadedObjectsTest, LightsBackFacesAndKeepsTheNearestSurface) {
    struct Quad {
        glm::vec3 normal;
        float z;
        bool clockwise;
    };
    const struct {
        std::vector<Quad> quads;
        std::uint8_t grey; // 8-bit value of r, g and b
    } columns[] = {
        {{{{0, 1, 0}, -1, false}}, 235},                          // 0.72 + 0.2
        {{{{0, -1, 0}, -1, false}}, 51},                          // ambient only
        {{{{1, 0, 0}, -1, false}}, 51},                           //
        {{{{0, 0, 0}, -1, false}}, 51},                           // a zero normal
        {{{{0, 0.5F, 0}, -1, false}}, 143},                       // not normalised: 0.36 + 0.2
        {{{{0, 1, 0}, -1, true}}, 0},                             // a front face: discarded
        {{{{0, 1, 0}, -1, false}, {{0, -1, 0}, -5, false}}, 235}, // the nearer drawn first
        {{{{0, -1, 0}, -5, false}, {{0, 1, 0}, -1, false}}, 235}, // the nearer drawn last
    };
    constexpr std::uint32_t COLUMN = 6;
    const auto n = static_cast<std::uint32_t>(std::size(columns));
    // The model's x range [-1, 1] lands on clip x [-0.72, 0.72]; the target is sized to match it.
    const std::uint32_t W = static_cast<std::uint32_t>(n * COLUMN / 0.72F + 0.5F);
    constexpr std::uint32_t H = 8;

    Model model;
    for (std::uint32_t c = 0; c < n; ++c) {
        const float x0 = -1.0F + 2.0F * float(c) / float(n);
        for (const Quad& quad : columns[c].quads) {
            add_quad(model, x0, x0 + 2.0F / float(n), -1.0F, 1.0F, quad.z, quad.normal, quad.clockwise);
        }
    }
    const std::uint32_t stencil = GetParam();
    const Shaded shaded = shade(model, SET_UP_INSTANCE, W, H, stencil);

    const std::vector<std::uint8_t> pixels = testgpu::read_texture(shaded.resolve.get(), W, H, 4);
    for (std::uint32_t c = 0; c < n; ++c) {
        SCOPED_TRACE(testing::Message() << "column " << c);
        const float clip_x = 0.72F * (-1.0F + (2.0F * float(c) + 1.0F) / float(n));
        const auto x = static_cast<std::uint32_t>((clip_x + 1.0F) / 2.0F * float(W));
        const std::uint8_t* pixel = &pixels[(H / 2 * W + x) * 4];
        for (int channel = 0; channel < 3; ++channel) {
            EXPECT_NEAR(pixel[channel], columns[c].grey, 1) << "channel " << channel;
        }
        EXPECT_EQ(pixel[3], columns[c].grey == 0 ? 0 : 255);
    }
    // The stencil is only tested, never written.
    for (std::uint32_t sample : scene_test::read_stencil_samples(shaded.depth_stencil.get(), W, H)) {
        ASSERT_EQ(sample, stencil);
    }
}

// The pass runs with reference 0, so one value equals the reference and the other does not. The
// same colours are expected for both.
INSTANTIATE_TEST_SUITE_P(WhateverTheStencilHolds, ShadedObjectsTest, testing::Values(0U, 200U));

// Normals go through mv with w = 0: a translation in mv, with the placement unchanged, leaves the light as
// it was. Were it added to the normals, -3 in y would darken the lit half and +2 light the ambient one.
TEST_F(ObjectsTest, ShadedLightIgnoresTheTranslationInMv) {
    constexpr std::uint32_t W = 16;
    constexpr std::uint32_t H = 4;
    Model model;
    add_quad(model, -1.0F, 0.0F, -1.0F, 1.0F, -1.0F, {0, 1, 0}, false); // lit from above
    add_quad(model, 0.0F, 1.0F, -1.0F, 1.0F, -1.0F, {0, -1, 0}, false); // ambient only
    auto picture = [&](const ModelInstance& instance) {
        return testgpu::read_texture(shade(model, instance, W, H, 0).resolve.get(), W, H, 4);
    };

    const std::vector<std::uint8_t> plain = picture(SET_UP_INSTANCE);
    EXPECT_NEAR(plain[(H / 2 * W + W / 4) * 4], 235, 1); // 0.72 + 0.2
    EXPECT_NEAR(plain[(H / 2 * W + 3 * W / 4) * 4], 51, 1);
    for (const glm::vec3 translation : {glm::vec3{5, -3, 7}, glm::vec3{-4, 2, -6}}) {
        SCOPED_TRACE(testing::Message()
                     << "translation " << translation.x << ", " << translation.y << ", " << translation.z);
        ModelInstance moved = SET_UP_INSTANCE;
        moved.mv[3] = glm::vec4(translation, 1.0F);
        const std::vector<std::uint8_t> moved_picture = picture(moved);
        const auto first =
            std::size_t(std::ranges::mismatch(moved_picture, plain).in1 - moved_picture.begin());
        EXPECT_EQ(first, plain.size())
            << "first pixel unlike the untranslated picture: " << first / 4 % W << ", " << first / 4 / W;
    }
}

} // namespace
