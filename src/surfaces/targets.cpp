// The size-dependent targets: built whole for one window size and swapped in place of the old set.
#include "surfaces/surfaces.hpp"

namespace {

// The view descriptor's non-zero "take it from the texture" defaults, set once.
WGPUTextureViewDescriptor view_of_levels(std::uint32_t base_mip_level, std::uint32_t mip_level_count) {
    // An undefined format or dimension and a usage of None are inherited from the texture, so a
    // one-layer 2D texture yields a 2D view. A level count of 0 would not mean "all": that takes
    // WGPU_MIP_LEVEL_COUNT_UNDEFINED.
    return WGPUTextureViewDescriptor{
        .label = WGPU_STRING_VIEW_INIT,
        .format = WGPUTextureFormat_Undefined,
        .dimension = WGPUTextureViewDimension_Undefined,
        .baseMipLevel = base_mip_level,
        .mipLevelCount = mip_level_count,
        .baseArrayLayer = 0,
        .arrayLayerCount = WGPU_ARRAY_LAYER_COUNT_UNDEFINED,
        .aspect = WGPUTextureAspect_All,
        .usage = WGPUTextureUsage_None,
    };
}

// A render attachment must cover exactly one mip level. Narrow views also let a pass read one
// level of the blurred texture while it draws to another, since the two do not overlap.
gpu::TextureView level_view(WGPUTexture texture, std::uint32_t level) {
    const WGPUTextureViewDescriptor descriptor = view_of_levels(level, 1);
    return gpu::TextureView{wgpuTextureCreateView(texture, &descriptor)};
}

// Only the stencil aspect is bound (as unsigned integers), so the view asks for nothing else.
gpu::TextureView stencil_view(WGPUTexture depth_texture) {
    // The depth texture is created with a level cap of 1, so "all levels" is one level here.
    WGPUTextureViewDescriptor descriptor = view_of_levels(0, WGPU_MIP_LEVEL_COUNT_UNDEFINED);
    descriptor.label = gpu::sv("Stencil texture view");
    // A combined depth-stencil texture can only be bound one aspect at a time, and the stencil
    // aspect gives the Uint samples that stencil_layout expects.
    descriptor.aspect = WGPUTextureAspect_StencilOnly;
    // A view's usage must be a subset of its texture's, so this works only because resize creates
    // the depth texture with texture_binding set.
    descriptor.usage = WGPUTextureUsage_TextureBinding;
    return gpu::TextureView{wgpuTextureCreateView(depth_texture, &descriptor)};
}

} // namespace

// WebGPU allows multisampled textures a single level only, so a sample_count above 1 must come
// with a mip_cap of 1.
TargetTexture create_target(WGPUDevice device, std::uint32_t width, std::uint32_t height,
                            std::uint32_t sample_count, WGPUTextureFormat format, bool texture_binding,
                            std::uint32_t mip_cap, std::string_view label) {
    // With a cap of 4, an 800 x 600 texture would have 10 levels in full and gets 4, while a 4 x 2
    // texture has just 3 and gets them all.
    const WGPUTextureDescriptor descriptor = {
        .label = gpu::sv(label),
        .usage = WGPUTextureUsage_RenderAttachment |
                 (texture_binding ? WGPUTextureUsage_TextureBinding : WGPUTextureUsage_None),
        .dimension = WGPUTextureDimension_2D,
        .size = {.width = width, .height = height, .depthOrArrayLayers = 1},
        .format = format,
        .mipLevelCount = mip_level_count(width, height, mip_cap),
        .sampleCount = sample_count,
        .viewFormatCount = 0,
        .viewFormats = nullptr,
    };
    TargetTexture target;
    target.texture = gpu::Texture{wgpuDeviceCreateTexture(device, &descriptor)};
    // The view covers level 0 even when there are more levels, so it can be drawn to directly. It
    // also keeps the texture alive, so the caller may drop the texture handle.
    target.view = level_view(target.texture.get(), 0);
    return target;
}

gpu::BindGroup texture_bind_group(WGPUDevice device, std::string_view label, WGPUBindGroupLayout layout,
                                  WGPUTextureView view, WGPUSampler sampler) {
    // The entries must match the layout slot for slot, including the sampler's kind: a linear
    // sampler with a NonFiltering layout fails validation.
    const WGPUBindGroupEntry entries[] = {
        {.binding = 0, .textureView = view},
        {.binding = 1, .sampler = sampler},
    };
    const WGPUBindGroupDescriptor descriptor = {
        .label = gpu::sv(label), .layout = layout, .entryCount = 2, .entries = entries};
    return gpu::BindGroup{wgpuDeviceCreateBindGroup(device, &descriptor)};
}

gpu::TextureView Targets::mip_view(WGPUTexture blurred_texture, std::uint32_t level) {
    return level_view(blurred_texture, level);
}

gpu::BindGroup Targets::blur_bind_group(WGPUDevice device, const Surfaces& surfaces, WGPUTextureView view) {
    return texture_bind_group(device, "Blur Bind Group", surfaces.blur_layout.get(), view,
                              surfaces.linear_sampler.get());
}

// Needs a Surfaces filled by create, and a width and height of at least 1. The old targets stay in
// place while the new ones are built, so both sets take up GPU memory for a short time.
void Surfaces::resize(WGPUDevice device, std::uint32_t width, std::uint32_t height) {
    if (targets && targets->width == width && targets->height == height) {
        return;
    }
    const WGPUTextureFormat format = surface_format;
    Targets fresh;

    // Only the depth and blurred textures are kept past their first view; the others go at once.
    TargetTexture depth = create_target(device, width, height, sample_count,
                                        Surfaces::DEPTH_STENCIL_FORMAT, true, 1, "Node Depth Texture");
    // Only the view is moved out; the texture handle stays in `depth` because the stencil view is
    // made from it further down.
    fresh.depth_stencil_view = std::move(depth.view);
    // The temporary gives up its view and releases its texture handle at the end of this
    // statement. Without texture binding, this target can be drawn to but not sampled.
    fresh.msaa_view =
        create_target(device, width, height, sample_count, format, false, 1, "Node MSAA Texture").view;
    fresh.resolve_view =
        create_target(device, width, height, 1, format, true, 1, "Node Resolve Texture").view;
    fresh.previous_frame_view =
        create_target(device, width, height, 1, format, true, 1, "Previous Frame Texture").view;
    TargetTexture blurred =
        create_target(device, width, height, 1, format, true, BLURRED_MIP_CAP, "Node Blurred Texture");
    fresh.blurred_view = std::move(blurred.view);

    // The count is read back from the texture, so it cannot differ from what create_target chose:
    // 4 for 800 x 600, 2 for 2 x 2 and 1 for 1 x 1.
    const std::uint32_t levels = wgpuTextureGetMipLevelCount(blurred.texture.get());
    fresh.mip_views.reserve(levels - 1);
    // Level 0 is left out because blurred_view already covers it, so mip_views[i] shows level i +
    // 1. A 1 x 1 window leaves the list empty.
    for (std::uint32_t level = 1; level < levels; ++level) {
        fresh.mip_views.push_back(Targets::mip_view(blurred.texture.get(), level));
    }
    fresh.blur_bind_groups.reserve(levels);
    // Entry 0 reads the resolved scene and not level 0 of the blurred texture. With the mips
    // appended in order, entry k reads level k for every k from 1 on, and the indices in the pass
    // plan depend on this order.
    fresh.blur_bind_groups.push_back(Targets::blur_bind_group(device, *this, fresh.resolve_view.get()));
    for (const gpu::TextureView& mip : fresh.mip_views) {
        fresh.blur_bind_groups.push_back(Targets::blur_bind_group(device, *this, mip.get()));
    }

    fresh.blit_bind_group = texture_bind_group(device, "Blit Bind Group", blit_layout.get(),
                                               fresh.resolve_view.get(), nearest_sampler.get());
    // Level 0 of the blurred texture gets its own group, since blur_bind_groups has no entry for
    // it.
    fresh.blurred_bind_group = texture_bind_group(device, "Blurred Bind Group", blur_layout.get(),
                                                  fresh.blurred_view.get(), linear_sampler.get());
    fresh.previous_frame_bind_group =
        texture_bind_group(device, "Previous Frame Bind Group", blur_layout.get(),
                           fresh.previous_frame_view.get(), linear_sampler.get());
    // This view is a local: the bind group made from it holds its own reference, so Targets needs
    // no member for it.
    const gpu::TextureView stencil = stencil_view(depth.texture.get());
    fresh.stencil_bind_group = texture_bind_group(device, "Stencil Bind Group", stencil_layout.get(),
                                                  stencil.get(), nearest_sampler.get());
    // The early return at the top compares against these two, so they must describe the size the
    // views were really made for.
    fresh.width = width;
    fresh.height = height;

    // The new set is complete: the old one goes first (in its own release order), then the new takes its
    // place. The stencil view and the two textures go last, at return; the bound views keep them alive.
    targets.reset();
    // Moving hands over the handles without creating GPU objects. Assigning over the old set
    // instead would release its members in declaration order, the reverse of the order Targets is
    // laid out for.
    targets.emplace(std::move(fresh));
}
