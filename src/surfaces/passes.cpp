// Surfaces::post_process: the blur chain, the bloom and the two copies of one frame, walked from the plan.
#include "surfaces/surfaces.hpp"

// Records one frame's post-processing into the caller's command encoder; nothing is submitted
// here. post_process asks for a plan sized by the number of blur bind groups, then maps each
// planned entry to a target view, a source bind group and a pipeline. Each entry becomes one
// render pass through blit_render_pass, in plan order, because later passes sample what earlier
// ones wrote. The handles passed along are borrowed from Surfaces and its targets.
void blit_render_pass(WGPUCommandEncoder encoder, WGPUTextureView target, WGPUBindGroup source,
                      WGPURenderPipeline pipeline) {
    // Load keeps the target's existing pixels, which a pipeline that blends needs to read.
    const WGPURenderPassColorAttachment attachment = gpu::color_attachment(target, WGPULoadOp_Load);
    const WGPURenderPassDescriptor descriptor = {.label = gpu::sv("Blit Render Pass"),
                                                 .colorAttachmentCount = 1,
                                                 .colorAttachments = &attachment,
                                                 .depthStencilAttachment = nullptr,
                                                 .occlusionQuerySet = nullptr,
                                                 .timestampWrites = nullptr};
    const gpu::RenderPassEncoder pass{wgpuCommandEncoderBeginRenderPass(encoder, &descriptor)};
    wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, source, 0, nullptr);
    wgpuRenderPassEncoderSetPipeline(pass.get(), pipeline);
    // No vertex buffer is bound, so the vertex shader has to work from the vertex index, 0 to 3.
    wgpuRenderPassEncoderDraw(pass.get(), 4, 1, 0, 0);
    // The pass must end before the encoder can begin the next one; the handle's destructor only
    // releases it.
    wgpuRenderPassEncoderEnd(pass.get());
}

void Surfaces::post_process(WGPUCommandEncoder encoder, WGPUTextureView window_view) const {
    // Without targets nothing is recorded, not even the copy to the window.
    if (!targets) {
        return;
    }
    const Targets& t = *targets;

    // Only mip views use target_index; the other targets are single views.
    auto target_of = [&](const PlannedPass& pass) -> WGPUTextureView {
        switch (pass.target) {
        case PassTarget::MipView:
            return t.mip_views[pass.target_index].get();
        case PassTarget::BlurredView:
            return t.blurred_view.get();
        case PassTarget::ResolveView:
            return t.resolve_view.get();
        case PassTarget::WindowView:
            return window_view;
        case PassTarget::PreviousFrameView:
            return t.previous_frame_view.get();
        }
        return nullptr;
    };
    auto source_of = [&](const PlannedPass& pass) -> WGPUBindGroup {
        switch (pass.source) {
        case PassSource::BlurBindGroup:
            return t.blur_bind_groups[pass.source_index].get();
        case PassSource::BlurredBindGroup:
            return t.blurred_bind_group.get();
        case PassSource::BlitBindGroup:
            return t.blit_bind_group.get();
        }
        return nullptr;
    };
    auto pipeline_of = [&](const PlannedPass& pass) -> WGPURenderPipeline {
        switch (pass.pipeline) {
        case PassPipeline::BlurDownscale:
            return blur_downscale_pipeline.get();
        case PassPipeline::BlurUpscale:
            return blur_upscale_pipeline.get();
        case PassPipeline::Bloom:
            return bloom_pipeline.get();
        case PassPipeline::Blit:
            return blit_pipeline.get();
        }
        return nullptr;
    };

    // The plan must outlive the loop: a temporary's view would dangle.
    const PassPlan plan = post_process_plan(t.blur_bind_groups.size());
    // With two blur bind groups, and a cap of at least two, this records five passes: downscale
    // into mip view 0, upscale into the blurred view, bloom into the resolve view, then the two
    // blits. With one group or none, only the blits remain.
    for (const PlannedPass& pass : plan.view()) {
        blit_render_pass(encoder, target_of(pass), source_of(pass), pipeline_of(pass));
    }
}
