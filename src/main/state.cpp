// The asynchronous set-up of the per-window state.
#include "main/state.hpp"

#include <cstdlib>
#include <iostream>
#include <optional>

#include "main/gpu_setup.hpp"
#include "main/surface_choice.hpp"

namespace {

// Builds a State in one coroutine: the instance and surface, then the awaited adapter and device,
// then the choices from the surface's capability lists, the renderer and the audio. Surface and
// device errors go back to the caller as an unexpected value. The other failures print to stderr
// and exit the process, which does not run the destructors of the coroutine's locals.
[[noreturn]] void stop(const char* message) {
    std::cerr << message << '\n';
    std::exit(EXIT_FAILURE);
}

} // namespace

exec::Task<Result<State>> State::create(std::shared_ptr<shell::Window> window) {
    gpu::Instance instance = create_instance();
    if (!instance) {
        stop("Could not create the GPU instance");
    }

    auto surface = create_surface(instance.get(), *window);
    if (!surface) {
        co_return std::unexpected(surface.error());
    }

    // May suspend here; the window handle is a by-value parameter, so the coroutine frame keeps
    // the window alive meanwhile.
    auto gpu = co_await request_adapter_and_device(instance.get(), surface->get());
    if (!gpu) {
        co_return std::unexpected(gpu.error());
    }

    std::optional<SurfaceCapabilities> capabilities{std::in_place};
    // The spans passed to the choosers below point into these lists, so the lists are freed only
    // after the last choice.
    wgpuSurfaceGetCapabilities(surface->get(), gpu->adapter.get(), &capabilities->lists);
    const auto format = choose_format({capabilities->lists.formats, capabilities->lists.formatCount});
    if (!format) {
        stop("The window's surface offers no texture format");
    }
    const shell::Resized size = window->inner_size();
    const WGPUPresentMode present_mode =
        choose_present_mode({capabilities->lists.presentModes, capabilities->lists.presentModeCount});
    const auto alpha_mode =
        choose_alpha_mode({capabilities->lists.alphaModes, capabilities->lists.alphaModeCount});
    if (!alpha_mode) {
        stop("The window's surface offers no alpha mode");
    }

    Renderer renderer = Renderer::create(gpu->device.get(), *format);

    std::vector<Transform> instance_transforms = {SETUP_INSTANCE};

    auto audio = start_audio();
    if (!audio) {
        std::cerr << "Failed to start audio!\n" << audio.error() << '\n';
        std::exit(EXIT_FAILURE);
    }

    // Only the device, the queue and the surface are needed from here on.
    capabilities.reset();
    gpu->adapter.reset();
    instance.reset();

    // Initializers run in the order written: the window is copied into WindowSurface before the
    // last line moves it, and the device pointer is read before the device is moved.
    co_return State{
        .camera = CameraPose{},
        .audio = std::move(*audio),
        .instance_transforms = std::move(instance_transforms),
        .renderer = std::move(renderer),
        .surface = WindowSurface{.window = window, .surface = std::move(*surface)},
        .surface_config = surface_config_for(gpu->device.get(), *format, size.width, size.height,
                                             present_mode, *alpha_mode),
        .queue = std::move(gpu->queue),
        .device = std::move(gpu->device),
        .window = std::move(window),
    };
}
