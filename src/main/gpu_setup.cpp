// The GPU set-up steps: instance, surface, the two requests and the surface configuration.
#include "main/gpu_setup.hpp"

// Brings up the GPU in steps that feed one another: an instance, a window surface made from it,
// then an adapter that can present to that surface, a device and its queue. The two requests
// answer through C callbacks, which deliver_to points at an answer object that the coroutine
// awaits. Failures come back as Result errors from the surface step and from both requests.
// Configuring is a separate step, so the stored configuration can be applied again when the
// surface is outdated.
gpu::Instance create_instance() {
    WGPUInstanceExtras extras = {
        .chain = {.sType = static_cast<WGPUSType>(WGPUSType_InstanceExtras)},
        .backends = WGPUInstanceBackend_Primary,
        .flags = WGPUInstanceFlag_ValidationIndirectCall,
    };
    WGPUInstanceDescriptor descriptor = {.nextInChain = &extras.chain};
    return gpu::Instance{wgpuCreateInstance(&descriptor)};
}

Result<gpu::Surface> create_surface(WGPUInstance instance, const shell::Window& window) {
    auto handles = window.native_handles();
    if (!handles) {
        return std::unexpected(handles.error());
    }
    // Both source structs are declared outside the branches because descriptor.nextInChain points
    // into one of them until the surface has been created.
    WGPUSurfaceSourceXlibWindow xlib = {.chain = {.sType = WGPUSType_SurfaceSourceXlibWindow}};
    WGPUSurfaceSourceWaylandSurface wayland = {.chain = {.sType = WGPUSType_SurfaceSourceWaylandSurface}};
    WGPUSurfaceDescriptor descriptor = {};
    if (const auto* x = std::get_if<shell::XlibHandles>(&*handles)) {
        xlib.display = x->display;
        xlib.window = x->window;
        descriptor.nextInChain = &xlib.chain;
    } else {
        const auto& w = std::get<shell::WaylandHandles>(*handles);
        wayland.display = w.display;
        wayland.surface = w.surface;
        descriptor.nextInChain = &wayland.chain;
    }
    WGPUSurface surface = wgpuInstanceCreateSurface(instance, &descriptor);
    if (surface == nullptr) {
        return std::unexpected(Error{"Could not create a GPU surface for the window", {}});
    }
    return gpu::Surface{surface};
}

WGPURequestAdapterOptions adapter_options_for(WGPUSurface surface) {
    return {
        .powerPreference = WGPUPowerPreference_HighPerformance,
        .forceFallbackAdapter = false,
        .compatibleSurface = surface,
    };
}

WGPUDeviceDescriptor main_device_descriptor() {
    return {.label = gpu::sv("Main device")};
}

// The address of answer travels through the C API as userdata1, so the answer must neither move
// nor die before the callback runs. The lambda captures nothing, which lets it convert to a plain
// function pointer.
WGPURequestAdapterCallbackInfo deliver_to(AdapterAnswer& answer) {
    // In this mode the callback may run at any moment, even inside the request call, so set can
    // come before the co_await.
    return {.mode = WGPUCallbackMode_AllowSpontaneous,
            .callback =
                [](WGPURequestAdapterStatus status, WGPUAdapter adapter, WGPUStringView message, void* slot,
                   void*) {
                    auto& answer = *static_cast<AdapterAnswer*>(slot);
                    if (status == WGPURequestAdapterStatus_Success) {
                        answer.set(gpu::Adapter{adapter});
                    } else {
                        // The message view is valid only during the callback, so its text is
                        // copied into the Error.
                        answer.set(std::unexpected(Error{std::string(gpu::to_string_view(message)), {}}));
                    }
                },
            .userdata1 = &answer};
}

WGPURequestDeviceCallbackInfo deliver_to(DeviceAnswer& answer) {
    return {
        .mode = WGPUCallbackMode_AllowSpontaneous,
        .callback =
            [](WGPURequestDeviceStatus status, WGPUDevice device, WGPUStringView message, void* slot, void*) {
                auto& answer = *static_cast<DeviceAnswer*>(slot);
                if (status == WGPURequestDeviceStatus_Success) {
                    answer.set(gpu::Device{device});
                } else {
                    answer.set(std::unexpected(Error{std::string(gpu::to_string_view(message)), {}}));
                }
            },
        .userdata1 = &answer};
}

// Leaves nextInChain null: configure_surface links the latency extension itself on each call.
SurfaceConfig surface_config_for(WGPUDevice device, WGPUTextureFormat format, std::uint32_t width,
                                 std::uint32_t height, WGPUPresentMode present_mode,
                                 WGPUCompositeAlphaMode alpha_mode) {
    return SurfaceConfig{
        .config =
            {
                .device = device,
                .format = format,
                .usage = WGPUTextureUsage_RenderAttachment,
                .width = width,
                .height = height,
                .viewFormatCount = 0,
                .viewFormats = nullptr,
                .alphaMode = alpha_mode,
                .presentMode = present_mode,
            },
        .desired_maximum_frame_latency = 2,
    };
}

void configure_surface(WGPUSurface surface, const SurfaceConfig& surface_config) {
    WGPUSurfaceConfigurationExtras extras = {
        .chain = {.sType = static_cast<WGPUSType>(WGPUSType_SurfaceConfigurationExtras)},
        .desiredMaximumFrameLatency = surface_config.desired_maximum_frame_latency,
    };
    // Works on a copy because extras lives only for this call; linking it into the caller's stored
    // configuration would leave a dangling pointer there.
    WGPUSurfaceConfiguration config = surface_config.config;
    config.nextInChain = &extras.chain;
    wgpuSurfaceConfigure(surface, &config);
}

exec::Task<Result<AdapterAndDevice>> request_adapter_and_device(WGPUInstance instance,
                                                                WGPUSurface compatible_surface) {
    const WGPURequestAdapterOptions adapter_options = adapter_options_for(compatible_surface);
    // As a local of the coroutine, the answer lives in its frame and keeps its address while the
    // coroutine is suspended, as deliver_to needs.
    AdapterAnswer adapter_answer;
    wgpuInstanceRequestAdapter(instance, &adapter_options, deliver_to(adapter_answer));
    Result<gpu::Adapter> adapter = co_await adapter_answer;
    if (!adapter) {
        co_return std::unexpected(adapter.error());
    }

    const WGPUDeviceDescriptor device_descriptor = main_device_descriptor();
    DeviceAnswer device_answer;
    // The device is requested from the adapter, so this request can start only once the first has
    // succeeded.
    wgpuAdapterRequestDevice(adapter->get(), &device_descriptor, deliver_to(device_answer));
    Result<gpu::Device> device = co_await device_answer;
    if (!device) {
        co_return std::unexpected(device.error());
    }
    // The queue is fetched while device still holds the handle; the return below moves it out.
    gpu::Queue queue{wgpuDeviceGetQueue(device->get())};
    co_return AdapterAndDevice{
        .adapter = std::move(*adapter), .device = std::move(*device), .queue = std::move(queue)};
}
