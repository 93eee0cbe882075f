// Building the scene renderer once per state, and the per-frame upload of the uniforms and instances.
#include "pipeline/renderer.hpp"

#include "pipeline/model_path.hpp"
#include "pipeline/scene_pipelines.hpp"
#include "pipeline/shaders.hpp"

namespace {

// The usage must include CopyDst for a buffer that Renderer::update fills, since queue writes are
// refused without it.
gpu::Buffer create_buffer(WGPUDevice device, std::string_view label, std::uint64_t size,
                          WGPUBufferUsage usage) {
    // Not mapped at creation: the buffer holds zeros until the first write.
    WGPUBufferDescriptor descriptor = {
        .label = gpu::sv(label), .usage = usage, .size = size, .mappedAtCreation = false};
    return gpu::Buffer{wgpuDeviceCreateBuffer(device, &descriptor)};
}

// The layout must declare exactly one buffer, at binding 0. The entries and descriptor are needed
// only during the call, and WGPU_WHOLE_SIZE exposes the buffer from offset 0 to its end.
gpu::BindGroup create_buffer_bind_group(WGPUDevice device, std::string_view label, WGPUBindGroupLayout layout,
                                        WGPUBuffer buffer) {
    WGPUBindGroupEntry entries[] = {
        {.binding = 0, .buffer = buffer, .offset = 0, .size = WGPU_WHOLE_SIZE},
    };
    WGPUBindGroupDescriptor descriptor = {
        .label = gpu::sv(label), .layout = layout, .entryCount = 1, .entries = entries};
    return gpu::BindGroup{wgpuDeviceCreateBindGroup(device, &descriptor)};
}

// Every step in its order; the model comes last, so a missing file stops the program only after the
// scene objects exist. The locals that no record keeps go in reverse order of creation on return.
template <class LoadModel>
Renderer build(WGPUDevice device, WGPUTextureFormat surface_format, LoadModel&& load_model) {
    // The modules are needed only until the pipelines are created, so they stay locals. The wedge
    // vertex module serves two pipelines.
    gpu::ShaderModule wedge_vertex =
        gpu::create_shader_module(device, "Wedge Vertex Shader", embedded::wedge_vertex_wgsl);
    gpu::ShaderModule wedge_fragment =
        gpu::create_shader_module(device, "Wedge Fragment Shader", embedded::wedge_fragment_wgsl);
    gpu::ShaderModule objects =
        gpu::create_shader_module(device, "Objects Vertex Shader", embedded::objects_wgsl);
    gpu::ShaderModule shaded_objects =
        gpu::create_shader_module(device, "Shaded Objects Vertex Shader", embedded::shaded_objects_wgsl);

    // Has to precede the pipeline layouts, because the wedge layout borrows the stencil and blur
    // bind group layouts that the surfaces own.
    Surfaces surfaces = Surfaces::create(device, surface_format);

    // Visible to both stages because the wedge and object pipelines share this layout at group 0,
    // which lets one uniform bind group serve them all.
    gpu::BindGroupLayout uniforms_layout = create_buffer_layout(
        device, "Uniforms bind group layout", WGPUShaderStage_Vertex | WGPUShaderStage_Fragment,
        WGPUBufferBindingType_Uniform);
    gpu::BindGroupLayout instances_layout = create_buffer_layout(
        device, "Instances bind group layout", WGPUShaderStage_Vertex, WGPUBufferBindingType_ReadOnlyStorage);

    gpu::PipelineLayout object_layout =
        create_pipeline_layout(device, {uniforms_layout.get(), instances_layout.get()});
    // The position in the list is the group number: uniforms 0, stencil 1, blur 2. The wedge pass
    // binds its groups by the same numbers.
    gpu::PipelineLayout wedge_layout = create_pipeline_layout(
        device, {uniforms_layout.get(), surfaces.stencil_layout.get(), surfaces.blur_layout.get()});
    gpu::PipelineLayout wedge_stencil_layout = create_pipeline_layout(device, {uniforms_layout.get()});

    gpu::RenderPipeline wedge_pipeline = create_wedge_pipeline(device, wedge_layout.get(), wedge_vertex.get(),
                                                               wedge_fragment.get(), surface_format);
    gpu::RenderPipeline wedge_stencil_pipeline =
        create_wedge_stencil_pipeline(device, wedge_stencil_layout.get(), wedge_vertex.get());
    gpu::RenderPipeline object_pipeline = create_object_pipeline(device, object_layout.get(), objects.get());
    gpu::RenderPipeline shaded_object_pipeline =
        create_shaded_object_pipeline(device, object_layout.get(), shaded_objects.get(), surface_format);

    gpu::Buffer uniform_buffer = create_buffer(device, "Uniform buffer", sizeof(Uniforms),
                                               WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst);
    gpu::BindGroup uniform_bind_group =
        create_buffer_bind_group(device, "Uniform bind group", uniforms_layout.get(), uniform_buffer.get());

    // Sized once for MAX_INSTANCES records of 192 bytes, so a growing instance list never needs a
    // new buffer and the bind group made from this one stays valid.
    gpu::Buffer instance_buffer =
        create_buffer(device, "Instance Buffer", MAX_INSTANCES * sizeof(ModelInstance),
                      WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst);
    gpu::BindGroup instance_bind_group = create_buffer_bind_group(
        device, "Instance Bind Group", instances_layout.get(), instance_buffer.get());

    // decltype(auto) keeps the callable's return type. A loaded Model becomes a local value, while
    // the overload that is handed a Model yields a const reference and makes no copy; plain auto
    // would copy all its vertices and indices.
    decltype(auto) model = load_model();
    Mesh mesh = Mesh::create(model, device, "Bone");

    // With an instance count of 0, render skips the two object passes until update has accepted a
    // non-empty list. Designated initialisers must follow the order of declaration, and members
    // are destroyed in reverse of it, so the wedge pipeline goes before the buffers and the mesh.
    return Renderer{
        .instance_count = 0,
        .mesh = std::move(mesh),
        .surfaces = std::move(surfaces),
        .instance_buffer = std::move(instance_buffer),
        .instance_bind_group = std::move(instance_bind_group),
        .uniform_bind_group = std::move(uniform_bind_group),
        .uniform_buffer = std::move(uniform_buffer),
        .shaded_object_pipeline = std::move(shaded_object_pipeline),
        .object_pipeline = std::move(object_pipeline),
        .wedge_stencil_pipeline = std::move(wedge_stencil_pipeline),
        .wedge_pipeline = std::move(wedge_pipeline),
    };
}

} // namespace

Renderer Renderer::create(WGPUDevice device, WGPUTextureFormat surface_format) {
    // The lambda postpones both finding the path and reading the file to the point where build
    // calls it.
    return build(device, surface_format, [] { return model::load(model_path()); });
}

// The model is only borrowed for the duration of the call; Mesh::create copies its data into GPU
// buffers, so the caller may drop it afterwards.
Renderer Renderer::create(WGPUDevice device, WGPUTextureFormat surface_format, const Model& model) {
    return build(device, surface_format, [&model]() -> const Model& { return model; });
}

// Call before submitting the commands that draw the frame: queue writes take effect ahead of later
// submissions. The data is copied during the call, so the arguments need not outlive it.
void Renderer::update(WGPUQueue queue, const Uniforms& uniforms, std::span<const ModelInstance> instances) {
    wgpuQueueWriteBuffer(queue, uniform_buffer.get(), 0, &uniforms, sizeof(Uniforms));
    // A refused list leaves the count and the buffer as they were, so the last accepted instances
    // are drawn again, but with the new uniforms written above.
    if (!accepts_instances(instances.size())) {
        return;
    }
    // Set before the test for an empty list, so that an empty list really brings the count to 0
    // and stops the object passes.
    instance_count = instances.size();
    // An empty list has no bytes to write; the call is left out rather than given a null pointer.
    if (!instances.empty()) {
        // Overwrites only the front of the buffer: 3 instances write 576 bytes. Older records
        // behind them remain but are not drawn, as the count limits the draw.
        wgpuQueueWriteBuffer(queue, instance_buffer.get(), 0, instances.data(), instances.size_bytes());
    }
}
