// Format, present-mode and alpha-mode choices over the surface's capability lists.
#include "main/surface_choice.hpp"

#include <algorithm>

// The formats are listed one by one, so a new sRGB format must be added by hand; until then it
// falls to the default and counts as not sRGB.
bool is_srgb(WGPUTextureFormat format) {
    switch (format) {
    case WGPUTextureFormat_RGBA8UnormSrgb:
    case WGPUTextureFormat_BGRA8UnormSrgb:
    case WGPUTextureFormat_BC1RGBAUnormSrgb:
    case WGPUTextureFormat_BC2RGBAUnormSrgb:
    case WGPUTextureFormat_BC3RGBAUnormSrgb:
    case WGPUTextureFormat_BC7RGBAUnormSrgb:
    case WGPUTextureFormat_ETC2RGB8UnormSrgb:
    case WGPUTextureFormat_ETC2RGB8A1UnormSrgb:
    case WGPUTextureFormat_ETC2RGBA8UnormSrgb:
    case WGPUTextureFormat_ASTC4x4UnormSrgb:
    case WGPUTextureFormat_ASTC5x4UnormSrgb:
    case WGPUTextureFormat_ASTC5x5UnormSrgb:
    case WGPUTextureFormat_ASTC6x5UnormSrgb:
    case WGPUTextureFormat_ASTC6x6UnormSrgb:
    case WGPUTextureFormat_ASTC8x5UnormSrgb:
    case WGPUTextureFormat_ASTC8x6UnormSrgb:
    case WGPUTextureFormat_ASTC8x8UnormSrgb:
    case WGPUTextureFormat_ASTC10x5UnormSrgb:
    case WGPUTextureFormat_ASTC10x6UnormSrgb:
    case WGPUTextureFormat_ASTC10x8UnormSrgb:
    case WGPUTextureFormat_ASTC10x10UnormSrgb:
    case WGPUTextureFormat_ASTC12x10UnormSrgb:
    case WGPUTextureFormat_ASTC12x12UnormSrgb:
        return true;
    default:
        return false;
    }
}

// The surface's own order decides between several sRGB formats: {BGRA8Unorm, BGRA8UnormSrgb,
// RGBA8UnormSrgb} gives BGRA8UnormSrgb, and a list without any sRGB format gives its first entry.
// The empty check must come first, since front() on an empty span is undefined.
std::optional<WGPUTextureFormat> choose_format(std::span<const WGPUTextureFormat> formats) {
    if (formats.empty()) {
        return std::nullopt;
    }
    const auto srgb = std::ranges::find_if(formats, is_srgb);
    return srgb != formats.end() ? *srgb : formats.front();
}

// An empty list also ends in VSYNC_PRESENT_MODE, so unlike the other two choices this one needs no
// optional.
WGPUPresentMode choose_present_mode(std::span<const WGPUPresentMode> modes) {
    const bool mailbox = std::ranges::find(modes, WGPUPresentMode_Mailbox) != modes.end();
    return mailbox ? WGPUPresentMode_Mailbox : VSYNC_PRESENT_MODE;
}

// No mode is preferred over another: the surface's first entry wins.
std::optional<WGPUCompositeAlphaMode> choose_alpha_mode(std::span<const WGPUCompositeAlphaMode> modes) {
    if (modes.empty()) {
        return std::nullopt;
    }
    return modes.front();
}
