// The GPU layer as the tests use it: a headless device on lavapipe that reports errors to the fixture.
#include "gpu_fixture.hpp"

namespace {

class GpuLayer : public testgpu::GpuTest {};

TEST_F(GpuLayer, ClearedTextureReadsBack) {
    gpu::Texture texture = testgpu::make_texture(3, 2, WGPUTextureFormat_RGBA8Unorm,
                                                 WGPUTextureUsage_RenderAttachment);
    gpu::TextureView view{wgpuTextureCreateView(texture.get(), nullptr)};
    WGPUCommandEncoderDescriptor enc_desc = {};
    gpu::CommandEncoder encoder{wgpuDeviceCreateCommandEncoder(device(), &enc_desc)};
    auto attachment = gpu::color_attachment(view.get(), WGPULoadOp_Clear, {1.0, 0.0, 0.5, 1.0});
    WGPURenderPassDescriptor pass_desc = {.colorAttachmentCount = 1, .colorAttachments = &attachment};
    gpu::RenderPassEncoder pass{wgpuCommandEncoderBeginRenderPass(encoder.get(), &pass_desc)};
    wgpuRenderPassEncoderEnd(pass.get());
    pass.reset();
    testgpu::submit_and_wait(encoder.get());
    auto bytes = testgpu::read_texture(texture.get(), 3, 2, 4);
    ASSERT_EQ(bytes.size(), 24u);
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        EXPECT_EQ(bytes[i], 255);
        EXPECT_EQ(bytes[i + 1], 0);
        EXPECT_EQ(bytes[i + 2], 128);
        EXPECT_EQ(bytes[i + 3], 255);
    }
}

TEST_F(GpuLayer, ValidationErrorReachesTheFixture) {
    WGPUBufferDescriptor desc = {.label = gpu::sv("Bad"), .usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_Vertex,
                                 .size = 4};
    gpu::Buffer buffer{wgpuDeviceCreateBuffer(device(), &desc)};
    testgpu::wait_idle();
    EXPECT_FALSE(testgpu::context().errors.empty());
    testgpu::context().errors.clear();
}

} // namespace
