// The floor under the show's frame rate: the show's window shell, GPU set-up and surface choices, and a
// frame that only clears the window image, submits and presents.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>

#include "main/frame_logic.hpp"
#include "main/gpu_setup.hpp"
#include "main/state.hpp"
#include "main/surface_choice.hpp"
#include "platform/block_on.hpp"
#include "platform/window.hpp"

namespace {

// Runs a window whose frames do nothing but clear, as a baseline for frame rate. The event loop
// calls FloorApp: resumed builds the FloorState, a non-zero resize configures the surface, and
// each redraw event acquires, clears, submits and presents one image. Redraws keep themselves
// going, because each one asks for the next. Set-up errors travel back as results and end the
// process through fatal, while a lost surface or a close request leaves the loop normally.
[[noreturn]] void fatal(const Error& error) {
    std::cerr << error << '\n';
    std::exit(EXIT_FAILURE);
}

// Released window, device, queue, configuration, surface, as the show's state: declared in reverse.
struct FloorState {
    // Stays false until the first non-zero resize has configured the surface; until then redraw
    // acquires no image.
    bool configured = false;
    WindowSurface surface;
    SurfaceConfig surface_config;
    gpu::Queue queue;
    gpu::Device device;
    std::shared_ptr<shell::Window> window;
};

Result<FloorState> create_floor_state(std::shared_ptr<shell::Window> window) {
    gpu::Instance instance = create_instance();
    auto surface = create_surface(instance.get(), *window);
    if (!surface) {
        return std::unexpected(surface.error());
    }
    Result<AdapterAndDevice> gpu = exec::block_on(request_adapter_and_device(instance.get(), surface->get()));
    if (!gpu) {
        return std::unexpected(gpu.error());
    }

    // The choices below read spans that point into these lists, so this object has to outlive
    // them.
    SurfaceCapabilities capabilities;
    wgpuSurfaceGetCapabilities(surface->get(), gpu->adapter.get(), &capabilities.lists);
    const auto format = choose_format({capabilities.lists.formats, capabilities.lists.formatCount});
    const auto alpha_mode =
        choose_alpha_mode({capabilities.lists.alphaModes, capabilities.lists.alphaModeCount});
    if (!format || !alpha_mode) {
        return std::unexpected(Error{"The window's surface offers no format or no alpha mode", {}});
    }
    const WGPUPresentMode present_mode =
        choose_present_mode({capabilities.lists.presentModes, capabilities.lists.presentModeCount});
    const shell::Resized size = window->inner_size();

    // Braced initialisers run in the order written, and two steps rely on it: the window is copied
    // into the surface member before the last line moves it, and the configuration reads the
    // device handle before the device is moved out.
    return FloorState{
        .configured = false,
        .surface = WindowSurface{.window = window, .surface = std::move(*surface)},
        .surface_config = surface_config_for(gpu->device.get(), *format, size.width, size.height,
                                             present_mode, *alpha_mode),
        .queue = std::move(gpu->queue),
        .device = std::move(gpu->device),
        .window = std::move(window),
    };
}

// The pass holds no draw calls; the clear load operation alone fills the image.
void clear_pass(WGPUCommandEncoder encoder, WGPUTextureView view) {
    const WGPURenderPassColorAttachment colour =
        gpu::color_attachment(view, WGPULoadOp_Clear, WGPUColor{0.002, 0.002, 0.004, 1.0});
    const WGPURenderPassDescriptor descriptor = {
        .label = gpu::sv("Render pass"),
        .colorAttachmentCount = 1,
        .colorAttachments = &colour,
    };
    gpu::RenderPassEncoder pass{wgpuCommandEncoderBeginRenderPass(encoder, &descriptor)};
    wgpuRenderPassEncoderEnd(pass.get());
}

// The show's frame road with the scene left out: same acquisition outcomes, one pass, submit, present.
void redraw(FloorState& state, shell::ActiveEventLoop& loop) {
    // Asked for before anything can return early, so a skipped frame or a reconfiguration does not
    // stop the chain of redraws.
    state.window->request_redraw();
    if (!state.configured) {
        return;
    }
    WGPUSurface surface = state.surface.surface.get();
    WGPUSurfaceTexture acquired = {};
    wgpuSurfaceGetCurrentTexture(surface, &acquired);
    // Takes ownership before the switch, so the branches that return early release the acquired
    // image too.
    gpu::Texture image{acquired.texture};
    switch (frame_action(acquired.status)) {
    case FrameAction::Draw:
        break;
    case FrameAction::Skip:
        return;
    case FrameAction::Reconfigure:
        // Applies the stored configuration again and gives up this frame; the redraw requested
        // above tries anew.
        configure_surface(surface, state.surface_config);
        return;
    case FrameAction::Lost:
        std::puts("The surface is lost");
        loop.exit();
        return;
    }

    // A null descriptor asks for the default view of the whole texture.
    gpu::TextureView view{wgpuTextureCreateView(image.get(), nullptr)};
    WGPUCommandEncoderDescriptor encoder_descriptor = {.label = gpu::sv("Render encoder")};
    gpu::CommandEncoder encoder{wgpuDeviceCreateCommandEncoder(state.device.get(), &encoder_descriptor)};
    clear_pass(encoder.get(), view.get());
    WGPUCommandBufferDescriptor commands_descriptor = {};
    gpu::CommandBuffer commands{wgpuCommandEncoderFinish(encoder.get(), &commands_descriptor)};
    WGPUCommandBuffer submitted = commands.get();
    wgpuQueueSubmit(state.queue.get(), 1, &submitted);
    // Presenting comes after the submit, so that the clear is already queued for the image being
    // shown.
    wgpuSurfacePresent(surface);
}

class FloorApp final : public shell::ApplicationHandler {
  public:
    void resumed(shell::ActiveEventLoop& loop) override {
        auto window = loop.create_window();
        if (!window) {
            fatal(window.error());
        }
        // The new state is built completely before the old one is dropped, and a failure here ends
        // the process.
        Result<FloorState> next = create_floor_state(std::move(*window));
        if (!next) {
            fatal(next.error());
        }
        state.reset();
        state.emplace(std::move(*next));
    }

    void window_event(shell::ActiveEventLoop& loop, shell::WindowId,
                      const shell::WindowEvent& event) override {
        // Events can only be handled once resumed has stored a state, so earlier ones are ignored.
        if (!state) {
            return;
        }
        if (const auto* size = std::get_if<shell::Resized>(&event)) {
            resize(*size);
        } else if (std::holds_alternative<shell::CloseRequested>(event)) {
            loop.exit();
        } else if (const auto* key = std::get_if<shell::KeyboardInput>(&event)) {
            if (key->physical_key == SDL_SCANCODE_ESCAPE && key->pressed) {
                loop.exit();
            }
        } else if (std::holds_alternative<shell::RedrawRequested>(event)) {
            redraw(*state, loop);
        }
    }

  private:
    void resize(shell::Resized size) {
        // A surface cannot be configured with a zero dimension. A resize to 0 x 0 therefore keeps
        // the previous configuration, and configured does not change.
        if (size.width == 0 || size.height == 0) {
            return;
        }
        // The size is stored as well as applied, because redraw reuses this configuration when the
        // surface needs configuring again.
        state->surface_config.config.width = size.width;
        state->surface_config.config.height = size.height;
        configure_surface(state->surface.surface.get(), state->surface_config);
        state->configured = true;
    }

    std::optional<FloorState> state;
};

} // namespace

int main() {
    // Held in an optional so that main can destroy the loop at a chosen point, before its own
    // scope ends.
    std::optional<shell::EventLoop> loop;
    if (auto created = shell::EventLoop::create()) {
        loop.emplace(std::move(*created));
    } else {
        fatal(created.error());
    }
    FloorApp app;
    Result<void> result = loop->run(app);
    // fatal calls std::exit, which does not destroy main's locals, so the loop is torn down by
    // hand before an error is reported.
    loop.reset();
    if (!result) {
        fatal(result.error());
    }
    return EXIT_SUCCESS;
}
