// Our reader of one glTF primitive's data: byte stride, sparse substitution and byte-range checks.
// tinygltf gives only the document; everything that touches buffer bytes is here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include <tiny_gltf.h>

#include "model/model.hpp"

namespace model {

// The bytes of one loaded buffer, by its index in the document.
using BufferData = std::function<std::span<const std::uint8_t>(std::size_t buffer_index)>;

// The whole byte block of buffer i; an index the import did not yield gives no bytes, so every
// range inside it is unreachable.
std::span<const std::uint8_t> buffer_lookup(const std::vector<tinygltf::Buffer>& buffers, std::size_t index);

// Indices as stored, one vector per component width.
using Indices =
    std::variant<std::vector<std::uint8_t>, std::vector<std::uint16_t>, std::vector<std::uint32_t>>;

// Zero-extends every index to 32 bits, in order.
std::vector<std::uint32_t> widen_indices(const Indices& indices);

// One past the last byte of count elements of element_size bytes, stride apart, from offset:
// offset + stride * (count - 1) + element_size (offset for no element); nothing when that overflows.
std::optional<std::uint64_t> range_end(std::uint64_t offset, std::uint64_t stride, std::uint64_t count,
                                       std::uint64_t element_size);

// An accessor without a buffer view is all zeros; beyond this many elements it reads as absent, so a
// few bytes of JSON cannot ask for gigabytes.
inline constexpr std::uint64_t MAX_ZERO_FILLED_ELEMENTS = std::uint64_t{1} << 22;

class PrimitiveReader {
  public:
    // The document and the primitive must outlive the reader.
    PrimitiveReader(const tinygltf::Model& document, const tinygltf::Primitive& primitive,
                    BufferData buffer_data);

    // Absent when the attribute is missing, not three 32-bit floats, or its data is unreachable.
    std::optional<std::vector<Float3>> positions() const;
    std::optional<std::vector<Float3>> normals() const;
    // Absent when there are no indices, they are not unsigned 8-, 16- or 32-bit scalars, or unreachable.
    std::optional<Indices> indices() const;

  private:
    std::optional<std::vector<Float3>> float3_attribute(const char* name) const;
    std::optional<std::vector<std::uint8_t>> element_bytes(int accessor_index,
                                                           std::uint64_t element_size) const;
    std::optional<std::span<const std::uint8_t>> view_bytes(int view_index) const;
    bool apply_sparse(const tinygltf::Accessor& accessor, std::uint64_t element_size,
                      std::vector<std::uint8_t>& elements) const;

    const tinygltf::Model& document_;
    const tinygltf::Primitive& primitive_;
    BufferData buffer_data_;
};

} // namespace model
