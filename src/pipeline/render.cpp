// The scene passes of one frame, each one small function: begin, set state, draw, end.
#include "pipeline/renderer.hpp"

namespace {

// Used only where the load operation is Clear; the wedge pass hands it over too, but Load ignores
// it.
constexpr WGPUColor CLEAR_COLOUR = {.r = 0.002, .g = 0.002, .b = 0.004, .a = 1.0};
// The wedge pass binds no vertex buffer, so the vertex program has only the vertex index, 0 to 63,
// to tell its vertices apart.
constexpr std::uint32_t WEDGE_VERTICES = 64;

// Either attachment may be null: a null colour gives a count of 0, for a pass that touches depth
// and stencil alone. The caller must end the returned pass itself, as releasing the handle does
// not, and the command encoder accepts no other pass until then.
gpu::RenderPassEncoder begin_pass(WGPUCommandEncoder encoder, const WGPURenderPassColorAttachment* colour,
                                  const WGPURenderPassDepthStencilAttachment* depth_stencil) {
    WGPURenderPassDescriptor descriptor = {
        .label = gpu::sv("Render pass"),
        .colorAttachmentCount = colour != nullptr ? 1U : 0U,
        .colorAttachments = colour,
        .depthStencilAttachment = depth_stencil,
        .occlusionQuerySet = nullptr,
        .timestampWrites = nullptr,
    };
    return gpu::RenderPassEncoder{wgpuCommandEncoderBeginRenderPass(encoder, &descriptor)};
}

// The multisampled colour target, resolved into the single-sample image at the end of the pass.
WGPURenderPassColorAttachment scene_colour(const Targets& targets, WGPULoadOp load) {
    // The helper also stores the samples themselves. The resolve fills only the other image, so
    // without that store the wedge pass would have nothing to load.
    WGPURenderPassColorAttachment colour = gpu::color_attachment(targets.msaa_view.get(), load, CLEAR_COLOUR);
    colour.resolveTarget = targets.resolve_view.get();
    return colour;
}

// The one scene pass that clears colour and depth, so it has to run before the wedge is drawn. The
// stencil is loaded instead, keeping what an earlier pass stored.
void shaded_pass(const Renderer& renderer, const Targets& targets, WGPUCommandEncoder encoder) {
    const WGPURenderPassColorAttachment colour = scene_colour(targets, WGPULoadOp_Clear);
    const WGPURenderPassDepthStencilAttachment depth_stencil = {
        .view = targets.depth_stencil_view.get(),
        .depthLoadOp = WGPULoadOp_Clear,
        .depthStoreOp = WGPUStoreOp_Store,
        .depthClearValue = 0.0F,
        .depthReadOnly = false,
        .stencilLoadOp = WGPULoadOp_Load,
        .stencilStoreOp = WGPUStoreOp_Store,
        .stencilClearValue = 0,
        .stencilReadOnly = false,
    };
    gpu::RenderPassEncoder pass = begin_pass(encoder, &colour, &depth_stencil);
    wgpuRenderPassEncoderSetStencilReference(pass.get(), 0);
    wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, renderer.uniform_bind_group.get(), 0, nullptr);
    wgpuRenderPassEncoderSetBindGroup(pass.get(), 1, renderer.instance_bind_group.get(), 0, nullptr);
    wgpuRenderPassEncoderSetPipeline(pass.get(), renderer.shaded_object_pipeline.get());
    renderer.mesh.draw(pass.get(), static_cast<std::uint32_t>(renderer.instance_count));
    wgpuRenderPassEncoderEnd(pass.get());
}

// Each frame counts from a stencil of 0. Wrap-around makes the order of faces irrelevant: a front
// face first takes 0 to 255, and the back face behind it brings it back to 0, while a back face
// alone leaves 1.
void face_counting_pass(const Renderer& renderer, const Targets& targets, WGPUCommandEncoder encoder) {
    // Depth is only attached to match the pipeline; it is neither loaded, stored nor written.
    const WGPURenderPassDepthStencilAttachment depth_stencil = {
        .view = targets.depth_stencil_view.get(),
        .depthLoadOp = WGPULoadOp_Undefined,
        .depthStoreOp = WGPUStoreOp_Undefined,
        .depthClearValue = 0.0F,
        .depthReadOnly = true,
        .stencilLoadOp = WGPULoadOp_Clear,
        .stencilStoreOp = WGPUStoreOp_Store,
        .stencilClearValue = 0,
        .stencilReadOnly = false,
    };
    gpu::RenderPassEncoder pass = begin_pass(encoder, nullptr, &depth_stencil);
    wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, renderer.uniform_bind_group.get(), 0, nullptr);
    wgpuRenderPassEncoderSetBindGroup(pass.get(), 1, renderer.instance_bind_group.get(), 0, nullptr);
    wgpuRenderPassEncoderSetPipeline(pass.get(), renderer.object_pipeline.get());
    renderer.mesh.draw(pass.get(), static_cast<std::uint32_t>(renderer.instance_count));
    wgpuRenderPassEncoderEnd(pass.get());
}

void wedge_pass(const Renderer& renderer, const Targets& targets, WGPUCommandEncoder encoder) {
    const WGPURenderPassColorAttachment colour = scene_colour(targets, WGPULoadOp_Load);
    // No depth-stencil attachment, because this pass reads the stencil through bind group 1, and
    // WebGPU forbids using a texture as a writable attachment and a bound resource in the same
    // pass.
    gpu::RenderPassEncoder pass = begin_pass(encoder, &colour, nullptr);
    wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, renderer.uniform_bind_group.get(), 0, nullptr);
    wgpuRenderPassEncoderSetBindGroup(pass.get(), 1, targets.stencil_bind_group.get(), 0, nullptr);
    wgpuRenderPassEncoderSetBindGroup(pass.get(), 2, targets.previous_frame_bind_group.get(), 0, nullptr);
    wgpuRenderPassEncoderSetPipeline(pass.get(), renderer.wedge_pipeline.get());
    wgpuRenderPassEncoderDraw(pass.get(), WEDGE_VERTICES, 1, 0, 0);
    wgpuRenderPassEncoderEnd(pass.get());
}

} // namespace

void Renderer::render(WGPUCommandEncoder encoder, WGPUTextureView window_view) const {
    // Without targets nothing is recorded, post-processing included, so the window's view stays
    // untouched.
    if (!surfaces.targets) {
        return;
    }
    const Targets& targets = *surfaces.targets;
    // The stencil pre-pass that could come first is left out: only a frame without instances, which the
    // show's one instance never gives, would let the wedge read what it wrote; every other frame's
    // face-counting pass clears the stencil first.
    if (instance_count > 0) {
        shaded_pass(*this, targets, encoder);
        face_counting_pass(*this, targets, encoder);
    }
    // Runs after both mesh passes: it blends over the shaded colour and reads the counts just
    // stored.
    wedge_pass(*this, targets, encoder);
    // The window's view is used only here; the scene passes draw into the targets' own images.
    surfaces.post_process(encoder, window_view);
}
