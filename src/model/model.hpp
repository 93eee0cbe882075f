// The model as loaded from a glTF file: 24-byte vertices and 32-bit indices, and its vertex layout.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include <webgpu.h>

struct Vertex {
    std::array<float, 3> model_position;
    std::array<float, 3> model_normal;
};
static_assert(sizeof(Vertex) == 24);
static_assert(offsetof(Vertex, model_position) == 0);
static_assert(offsetof(Vertex, model_normal) == 12);

struct Model {
    std::vector<Vertex> vertices;
    std::vector<std::uint32_t> indices;
};

// The one vertex buffer layout of every pipeline that draws a Mesh (slot 0).
extern const WGPUVertexBufferLayout VERTEX_BUFFER_LAYOUT;

namespace model {

// Loads the first primitive of the first mesh; any failure stops the program with its message.
Model load(const std::filesystem::path& path);

} // namespace model
