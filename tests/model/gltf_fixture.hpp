// Small glTF files built by the tests themselves: JSON pieces over one binary buffer, written as
// .glb or .gltf into a temporary folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "model/model.hpp"

namespace testmodel {

inline constexpr int FLOAT = 5126;
inline constexpr int UNSIGNED_BYTE = 5121;
inline constexpr int UNSIGNED_SHORT = 5123;
inline constexpr int UNSIGNED_INT = 5125;

class Document {
  public:
    // Appends the values' bytes to buffer 0 at a 4-byte boundary; gives their offset.
    template <class T> std::size_t add_bytes(const std::vector<T>& values) {
        bin_.resize((bin_.size() + 3) / 4 * 4);
        const std::size_t offset = bin_.size();
        bin_.resize(offset + values.size() * sizeof(T));
        if (!values.empty()) {
            std::memcpy(bin_.data() + offset, values.data(), values.size() * sizeof(T));
        }
        return offset;
    }
    // Each add_* takes the JSON object's text and gives the new element's index.
    int add_view(std::size_t offset, std::size_t length, std::size_t stride = 0);
    int add_accessor(const std::string& json) { return add(accessors_, json); }
    int add_mesh(const std::string& json) { return add(meshes_, json); }
    int add_node(const std::string& json) { return add(nodes_, json); }
    int add_image(const std::string& json) { return add(images_, json); }
    void set_scene_nodes(const std::string& nodes) { scene_nodes_ = nodes; }
    // Declares buffer 0 this many bytes long instead of its real length.
    void set_declared_length(std::size_t length) { declared_length_ = length; }

    // Tightly packed accessors over fresh views of their own.
    int vec3_accessor(const std::vector<model::Float3>& values);
    template <class T> int index_accessor(const std::vector<T>& values, int component_type) {
        const int view = add_view(add_bytes(values), values.size() * sizeof(T));
        return add_accessor(R"({"bufferView":)" + std::to_string(view) + R"(,"componentType":)" +
                            std::to_string(component_type) + R"(,"count":)" + std::to_string(values.size()) +
                            R"(,"type":"SCALAR"})");
    }

    std::vector<std::uint8_t> glb() const;
    // The ASCII form; buffer_uri names the buffer (a file or a data URI), empty for the BIN data as base64.
    std::string gltf(const std::string& buffer_uri = "") const;
    const std::vector<std::uint8_t>& bin() const { return bin_; }

  private:
    static int add(std::vector<std::string>& list, const std::string& json) {
        list.push_back(json);
        return static_cast<int>(list.size()) - 1;
    }
    std::string json(const std::string& buffer_uri, bool with_uri) const;

    std::vector<std::uint8_t> bin_;
    std::vector<std::string> views_, accessors_, meshes_, nodes_, images_;
    std::string scene_nodes_;
    std::size_t declared_length_ = SIZE_MAX;
};

// {"attributes":{...},"indices":i}; a negative index leaves that piece out.
std::string primitive(int position, int normal, int indices);
// A mesh of one primitive.
std::string mesh_of(const std::string& primitive);

// A document whose first mesh is one complete triangle: 3 positions, 3 normals, u16 indices 0 1 2.
Document triangle();
inline const std::vector<model::Float3> TRIANGLE_POSITIONS = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
inline const std::vector<model::Float3> TRIANGLE_NORMALS = {{0, 0, 1}, {0, 0.5f, 1}, {0, 0, -1}};

// Little-endian 32-bit fields, as the binary container stores its lengths.
inline std::uint32_t get_u32(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    return std::uint32_t{bytes[offset]} | std::uint32_t{bytes[offset + 1]} << 8 |
           std::uint32_t{bytes[offset + 2]} << 16 | std::uint32_t{bytes[offset + 3]} << 24;
}
inline void put_u32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// Writes bytes to name in a per-process temporary folder; gives the path.
std::filesystem::path write_temp(const std::string& name, std::string_view bytes);
std::filesystem::path write_temp(const std::string& name, const std::vector<std::uint8_t>& bytes);

} // namespace testmodel
