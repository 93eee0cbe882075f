// The GPU copy of a Model: two labelled buffers filled once, and an indexed, instanced draw.
#pragma once

#include <cstdint>
#include <string_view>

#include "model/model.hpp"
#include "platform/gpu.hpp"

class Mesh {
  public:
    // Labels: name + " Vertex Buffer" and name + " Index Buffer".
    static Mesh create(const Model& model, WGPUDevice device, std::string_view name);

    // Binds both buffers and draws every index for n instances; records nothing for n = 0, nor for a
    // mesh without indices or vertices (a buffer of size 0 cannot be bound).
    void draw(WGPURenderPassEncoder pass, std::uint32_t instance_count) const;

    // Released vertex buffer first, so declared in reverse: C++ destroys the last member first.
    std::uint32_t index_count = 0;
    gpu::Buffer index_buffer;
    gpu::Buffer vertex_buffer;
};

namespace model {

// Whether a draw of the mesh records anything: instances, indices and both buffers non-empty.
bool draws_anything(std::uint32_t instance_count, std::uint32_t index_count, std::uint64_t vertex_bytes,
                    std::uint64_t index_bytes);

} // namespace model
