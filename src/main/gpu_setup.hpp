// The GPU set-up steps shared by the show and the programs that measure it on the same stack.
#pragma once

#include <cstdint>

#include "platform/block_on.hpp"
#include "platform/error.hpp"
#include "platform/gpu.hpp"
#include "platform/window.hpp"

// Vulkan alone on Linux; the only flag asks for validation of indirect draw and dispatch arguments.
gpu::Instance create_instance();

Result<gpu::Surface> create_surface(WGPUInstance instance, const shell::Window& window);

// A high-performance adapter that can present to the surface; no fallback adapter.
WGPURequestAdapterOptions adapter_options_for(WGPUSurface surface);

// "Main device" with the default limits and features. No uncaptured-error handler: the GPU layer's
// default stops the program with the error's text.
WGPUDeviceDescriptor main_device_descriptor();

// The device and its queue, with the adapter they came from (kept until the set-up has asked it about
// the surface).
struct AdapterAndDevice {
    gpu::Adapter adapter;
    gpu::Device device;
    gpu::Queue queue;
};

// Requests the adapter, then the device: suspends while either is pending. The options and the
// descriptor live in the operation itself, so they outlast the requests.
exec::Task<Result<AdapterAndDevice>> request_adapter_and_device(WGPUInstance instance,
                                                                WGPUSurface compatible_surface);

// The surface's capability lists, freed with the record.
struct SurfaceCapabilities {
    WGPUSurfaceCapabilities lists = {};
    SurfaceCapabilities() = default;
    SurfaceCapabilities(const SurfaceCapabilities&) = delete;
    SurfaceCapabilities& operator=(const SurfaceCapabilities&) = delete;
    ~SurfaceCapabilities() { wgpuSurfaceCapabilitiesFreeMembers(lists); }
};

// The answers of the adapter and device requests land in slots that live in the awaiting frame.
using AdapterAnswer = exec::Oneshot<Result<gpu::Adapter>>;
using DeviceAnswer = exec::Oneshot<Result<gpu::Device>>;
WGPURequestAdapterCallbackInfo deliver_to(AdapterAnswer& answer);
WGPURequestDeviceCallbackInfo deliver_to(DeviceAnswer& answer);

// The surface configuration the state keeps and applies: the GPU layer's record plus the frame latency,
// which wgpu-native takes in a chained extension that is linked in only while configuring.
struct SurfaceConfig {
    WGPUSurfaceConfiguration config;
    std::uint32_t desired_maximum_frame_latency = 2;
};

// Render-attachment images of the chosen format, size, present and alpha modes; automatic colour space,
// frame latency 2, no view formats.
SurfaceConfig surface_config_for(WGPUDevice device, WGPUTextureFormat format, std::uint32_t width,
                                 std::uint32_t height, WGPUPresentMode present_mode,
                                 WGPUCompositeAlphaMode alpha_mode);

void configure_surface(WGPUSurface surface, const SurfaceConfig& surface_config);
