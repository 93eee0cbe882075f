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

    // Binds both buffers and draws every index for n instances; records nothing for n = 0.
    void draw(WGPURenderPassEncoder pass, std::uint32_t instance_count) const;

    // Released vertex buffer first, so declared in reverse: C++ destroys the last member first.
    std::uint32_t index_count = 0;
    gpu::Buffer index_buffer;
    gpu::Buffer vertex_buffer;
};
