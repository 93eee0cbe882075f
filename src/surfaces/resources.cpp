// Surfaces::create: the layouts, samplers and pipelines of the post-processing, built once per device.
#include "surfaces/shaders.hpp"
#include "surfaces/surfaces.hpp"

namespace {

// Every layout here is a 2D single-sample or multisampled texture at binding 0 and a sampler at binding 1,
// both seen by the fragment stage only.
gpu::BindGroupLayout texture_sampler_layout(WGPUDevice device, std::string_view label,
                                            WGPUTextureSampleType sample_type, bool multisampled,
                                            WGPUSamplerBindingType sampler_type) {
    // Each entry fills in one kind of resource and leaves the others zero, which WebGPU reads as
    // not used by that binding. The numbers 0 and 1 must match those that texture_bind_group fills
    // and those the fragment shaders declare at group 0.
    WGPUBindGroupLayoutEntry entries[] = {
        {.binding = 0,
         .visibility = WGPUShaderStage_Fragment,
         .texture = {.sampleType = sample_type,
                     .viewDimension = WGPUTextureViewDimension_2D,
                     .multisampled = multisampled}},
        {.binding = 1, .visibility = WGPUShaderStage_Fragment, .sampler = {.type = sampler_type}},
    };
    // The descriptor only points at the entries, so the array has to live until the create call
    // below returns; entryCount must follow its length.
    WGPUBindGroupLayoutDescriptor descriptor = {.label = gpu::sv(label), .entryCount = 2, .entries = entries};
    return gpu::BindGroupLayout{wgpuDeviceCreateBindGroupLayout(device, &descriptor)};
}

// The filter decides which layouts the sampler fits: WebGPU rejects a linear sampler in a slot
// declared NonFiltering, so the linear one belongs with blur_layout and the nearest one with the
// blit and stencil layouts. Clamping to the edge makes a read just outside the texture repeat the
// border texel, where wrapping would bring in colour from the opposite side of the image.
gpu::Sampler blit_sampler(WGPUDevice device, WGPUFilterMode filter) {
    WGPUSamplerDescriptor descriptor = {
        .label = gpu::sv("Blit Sampler"),
        .addressModeU = WGPUAddressMode_ClampToEdge,
        .addressModeV = WGPUAddressMode_ClampToEdge,
        .addressModeW = WGPUAddressMode_ClampToEdge,
        .magFilter = filter,
        .minFilter = filter,
        .mipmapFilter = WGPUMipmapFilterMode_Nearest,
        .lodMinClamp = 0.0f,
        .lodMaxClamp = 32.0f,
        .compare = WGPUCompareFunction_Undefined,
        .maxAnisotropy = 1,
    };
    return gpu::Sampler{wgpuDeviceCreateSampler(device, &descriptor)};
}

// The bind group layout becomes group 0, the group that blit_render_pass binds its source to. The
// layout handle is borrowed and stays owned by the caller.
gpu::PipelineLayout single_group_layout(WGPUDevice device, std::string_view label,
                                        WGPUBindGroupLayout group0) {
    // The descriptor takes the address of the by-value parameter, which is enough because the
    // pointer is read only during the create call.
    WGPUPipelineLayoutDescriptor descriptor = {
        .label = gpu::sv(label), .bindGroupLayoutCount = 1, .bindGroupLayouts = &group0, .immediateSize = 0};
    return gpu::PipelineLayout{wgpuDeviceCreatePipelineLayout(device, &descriptor)};
}

// The four pipelines differ only in these; everything else is the full-screen quad into one target.
struct QuadPipeline {
    // This and every other member is borrowed, not owned: the text, the handles and the blend
    // state must outlive the call to quad_pipeline, and nothing here releases them.
    std::string_view label;
    // Its group 0 must agree with what the fragment entry point declares, or pipeline creation
    // fails validation.
    WGPUPipelineLayout layout;
    WGPUShaderModule fragment_module;
    std::string_view fragment_entry;
    const WGPUBlendState* blend;
};

// Builds a pipeline that draws one triangle strip without vertex buffers, so the vertex shader has
// to produce the corners by itself. Back faces are culled with counter-clockwise as front, so a
// vertex shader that emitted the strip the other way round would draw nothing. There is no
// depth-stencil state and one sample per pixel, so a pass using the pipeline needs a
// single-sampled colour target and no depth attachment.
gpu::RenderPipeline quad_pipeline(WGPUDevice device, WGPUShaderModule vertex_module, WGPUTextureFormat format,
                                  const QuadPipeline& pipeline) {
    // WebGPU requires the format to equal that of the view being drawn to. One format therefore
    // serves the window image, the resolve view, the previous frame and the blurred levels.
    WGPUColorTargetState target = {
        .format = format, .blend = pipeline.blend, .writeMask = WGPUColorWriteMask_All};
    WGPUFragmentState fragment = {.module = pipeline.fragment_module,
                                  .entryPoint = gpu::sv(pipeline.fragment_entry),
                                  .constantCount = 0,
                                  .targetCount = 1,
                                  .targets = &target};
    // The descriptor reaches the fragment state by pointer, and that one reaches the colour target
    // the same way; all three are locals that must stay in scope until the pipeline is created.
    WGPURenderPipelineDescriptor descriptor = {
        .label = gpu::sv(pipeline.label),
        .layout = pipeline.layout,
        .vertex = {.module = vertex_module,
                   .entryPoint = gpu::sv("vs_main"),
                   .constantCount = 0,
                   .bufferCount = 0},
        .primitive = {.topology = WGPUPrimitiveTopology_TriangleStrip,
                      .stripIndexFormat = WGPUIndexFormat_Undefined,
                      .frontFace = WGPUFrontFace_CCW,
                      .cullMode = WGPUCullMode_Back,
                      .unclippedDepth = false},
        .depthStencil = nullptr,
        .multisample = {.count = 1, .mask = 0xFFFFFFFF, .alphaToCoverageEnabled = false},
        .fragment = &fragment,
    };
    return gpu::RenderPipeline{wgpuDeviceCreateRenderPipeline(device, &descriptor)};
}

} // namespace

// The order follows the dependencies: bind group layouts first, then the pipeline layouts made
// from them, then the pipelines. The targets stay empty, so post_process records nothing until
// resize has run, and resize in turn needs the layouts, samplers, format and sample count set
// here.
Surfaces Surfaces::create(WGPUDevice device, WGPUTextureFormat surface_format) {
    Surfaces surfaces;
    // NonFiltering means that groups of this layout take nearest_sampler, as the blit bind group
    // in resize does.
    surfaces.blit_layout =
        texture_sampler_layout(device, "Blit Bind Group Layout", WGPUTextureSampleType_Float, false,
                               WGPUSamplerBindingType_NonFiltering);
    // The down, up and bloom pipelines all share this layout, so a group made for one of them can
    // be bound for the others.
    surfaces.blur_layout =
        texture_sampler_layout(device, "Blur Bind Group Layout", WGPUTextureSampleType_Float, false,
                               WGPUSamplerBindingType_Filtering);
    // Stencil values are unsigned integers, which cannot be filtered, and the depth-stencil
    // texture has four samples, hence Uint and multisampled. None of the four pipelines below uses
    // this layout; resize builds the stencil bind group from it.
    surfaces.stencil_layout =
        texture_sampler_layout(device, "Stencil Bind Group Layout", WGPUTextureSampleType_Uint, true,
                               WGPUSamplerBindingType_NonFiltering);

    surfaces.nearest_sampler = blit_sampler(device, WGPUFilterMode_Nearest);
    surfaces.linear_sampler = blit_sampler(device, WGPUFilterMode_Linear);

    // Modules and pipeline layouts are locals: each pipeline keeps what it needs inside the GPU layer.
    const gpu::ShaderModule quad =
        gpu::create_shader_module(device, "Quad Vertex Shader", embedded::quad_wgsl);
    const gpu::ShaderModule blit = gpu::create_shader_module(device, "Blit Frag Shader", embedded::blit_wgsl);
    const gpu::ShaderModule dual_kawase =
        gpu::create_shader_module(device, "Dual Kawase Shader", embedded::dual_kawase_wgsl);
    const gpu::ShaderModule bloom =
        gpu::create_shader_module(device, "Bloom Frag Shader", embedded::bloom_wgsl);

    // The pipelines below need these two layouts only while they are being created.
    const gpu::PipelineLayout blit_pipeline_layout =
        single_group_layout(device, "Blit Pipeline Layout", surfaces.blit_layout.get());
    const gpu::PipelineLayout blur_pipeline_layout =
        single_group_layout(device, "Blur Pipeline Layout", surfaces.blur_layout.get());

    surfaces.blit_pipeline = quad_pipeline(device, quad.get(), surface_format,
                                           {.label = "Blit Render Pipeline",
                                            .layout = blit_pipeline_layout.get(),
                                            .fragment_module = blit.get(),
                                            .fragment_entry = "fs_main",
                                            .blend = &gpu::ALPHA_BLENDING});
    // This pipeline and the upscale one use the same module and differ only in entry point and
    // label. Both replace the target's contents, so what a level held before does not leak into
    // the new blur.
    surfaces.blur_downscale_pipeline = quad_pipeline(device, quad.get(), surface_format,
                                                     {.label = "Blur Downscale Render Pipeline",
                                                      .layout = blur_pipeline_layout.get(),
                                                      .fragment_module = dual_kawase.get(),
                                                      .fragment_entry = "fs_dual_kawase_down",
                                                      .blend = &gpu::REPLACE});
    surfaces.blur_upscale_pipeline = quad_pipeline(device, quad.get(), surface_format,
                                                   {.label = "Blur Upscale Render Pipeline",
                                                    .layout = blur_pipeline_layout.get(),
                                                    .fragment_module = dual_kawase.get(),
                                                    .fragment_entry = "fs_dual_kawase_up",
                                                    .blend = &gpu::REPLACE});
    // Bloom reads through the blur layout, which lets it sample with linear filtering. It adds to
    // its target instead of replacing it, so the picture already there is kept.
    surfaces.bloom_pipeline = quad_pipeline(device, quad.get(), surface_format,
                                            {.label = "Bloom Render Pipeline",
                                             .layout = blur_pipeline_layout.get(),
                                             .fragment_module = bloom.get(),
                                             .fragment_entry = "fs_main",
                                             .blend = &gpu::ADDITIVE});

    // resize creates the colour targets in this stored format, which must stay the one the
    // pipelines were built for. A different surface format therefore calls for a new Surfaces, not
    // for a change of this field.
    surfaces.surface_format = surface_format;
    surfaces.sample_count = SAMPLE_COUNT;
    return surfaces;
}
