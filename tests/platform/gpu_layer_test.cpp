// The GPU layer as the tests use it: a headless device on lavapipe that reports errors to the fixture.
#include "gpu_fixture.hpp"
#include <cstdlib>

namespace {

// Checks the GPU layer through real device calls. The fixture tests share one device: one clears a
// small texture and compares the bytes read back, the other provokes a validation error and looks
// for it in the shared context's error list. The last test builds its own instance, adapter and
// device instead, because it needs a device without the fixture's error reporting, and expects the
// process to die.
class GpuLayer : public testgpu::GpuTest {};

TEST_F(GpuLayer, ClearedTextureReadsBack) {
    gpu::Texture texture =
        testgpu::make_texture(3, 2, WGPUTextureFormat_RGBA8Unorm, WGPUTextureUsage_RenderAttachment);
    gpu::TextureView view{wgpuTextureCreateView(texture.get(), nullptr)};
    WGPUCommandEncoderDescriptor enc_desc = {};
    gpu::CommandEncoder encoder{wgpuDeviceCreateCommandEncoder(device(), &enc_desc)};
    auto attachment = gpu::color_attachment(view.get(), WGPULoadOp_Clear, {1.0, 0.0, 0.5, 1.0});
    WGPURenderPassDescriptor pass_desc = {.colorAttachmentCount = 1, .colorAttachments = &attachment};
    gpu::RenderPassEncoder pass{wgpuCommandEncoderBeginRenderPass(encoder.get(), &pass_desc)};
    // The pass has to end before the encoder can be finished for submission.
    wgpuRenderPassEncoderEnd(pass.get());
    pass.reset();
    testgpu::submit_and_wait(encoder.get());
    auto bytes = testgpu::read_texture(texture.get(), 3, 2, 4);
    ASSERT_EQ(bytes.size(), 24u);
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        EXPECT_EQ(bytes[i], 255);
        EXPECT_EQ(bytes[i + 1], 0);
        // 0.5 x 255 = 127.5, which is stored as 128.
        EXPECT_EQ(bytes[i + 2], 128);
        EXPECT_EQ(bytes[i + 3], 255);
    }
}

TEST_F(GpuLayer, ValidationErrorReachesTheFixture) {
    // WebGPU lets MapRead combine only with CopyDst, so adding Vertex makes the descriptor
    // invalid.
    WGPUBufferDescriptor desc = {
        .label = gpu::sv("Bad"), .usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_Vertex, .size = 4};
    gpu::Buffer buffer{wgpuDeviceCreateBuffer(device(), &desc)};
    testgpu::wait_idle();
    EXPECT_FALSE(testgpu::context().errors.empty());
    // The error was expected; left in the shared list, it would outlast this test.
    testgpu::context().errors.clear();
}

} // namespace

namespace {

// With no uncaptured-error callback of its own, a device stops the program with the error's text:
// the show relies on this default instead of handling GPU errors itself.
void provoke_error_on_default_device() {
    WGPUInstanceDescriptor instance_desc = {};
    gpu::Instance instance{wgpuCreateInstance(&instance_desc)};
    WGPUAdapter adapter = nullptr;
    WGPURequestAdapterOptions options = {};
    // The handle comes back through userdata1 and is used right after the call, so the callback
    // must have run by then.
    wgpuInstanceRequestAdapter(instance.get(), &options,
                               {.mode = WGPUCallbackMode_AllowSpontaneous,
                                .callback = [](WGPURequestAdapterStatus, WGPUAdapter a, WGPUStringView,
                                               void* out, void*) { *static_cast<WGPUAdapter*>(out) = a; },
                                .userdata1 = &adapter});
    gpu::Adapter adapter_handle{adapter};
    WGPUDevice device = nullptr;
    // No error callback is set here, which leaves the default behaviour in force.
    WGPUDeviceDescriptor device_desc = {.label = gpu::sv("Main device")};
    wgpuAdapterRequestDevice(adapter, &device_desc,
                             {.mode = WGPUCallbackMode_AllowSpontaneous,
                              .callback = [](WGPURequestDeviceStatus, WGPUDevice d, WGPUStringView, void* out,
                                             void*) { *static_cast<WGPUDevice*>(out) = d; },
                              .userdata1 = &device});
    gpu::Device device_handle{device};
    WGPUBufferDescriptor desc = {.label = gpu::sv("Mapped vertex buffer"),
                                 .usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_Vertex,
                                 .size = 4};
    gpu::Buffer buffer{wgpuDeviceCreateBuffer(device, &desc)};
    wgpuDevicePoll(device, true, nullptr);
    // EXPECT_DEATH does not count exit status 0 as a death, so getting here fails the test.
    std::_Exit(0); // reached only if the error did not stop the program
}

TEST(GpuLayerDefaults, UncapturedErrorStopsTheProgramWithItsText) {
    // The threadsafe style runs the child from a fresh start of the test binary, so it does not
    // inherit a process forked amid running threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(provoke_error_on_default_device(), "Mapped vertex buffer");
}

} // namespace
