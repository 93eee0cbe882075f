// The surface configuration choices made from the surface's capability lists.
#pragma once

#include <optional>
#include <span>

#include <webgpu.h>

// WebGPU's vertical-sync mode: wgpu-native 29 has no separate automatic-vsync value, and FIFO is the
// mode every surface supports.
inline constexpr WGPUPresentMode VSYNC_PRESENT_MODE = WGPUPresentMode_Fifo;

// True for every format whose WebGPU name ends in -srgb, the compressed ones included.
bool is_srgb(WGPUTextureFormat format);

// The first sRGB format, else the first format; nothing when the list is empty.
std::optional<WGPUTextureFormat> choose_format(std::span<const WGPUTextureFormat> formats);

// Mailbox when offered anywhere, otherwise the vertical-sync mode; nothing else is looked at.
WGPUPresentMode choose_present_mode(std::span<const WGPUPresentMode> modes);

// The first alpha mode; nothing when the list is empty.
std::optional<WGPUCompositeAlphaMode> choose_alpha_mode(std::span<const WGPUCompositeAlphaMode> modes);
