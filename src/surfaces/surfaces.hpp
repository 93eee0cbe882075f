// Post-processing: the size-independent resources, the size-dependent targets, and the passes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/gpu.hpp"
#include "surfaces/plan.hpp"

class Surfaces;

// A new texture and the view of its mip level 0; the caller keeps what it needs of the two.
struct TargetTexture {
    gpu::Texture texture;
    gpu::TextureView view;
};

// A labelled 2D texture of width x height with min(significant bits of the larger side, mip_cap) levels,
// usable as a render attachment and, when texture_binding is set, as a bound texture.
TargetTexture create_target(WGPUDevice device, std::uint32_t width, std::uint32_t height,
                            std::uint32_t sample_count, WGPUTextureFormat format, bool texture_binding,
                            std::uint32_t mip_cap, std::string_view label);

// A group of the blit, blur or stencil layout: binding 0 the view, binding 1 the sampler.
gpu::BindGroup texture_bind_group(WGPUDevice device, std::string_view label, WGPUBindGroupLayout layout,
                                  WGPUTextureView view, WGPUSampler sampler);

// One "Blit Render Pass": loads and stores the target, binds the source at group 0, draws the quad.
void blit_render_pass(WGPUCommandEncoder encoder, WGPUTextureView target, WGPUBindGroup source,
                      WGPURenderPipeline pipeline);

// Everything that has the window's size, built whole by Surfaces::resize and replaced whole.
struct Targets {
    // The view of mip level `level` alone of the blurred texture.
    static gpu::TextureView mip_view(WGPUTexture blurred_texture, std::uint32_t level);
    // A "Blur Bind Group": the view with the linear sampler of `surfaces`.
    static gpu::BindGroup blur_bind_group(WGPUDevice device, const Surfaces& surfaces, WGPUTextureView view);

    // Released in the listed order, so declared in reverse: C++ destroys the last member first.
    std::uint32_t height = 0;
    std::uint32_t width = 0;
    gpu::BindGroup stencil_bind_group;
    gpu::BindGroup previous_frame_bind_group;
    gpu::BindGroup blurred_bind_group;
    std::vector<gpu::BindGroup> blur_bind_groups; // n: the resolve view's, then one per mip view
    std::vector<gpu::TextureView> mip_views;      // levels 1 .. n-1 of the blurred texture
    gpu::BindGroup blit_bind_group;
    gpu::TextureView previous_frame_view;
    gpu::TextureView blurred_view;
    gpu::TextureView resolve_view;
    gpu::TextureView depth_stencil_view;
    gpu::TextureView msaa_view;
};

class Surfaces {
  public:
    static constexpr std::uint32_t SAMPLE_COUNT = 4;
    // 24-bit depth and 8-bit stencil, shared by the targets and every scene pipeline that uses them.
    static constexpr WGPUTextureFormat DEPTH_STENCIL_FORMAT = WGPUTextureFormat_Depth24PlusStencil8;

    static Surfaces create(WGPUDevice device, WGPUTextureFormat surface_format);

    // Rebuilds the targets unless a set for exactly this size exists; the new set is complete first.
    void resize(WGPUDevice device, std::uint32_t width, std::uint32_t height);

    // Blur down and up, bloom, the copy to the window image and the copy to the previous frame; nothing
    // without targets. At 1 x 1 there is no level to blur into, so only the two copies are recorded.
    void post_process(WGPUCommandEncoder encoder, WGPUTextureView window_view) const;

    // Released in the listed order, so declared in reverse: C++ destroys the last member first.
    std::uint32_t sample_count = SAMPLE_COUNT;
    WGPUTextureFormat surface_format = WGPUTextureFormat_Undefined;
    gpu::RenderPipeline bloom_pipeline;
    gpu::RenderPipeline blur_upscale_pipeline;
    gpu::RenderPipeline blur_downscale_pipeline;
    gpu::RenderPipeline blit_pipeline;
    gpu::BindGroupLayout stencil_layout;
    gpu::Sampler linear_sampler;
    gpu::BindGroupLayout blur_layout;
    gpu::Sampler nearest_sampler;
    gpu::BindGroupLayout blit_layout;
    std::optional<Targets> targets;
};
