// The stencil view of the four-sample depth-stencil target binds as texture_multisampled_2d<u32> and reads
// back the stencil values, per sample, as the wedge colour program needs.
#include "surfaces_fixture.hpp"

namespace {

using namespace surfaces_test;

// A first pass clears the stencil of every sample to a known value, and a second pass binds that
// same texture and draws this shader over a small colour target. The shader adds up the four
// samples of a texel and writes the sum to red, which the test reads back from the CPU. Both
// passes go into one encoder, and the first must end before the second begins, because a texture
// cannot be a writable attachment and a bound resource in the same pass. The loop bound of 4 in
// the shader has to agree with Surfaces::SAMPLE_COUNT.
constexpr std::string_view STENCIL_READER = R"(
@group(0) @binding(0) var stencil: texture_multisampled_2d<u32>;

@vertex
fn vs(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
    let corner = vec2<f32>(f32(i & 1u), f32(i >> 1u));
    return vec4<f32>(corner * 2.0 - 1.0, 0.0, 1.0);
}

@fragment
fn fs(@builtin(position) p: vec4<f32>) -> @location(0) vec4<f32> {
    var total = 0u;
    for (var s = 0; s < 4; s++) {
        total += textureLoad(stencil, vec2<i32>(p.xy), s).r;
    }
    return vec4<f32>(f32(total) / 255.0, 0.0, 0.0, 1.0);
}
)";

class StencilView : public SurfacesTest {};

TEST_F(StencilView, BindsAsMultisampledUintAndReadsEverySample) {
    constexpr std::uint32_t SIZE = 4;
    // Nonzero, so a texture that was merely zero-initialised fails the test, and small enough that
    // four samples add up to 28, well within the 255 an 8-bit channel can hold.
    constexpr std::uint32_t STENCIL = 7;
    surfaces.resize(device(), SIZE, SIZE);
    ASSERT_TRUE(surfaces.targets);
    ASSERT_TRUE(surfaces.targets->stencil_bind_group);

    const gpu::ShaderModule module = gpu::create_shader_module(device(), "Stencil Reader", STENCIL_READER);
    // The pipeline layout is built from the layout the surfaces own, so the bind group they made
    // can be set on it without change. The handle sits in a local because the descriptor needs its
    // address.
    WGPUBindGroupLayout group0 = surfaces.stencil_layout.get();
    WGPUPipelineLayoutDescriptor layout_desc = {.bindGroupLayoutCount = 1, .bindGroupLayouts = &group0};
    const gpu::PipelineLayout layout{wgpuDeviceCreatePipelineLayout(device(), &layout_desc)};
    WGPUColorTargetState target = {.format = FORMAT, .writeMask = WGPUColorWriteMask_All};
    WGPUFragmentState fragment = {
        .module = module.get(), .entryPoint = gpu::sv("fs"), .targetCount = 1, .targets = &target};
    // The strip runs over four vertices made from the index alone, with no vertex buffer: 0 to 3
    // become (0,0), (1,0), (0,1) and (1,1), scaled to the corners of clip space. The sample count
    // is 1 because it describes the colour target; the multisampled texture is only an input.
    WGPURenderPipelineDescriptor pipeline_desc = {
        .layout = layout.get(),
        .vertex = {.module = module.get(), .entryPoint = gpu::sv("vs")},
        .primitive = {.topology = WGPUPrimitiveTopology_TriangleStrip},
        .multisample = {.count = 1, .mask = 0xFFFFFFFF},
        .fragment = &fragment,
    };
    const gpu::RenderPipeline pipeline{wgpuDeviceCreateRenderPipeline(device(), &pipeline_desc)};

    const gpu::Texture output = readable_target(SIZE, SIZE, FORMAT);
    const gpu::TextureView output_view = view_of(output.get());
    const gpu::CommandEncoder encoder = make_encoder();
    {
        // The load operations do all the work of this pass, and no draw is needed. The stencil
        // must be stored, or its contents would be discarded before the second pass loads them.
        WGPURenderPassDepthStencilAttachment depth_stencil = {.view =
                                                                  surfaces.targets->depth_stencil_view.get(),
                                                              .depthLoadOp = WGPULoadOp_Clear,
                                                              .depthStoreOp = WGPUStoreOp_Store,
                                                              .depthClearValue = 1.0f,
                                                              .stencilLoadOp = WGPULoadOp_Clear,
                                                              .stencilStoreOp = WGPUStoreOp_Store,
                                                              .stencilClearValue = STENCIL};
        WGPURenderPassDescriptor desc = {.depthStencilAttachment = &depth_stencil};
        const gpu::RenderPassEncoder pass{wgpuCommandEncoderBeginRenderPass(encoder.get(), &desc)};
        wgpuRenderPassEncoderEnd(pass.get());
    }
    {
        const WGPURenderPassColorAttachment colour =
            gpu::color_attachment(output_view.get(), WGPULoadOp_Clear);
        WGPURenderPassDescriptor desc = {.colorAttachmentCount = 1, .colorAttachments = &colour};
        const gpu::RenderPassEncoder pass{wgpuCommandEncoderBeginRenderPass(encoder.get(), &desc)};
        wgpuRenderPassEncoderSetPipeline(pass.get(), pipeline.get());
        // Accepted here because the pass that had this texture attached has already ended.
        wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, surfaces.targets->stencil_bind_group.get(), 0,
                                          nullptr);
        wgpuRenderPassEncoderDraw(pass.get(), 4, 1, 0, 0);
        wgpuRenderPassEncoderEnd(pass.get());
    }
    testgpu::submit_and_wait(encoder.get());

    const Bytes bytes = testgpu::read_texture(output.get(), SIZE, SIZE, 4);
    // Steps by one RGBA texel, so bytes[i] is the red channel; the other channels carry no result.
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        SCOPED_TRACE(i / 4);
        // The shader divides by 255 and the unorm target multiplies by it again, so the byte
        // equals the sum: 7 * 4 = 28. Had a single sample held the value and the rest zero, it
        // would be 7.
        EXPECT_EQ(bytes[i], STENCIL * Surfaces::SAMPLE_COUNT);
    }
}

} // namespace
