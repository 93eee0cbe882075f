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

void configure_surface(WGPUSurface surface, const SurfaceConfig& surface_config);
