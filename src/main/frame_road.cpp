// The frame road: every redraw becomes one recorded, submitted and presented frame.
#include <cstdio>

#include "main/app.hpp"
#include "main/frame_logic.hpp"

namespace {

// The acquired window image, released after present (or at once when the frame is skipped).
using AcquiredTexture = gpu::Texture;

} // namespace

void redraw(State& state, shell::ActiveEventLoop& loop) {
    state.window->request_redraw();

    const float time = frame_time(state.audio.music.position());
    camera_at(state.camera, time);

    // Before the first non-zero resize the surface is unconfigured and has no image to give.
    if (!state.renderer.surfaces.targets) {
        return;
    }

    WGPUSurface surface = state.surface.surface.get();
    WGPUSurfaceTexture acquired = {};
    wgpuSurfaceGetCurrentTexture(surface, &acquired);
    AcquiredTexture image{acquired.texture};
    switch (frame_action(acquired.status)) {
    case FrameAction::Draw:
        break;
    case FrameAction::Skip:
        return;
    case FrameAction::Reconfigure:
        configure_surface(surface, state.surface_config);
        return;
    case FrameAction::Lost:
        std::puts("Lost the dang surface! What are we doing???");
        // Standard output may be a pipe: the line must be out before the teardown, whatever it does.
        std::fflush(stdout);
        loop.exit();
        return;
    }

    gpu::TextureView view{wgpuTextureCreateView(image.get(), nullptr)};
    const WGPUSurfaceConfiguration& config = state.surface_config.config;
    const Uniforms uniforms = make_uniforms(time, config.width, config.height);

    WGPUCommandEncoderDescriptor encoder_descriptor = {.label = gpu::sv("Render encoder")};
    gpu::CommandEncoder encoder{wgpuDeviceCreateCommandEncoder(state.device.get(), &encoder_descriptor)};

    const FrameMatrices matrices = frame_matrices(state.camera, uniforms.aspect_ratio);
    const std::vector<ModelInstance> records = instance_records(state.instance_transforms, matrices);

    state.renderer.update(state.queue.get(), uniforms, records);
    state.renderer.render(encoder.get(), view.get());

    WGPUCommandBufferDescriptor commands_descriptor = {};
    gpu::CommandBuffer commands{wgpuCommandEncoderFinish(encoder.get(), &commands_descriptor)};
    WGPUCommandBuffer submitted = commands.get();
    wgpuQueueSubmit(state.queue.get(), 1, &submitted);
    wgpuSurfacePresent(surface);
}
