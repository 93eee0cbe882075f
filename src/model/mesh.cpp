// Uploads a Model into two labelled GPU buffers and records its indexed, instanced draw.
#include "model/mesh.hpp"

#include <cstring>
#include <span>
#include <string>

namespace {

constexpr WGPUVertexAttribute VERTEX_ATTRIBUTES[] = {
    {.format = WGPUVertexFormat_Float32x3, .offset = offsetof(Vertex, model_position), .shaderLocation = 0},
    {.format = WGPUVertexFormat_Float32x3, .offset = offsetof(Vertex, model_normal), .shaderLocation = 1},
};

// A buffer created mapped with the contents' size, filled and unmapped; empty contents give an
// unmapped buffer of size 0.
gpu::Buffer create_buffer_init(WGPUDevice device, const std::string& label, WGPUBufferUsage usage,
                               std::span<const std::byte> contents) {
    const WGPUBufferDescriptor descriptor{
        .label = gpu::sv(label),
        .usage = usage,
        .size = contents.size(),
        .mappedAtCreation = !contents.empty(),
    };
    gpu::Buffer buffer{wgpuDeviceCreateBuffer(device, &descriptor)};
    if (!contents.empty()) {
        // Null only when the GPU layer already reported the creation failure.
        if (void* mapped = wgpuBufferGetMappedRange(buffer.get(), 0, contents.size()); mapped != nullptr) {
            std::memcpy(mapped, contents.data(), contents.size());
        }
        wgpuBufferUnmap(buffer.get());
    }
    return buffer;
}

std::uint64_t size_of(const gpu::Buffer& buffer) {
    return buffer ? wgpuBufferGetSize(buffer.get()) : 0;
}

} // namespace

constinit const WGPUVertexBufferLayout VERTEX_BUFFER_LAYOUT{
    .stepMode = WGPUVertexStepMode_Vertex,
    .arrayStride = sizeof(Vertex),
    .attributeCount = std::size(VERTEX_ATTRIBUTES),
    .attributes = VERTEX_ATTRIBUTES,
};

namespace model {

bool draws_anything(std::uint32_t instance_count, std::uint32_t index_count, std::uint64_t vertex_bytes,
                    std::uint64_t index_bytes) {
    return instance_count != 0 && index_count != 0 && vertex_bytes != 0 && index_bytes != 0;
}

} // namespace model

Mesh Mesh::create(const Model& model, WGPUDevice device, std::string_view name) {
    Mesh mesh;
    mesh.vertex_buffer = create_buffer_init(device, std::string(name) + " Vertex Buffer",
                                            WGPUBufferUsage_Vertex, std::as_bytes(std::span(model.vertices)));
    mesh.index_buffer = create_buffer_init(device, std::string(name) + " Index Buffer", WGPUBufferUsage_Index,
                                           std::as_bytes(std::span(model.indices)));
    mesh.index_count = static_cast<std::uint32_t>(model.indices.size());
    return mesh;
}

void Mesh::draw(WGPURenderPassEncoder pass, std::uint32_t instance_count) const {
    // A zero-size buffer cannot be bound, so an empty mesh draws nothing rather than raising an error.
    if (!model::draws_anything(instance_count, index_count, size_of(vertex_buffer), size_of(index_buffer))) {
        return;
    }
    wgpuRenderPassEncoderSetVertexBuffer(pass, 0, vertex_buffer.get(), 0, WGPU_WHOLE_SIZE);
    wgpuRenderPassEncoderSetIndexBuffer(pass, index_buffer.get(), WGPUIndexFormat_Uint32, 0, WGPU_WHOLE_SIZE);
    wgpuRenderPassEncoderDrawIndexed(pass, index_count, instance_count, 0, 0, 0);
}
