// The model as loaded from a glTF file: 24-byte vertices and 32-bit indices, and its vertex layout.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <variant>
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

using Float3 = std::array<float, 3>;

// Why a file gave no Model: the full text that load prints, e.g. "No mesh in GLTF file!".
struct Failure {
    std::string message;
};

// A small result of our own: this library must also build where <expected> is unavailable (the fuzzer).
using ReadResult = std::variant<Model, Failure>;

// The loader without the exit: the Model, or the failure with its message. Never throws.
ReadResult read(const std::filesystem::path& path);

// Loads the first primitive of the first mesh; any failure stops the program with its message.
Model load(const std::filesystem::path& path);

// Pairs position i with normal i; the surplus of the longer sequence is dropped.
std::vector<Vertex> collect_vertices(std::span<const Float3> positions, std::span<const Float3> normals);

} // namespace model
