// The scene pipelines, their settings written as the rows of one table per pipeline.
#include "pipeline/scene_pipelines.hpp"

#include "model/model.hpp"
#include "surfaces/surfaces.hpp"

namespace {

// Each stage takes the one entry point of its kind in its module.
constexpr WGPUStringView ONLY_ENTRY_POINT = {nullptr, WGPU_STRLEN};

// Only the low 8 bits take effect on the 8-bit stencil.
constexpr std::uint32_t STENCIL_MASK = 0xFFFF;

// The order of the arguments matters, since all three operations share one type and a swap still
// compiles: first the stencil comparison failing, then the stencil passing but depth failing, then
// both passing.
constexpr WGPUStencilFaceState stencil_face(WGPUCompareFunction compare, WGPUStencilOperation fail,
                                            WGPUStencilOperation depth_fail, WGPUStencilOperation pass) {
    return {.compare = compare, .failOp = fail, .depthFailOp = depth_fail, .passOp = pass};
}

// The format must equal that of the depth-stencil attachment in the pass that uses the pipeline. A
// write_mask of 0 makes the stencil read-only whatever the face operations say.
constexpr WGPUDepthStencilState depth_stencil(WGPUOptionalBool depth_write, WGPUCompareFunction depth_compare,
                                              WGPUStencilFaceState front, WGPUStencilFaceState back,
                                              std::uint32_t write_mask) {
    return {.format = Surfaces::DEPTH_STENCIL_FORMAT,
            .depthWriteEnabled = depth_write,
            .depthCompare = depth_compare,
            .stencilFront = front,
            .stencilBack = back,
            .stencilReadMask = STENCIL_MASK,
            .stencilWriteMask = write_mask,
            .depthBias = 0,
            .depthBiasSlopeScale = 0.0F,
            .depthBiasClamp = 0.0F};
}

// What differs between the four pipelines; the rest is common to all.
struct PipelineParts {
    std::string_view label;
    WGPUPipelineLayout layout;
    // Also the pipeline's fragment module when the caller names the same one in `fragment`, as the
    // shaded object pipeline does.
    WGPUShaderModule vertex_module;
    bool mesh_vertices; // the mesh vertex layout at slot 0, or no vertex buffer
    WGPUPrimitiveTopology topology;
    // Null for a pipeline used in a pass without a depth-stencil attachment. Otherwise borrowed,
    // so the state must live until create_pipeline returns.
    const WGPUDepthStencilState* depth_stencil;
    // Null for a pipeline that writes no colour and only touches the stencil. Borrowed like the
    // depth-stencil state, together with the targets it points to.
    const WGPUFragmentState* fragment;
};

// Culling is off so that both faces reach the stencil test, where the object pipelines treat them
// differently. Clockwise winding counts as front; reversing it would swap the roles of the front
// and back stencil states in every pipeline built here. The sample count has to match the
// attachments of the pass.
gpu::RenderPipeline create_pipeline(WGPUDevice device, const PipelineParts& parts) {
    WGPURenderPipelineDescriptor descriptor = {
        .label = gpu::sv(parts.label),
        .layout = parts.layout,
        .vertex = {.module = parts.vertex_module,
                   .entryPoint = ONLY_ENTRY_POINT,
                   .bufferCount = parts.mesh_vertices ? 1U : 0U,
                   .buffers = parts.mesh_vertices ? &VERTEX_BUFFER_LAYOUT : nullptr},
        .primitive = {.topology = parts.topology,
                      .stripIndexFormat = strip_index_format(parts.topology),
                      .frontFace = WGPUFrontFace_CW,
                      .cullMode = WGPUCullMode_None,
                      .unclippedDepth = false},
        .depthStencil = parts.depth_stencil,
        .multisample = {.count = Surfaces::SAMPLE_COUNT, .mask = ~0U, .alphaToCoverageEnabled = false},
        .fragment = parts.fragment,
    };
    // The descriptor and everything it points to are needed only during this call, which is why
    // callers can build them as locals.
    return gpu::RenderPipeline{wgpuDeviceCreateRenderPipeline(device, &descriptor)};
}

} // namespace

// With a minimum size of 0, WebGPU does not compare the buffer's size with the shader's need when
// the pipeline is created, but checks it at each draw instead.
gpu::BindGroupLayout create_buffer_layout(WGPUDevice device, std::string_view label,
                                          WGPUShaderStage visibility, WGPUBufferBindingType type) {
    WGPUBindGroupLayoutEntry entries[] = {
        {.binding = 0,
         .visibility = visibility,
         .buffer = {.type = type, .hasDynamicOffset = false, .minBindingSize = 0}},
    };
    WGPUBindGroupLayoutDescriptor descriptor = {.label = gpu::sv(label), .entryCount = 1, .entries = entries};
    return gpu::BindGroupLayout{wgpuDeviceCreateBindGroupLayout(device, &descriptor)};
}

// The position in the list is the group number in the shaders: the first layout serves group 0,
// the second group 1. The list's array lives until the caller's full expression ends, so its
// pointer stays valid during creation.
gpu::PipelineLayout create_pipeline_layout(WGPUDevice device,
                                           std::initializer_list<WGPUBindGroupLayout> groups) {
    WGPUPipelineLayoutDescriptor descriptor = {
        .label = gpu::sv("Pipeline Layout"),
        .bindGroupLayoutCount = groups.size(),
        .bindGroupLayouts = groups.begin(),
        .immediateSize = 0,
    };
    return gpu::PipelineLayout{wgpuDeviceCreatePipelineLayout(device, &descriptor)};
}

// WebGPU requires the strip format to be undefined for anything but a strip, and to match the
// index buffer when a strip is drawn indexed. A line or point list therefore takes the same branch
// as a triangle list.
WGPUIndexFormat strip_index_format(WGPUPrimitiveTopology topology) {
    const bool strip =
        topology == WGPUPrimitiveTopology_TriangleStrip || topology == WGPUPrimitiveTopology_LineStrip;
    return strip ? WGPUIndexFormat_Uint32 : WGPUIndexFormat_Undefined;
}

// Having no depth-stencil state, it can only be used in a pass without such an attachment.
// surface_format must be the format of the colour attachment drawn to.
gpu::RenderPipeline create_wedge_pipeline(WGPUDevice device, WGPUPipelineLayout layout,
                                          WGPUShaderModule wedge_vertex, WGPUShaderModule wedge_fragment,
                                          WGPUTextureFormat surface_format) {
    WGPUColorTargetState target = {
        .format = surface_format, .blend = &gpu::ALPHA_BLENDING, .writeMask = WGPUColorWriteMask_All};
    WGPUFragmentState fragment = {
        .module = wedge_fragment, .entryPoint = ONLY_ENTRY_POINT, .targetCount = 1, .targets = &target};
    // Without a vertex buffer the vertex stage gets no attributes, so it has to work out positions
    // from built-in inputs and bound resources.
    return create_pipeline(device, {.label = "Wedge Render Pipeline",
                                    .layout = layout,
                                    .vertex_module = wedge_vertex,
                                    .mesh_vertices = false,
                                    .topology = WGPUPrimitiveTopology_TriangleStrip,
                                    .depth_stencil = nullptr,
                                    .fragment = &fragment});
}

gpu::RenderPipeline create_wedge_stencil_pipeline(WGPUDevice device, WGPUPipelineLayout layout,
                                                  WGPUShaderModule wedge_vertex) {
    // Neither the stencil nor the depth comparison can fail here, so Replace is the one operation
    // that ever runs. Both faces share it, which makes the winding of the fan irrelevant. The
    // value written is the stencil reference set on the render pass, 0 unless the pass changes it.
    constexpr WGPUStencilFaceState mark =
        stencil_face(WGPUCompareFunction_Always, WGPUStencilOperation_Keep, WGPUStencilOperation_Keep,
                     WGPUStencilOperation_Replace);
    // Depth is neither tested nor written, so the fan marks the stencil even behind other geometry
    // and leaves stored depths as they were.
    constexpr WGPUDepthStencilState state =
        depth_stencil(WGPUOptionalBool_False, WGPUCompareFunction_Always, mark, mark, STENCIL_MASK);
    return create_pipeline(device, {.label = "Wedge Render Pipeline",
                                    .layout = layout,
                                    .vertex_module = wedge_vertex,
                                    .mesh_vertices = false,
                                    .topology = WGPUPrimitiveTopology_TriangleStrip,
                                    .depth_stencil = &state,
                                    .fragment = nullptr});
}

// Each face changes the count whatever its depth, because all three operations of a side are the
// same. The wrap makes the result independent of draw order: from 0, a front face gives 255 and a
// back face then returns it to 0. With clamping, the same pair would end at 1 in that order but at
// 0 in the other.
gpu::RenderPipeline create_object_pipeline(WGPUDevice device, WGPUPipelineLayout layout,
                                           WGPUShaderModule objects) {
    constexpr WGPUStencilFaceState front =
        stencil_face(WGPUCompareFunction_Always, WGPUStencilOperation_DecrementWrap,
                     WGPUStencilOperation_DecrementWrap, WGPUStencilOperation_DecrementWrap);
    constexpr WGPUStencilFaceState back =
        stencil_face(WGPUCompareFunction_Always, WGPUStencilOperation_IncrementWrap,
                     WGPUStencilOperation_IncrementWrap, WGPUStencilOperation_IncrementWrap);
    // Depth writes stay off so that counting faces leaves no trace in the depth buffer.
    constexpr WGPUDepthStencilState state =
        depth_stencil(WGPUOptionalBool_False, WGPUCompareFunction_Always, front, back, STENCIL_MASK);
    return create_pipeline(device, {.label = "Object Render Pipeline",
                                    .layout = layout,
                                    .vertex_module = objects,
                                    .mesh_vertices = true,
                                    .topology = WGPUPrimitiveTopology_TriangleList,
                                    .depth_stencil = &state,
                                    .fragment = nullptr});
}

// The module supplies both stages, so it must hold exactly one vertex and one fragment entry
// point. The pass must keep the stencil reference at 0: with a reference of 1, front faces would
// pass wherever the stencil holds 0.
gpu::RenderPipeline create_shaded_object_pipeline(WGPUDevice device, WGPUPipelineLayout layout,
                                                  WGPUShaderModule shaded_objects,
                                                  WGPUTextureFormat surface_format) {
    // With the reference 0, "greater" never passes: front faces are discarded whatever the stencil holds.
    constexpr WGPUStencilFaceState front =
        stencil_face(WGPUCompareFunction_Greater, WGPUStencilOperation_Keep, WGPUStencilOperation_Keep,
                     WGPUStencilOperation_Keep);
    // Back faces pass whatever count the stencil holds, leaving the depth test to decide between
    // them.
    constexpr WGPUStencilFaceState back = stencil_face(WGPUCompareFunction_Always, WGPUStencilOperation_Keep,
                                                       WGPUStencilOperation_Keep, WGPUStencilOperation_Keep);
    // Larger depth means nearer: over a stored 0.2 a fragment at 0.5 is drawn and stored, and one
    // at 0.3 is then rejected. The depth must therefore be cleared to a low value, as nothing
    // could pass against 1. The write mask of 0 keeps the stencil contents intact.
    constexpr WGPUDepthStencilState state =
        depth_stencil(WGPUOptionalBool_True, WGPUCompareFunction_Greater, front, back, 0);
    WGPUColorTargetState target = {
        .format = surface_format, .blend = &gpu::REPLACE, .writeMask = WGPUColorWriteMask_All};
    WGPUFragmentState fragment = {
        .module = shaded_objects, .entryPoint = ONLY_ENTRY_POINT, .targetCount = 1, .targets = &target};
    return create_pipeline(device, {.label = "Shaded Object Render Pipeline",
                                    .layout = layout,
                                    .vertex_module = shaded_objects,
                                    .mesh_vertices = true,
                                    .topology = WGPUPrimitiveTopology_TriangleList,
                                    .depth_stencil = &state,
                                    .fragment = &fragment});
}
