// The scene renderer: scene pipelines, uniform and instance buffers, the model's mesh, and the frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "model/mesh.hpp"
#include "pipeline/records.hpp"
#include "platform/gpu.hpp"
#include "surfaces/surfaces.hpp"

inline constexpr std::uint64_t MAX_INSTANCES = 64;
inline constexpr const char* MODEL_FILE_NAME = "brel-harrowen-2026.glb";

// Records are written only when all of them fit the instance buffer.
constexpr bool accepts_instances(std::size_t count) {
    return count <= MAX_INSTANCES;
}

class Renderer {
  public:
    // Builds everything and loads the model next to the running executable; failures stop the program.
    static Renderer create(WGPUDevice device, WGPUTextureFormat surface_format);

    // The same with a model already in hand, uploaded in place of the one next to the executable.
    static Renderer create(WGPUDevice device, WGPUTextureFormat surface_format, const Model& model);

    // Writes the uniform block always, the records only when there are at most MAX_INSTANCES.
    void update(WGPUQueue queue, const Uniforms& uniforms, std::span<const ModelInstance> instances);

    // Records every pass of one frame; nothing while no targets exist.
    void render(WGPUCommandEncoder encoder, WGPUTextureView window_view) const;

    // Released in the listed order, so declared in reverse: C++ destroys the last member first.
    std::uint64_t instance_count = 0;
    Mesh mesh;
    Surfaces surfaces;
    gpu::Buffer instance_buffer;
    gpu::BindGroup instance_bind_group;
    gpu::BindGroup uniform_bind_group;
    gpu::Buffer uniform_buffer;
    gpu::RenderPipeline shaded_object_pipeline;
    gpu::RenderPipeline object_pipeline;
    gpu::RenderPipeline wedge_stencil_pipeline;
    gpu::RenderPipeline wedge_pipeline;
};
