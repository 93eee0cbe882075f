// Reads positions, normals and indices of one primitive out of the loaded buffers, as glTF 2.0 lays
// them out; every byte range is checked in 64-bit arithmetic before it is touched.
#include "model/primitive_reader.hpp"

#include <cstring>
#include <limits>
#include <utility>

namespace model {

namespace {

// Component sizes of the three index types glTF allows; 0 for any other type.
std::uint64_t index_component_size(int component_type) {
    // The 0 of the default case is a refusal that callers must test for: indices() and
    // apply_sparse both turn it away before they use the size as a stride or as a byte count.
    switch (component_type) {
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
        return 1;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
        return 2;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
        return 4;
    default:
        return 0;
    }
}

// A little-endian unsigned value of 1, 2 or 4 bytes.
std::uint32_t read_unsigned(const std::uint8_t* bytes, std::uint64_t size) {
    std::uint32_t value = 0;
    for (std::uint64_t i = 0; i < size; ++i) {
        // The byte is widened to unsigned 32 bits before the shift, so a top byte of 0x80 or more
        // never lands in the sign bit of an int. Bytes 0x34 0x12 with size 2 give 0x34 | 0x12 << 8
        // = 0x1234. The size must not exceed 4, since a shift by 32 is undefined.
        value |= std::uint32_t{bytes[i]} << (8 * i);
    }
    return value;
}

// Whether [offset, offset + stride * (count - 1) + element_size) fits in size bytes.
bool fits(std::uint64_t size, std::uint64_t offset, std::uint64_t stride, std::uint64_t count,
          std::uint64_t element_size) {
    const auto end = range_end(offset, stride, count, element_size);
    // An overflowing end counts as not fitting, and an end equal to the size still fits: two
    // 12-byte elements with stride 12 from offset 0 end at 24, which a 24-byte range holds. For a
    // count of 0 only the offset itself is held against the size.
    return end.has_value() && *end <= size;
}

// Copies packed bytes into typed values, because a byte vector may not simply be read through a T
// pointer. The division drops a trailing partial element; the results of element_bytes have none,
// as their length is count times the element size.
template <class T> std::vector<T> unpack(const std::vector<std::uint8_t>& bytes) {
    std::vector<T> values(bytes.size() / sizeof(T));
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!values.empty()) {
        std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
    }
    return values;
}

} // namespace

std::span<const std::uint8_t> buffer_lookup(const std::vector<tinygltf::Buffer>& buffers, std::size_t index) {
    if (index >= buffers.size()) {
        return {};
    }
    // The span borrows the buffer's storage, so the buffers must stay alive and unresized while it
    // is in use.
    return buffers[index].data;
}

std::vector<std::uint32_t> widen_indices(const Indices& indices) {
    // The generic lambda is instantiated for the three stored widths, and the range constructor
    // converts element by element. The sources are unsigned, so a 16-bit 65535 stays 65535.
    return std::visit(
        [](const auto& stored) { return std::vector<std::uint32_t>(stored.begin(), stored.end()); }, indices);
}

std::optional<std::uint64_t> range_end(std::uint64_t offset, std::uint64_t stride, std::uint64_t count,
                                       std::uint64_t element_size) {
    // Handled first, because count - 1 would wrap to the largest 64-bit value for a count of 0.
    if (count == 0) {
        return offset;
    }
    std::uint64_t span = 0;
    std::uint64_t end = 0;
    // The steps run left to right and stop at the first overflow, so a wrapped intermediate is
    // never used. Offset 4, stride 16, count 3 and element size 12 give span 32, then end 36, then
    // 48.
    if (__builtin_mul_overflow(stride, count - 1, &span) || __builtin_add_overflow(offset, span, &end) ||
        __builtin_add_overflow(end, element_size, &end)) {
        return std::nullopt;
    }
    return end;
}

// The callback is kept and called again for each view that is read, so whatever it refers to must
// also live as long as the reader.
PrimitiveReader::PrimitiveReader(const tinygltf::Model& document, const tinygltf::Primitive& primitive,
                                 BufferData buffer_data)
    : document_(document), primitive_(primitive), buffer_data_(std::move(buffer_data)) {}

std::optional<std::vector<Float3>> PrimitiveReader::positions() const {
    return float3_attribute("POSITION");
}

std::optional<std::vector<Float3>> PrimitiveReader::normals() const {
    return float3_attribute("NORMAL");
}

std::optional<std::vector<Float3>> PrimitiveReader::float3_attribute(const char* name) const {
    const auto found = primitive_.attributes.find(name);
    if (found == primitive_.attributes.end()) {
        return std::nullopt;
    }
    const int index = found->second;
    // The sign is tested before the cast, which would turn -1 into a huge index. This check is
    // also what element_bytes relies on, since it indexes the accessors without one of its own.
    if (index < 0 || static_cast<std::size_t>(index) >= document_.accessors.size()) {
        return std::nullopt;
    }
    // Other element types are outside what the loader handles: read as absent.
    const tinygltf::Accessor& accessor = document_.accessors[static_cast<std::size_t>(index)];
    if (accessor.type != TINYGLTF_TYPE_VEC3 || accessor.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT) {
        return std::nullopt;
    }
    const auto bytes = element_bytes(index, sizeof(Float3));
    if (!bytes) {
        return std::nullopt;
    }
    return unpack<Float3>(*bytes);
}

std::optional<Indices> PrimitiveReader::indices() const {
    const int index = primitive_.indices;
    // tinygltf leaves the index at -1 for a primitive without indices, so that case ends here
    // together with an out-of-range accessor.
    if (index < 0 || static_cast<std::size_t>(index) >= document_.accessors.size()) {
        return std::nullopt;
    }
    const tinygltf::Accessor& accessor = document_.accessors[static_cast<std::size_t>(index)];
    const std::uint64_t size = index_component_size(accessor.componentType);
    if (accessor.type != TINYGLTF_TYPE_SCALAR || size == 0) {
        return std::nullopt;
    }
    const auto bytes = element_bytes(index, size);
    if (!bytes) {
        return std::nullopt;
    }
    // Only 1, 2 and 4 get this far, so the default case is the 4-byte one. The stored width picks
    // the variant's alternative, which widen_indices later evens out.
    switch (size) {
    case 1:
        return Indices{*bytes};
    case 2:
        return Indices{unpack<std::uint16_t>(*bytes)};
    default:
        return Indices{unpack<std::uint32_t>(*bytes)};
    }
}

std::optional<std::span<const std::uint8_t>> PrimitiveReader::view_bytes(int view_index) const {
    if (view_index < 0 || static_cast<std::size_t>(view_index) >= document_.bufferViews.size()) {
        return std::nullopt;
    }
    const tinygltf::BufferView& view = document_.bufferViews[static_cast<std::size_t>(view_index)];
    if (view.buffer < 0) {
        return std::nullopt;
    }
    const auto block = buffer_data_(static_cast<std::size_t>(view.buffer));
    // With count 1 and stride 0 the test reduces to byteOffset + byteLength <= block size. It has
    // to come before subspan, whose behaviour is undefined outside the block. A buffer without
    // bytes therefore admits only an empty view at offset 0.
    if (!fits(block.size(), view.byteOffset, 0, 1, view.byteLength)) {
        return std::nullopt;
    }
    return block.subspan(view.byteOffset, view.byteLength);
}

// The accessor's elements, tightly packed: strided reads from its view (or zeros without one), then
// the sparse substitution.
std::optional<std::vector<std::uint8_t>> PrimitiveReader::element_bytes(int accessor_index,
                                                                        std::uint64_t element_size) const {
    const tinygltf::Accessor& accessor = document_.accessors[static_cast<std::size_t>(accessor_index)];
    const std::uint64_t count = accessor.count;
    std::vector<std::uint8_t> elements;
    // Only -1 means that there is no view; other negative values go on to view_bytes, which
    // refuses them.
    if (accessor.bufferView == -1) {
        // Tested before the multiplication and the allocation. The limit itself is still accepted:
        // 4,194,304 elements of 12 bytes are 48 MiB of zeros.
        if (count > MAX_ZERO_FILLED_ELEMENTS) {
            return std::nullopt;
        }
        elements.assign(count * element_size, 0);
    } else {
        const auto view = view_bytes(accessor.bufferView);
        if (!view) {
            return std::nullopt;
        }
        const tinygltf::BufferView& view_info =
            document_.bufferViews[static_cast<std::size_t>(accessor.bufferView)];
        // A byteStride of 0 means tightly packed elements. For normals interleaved behind
        // positions, stride 24 and accessor offset 12 put element 1 at 12 + 24 = byte 36 of the
        // view.
        const std::uint64_t stride = view_info.byteStride != 0 ? view_info.byteStride : element_size;
        // The range is measured against the view, not the whole buffer, so an accessor cannot run
        // into the bytes of a neighbouring view.
        if (!fits(view->size(), accessor.byteOffset, stride, count, element_size)) {
            return std::nullopt;
        }
        // In range, so count * element_size is at most the view's size times element_size / stride.
        elements.resize(count * element_size);
        for (std::uint64_t i = 0; i < count; ++i) {
            std::memcpy(elements.data() + i * element_size, view->data() + accessor.byteOffset + i * stride,
                        element_size);
        }
    }
    // Runs after the base elements are in place, since it overwrites some of them. If it fails
    // halfway, the partly changed vector is discarded with the return.
    if (accessor.sparse.isSparse && !apply_sparse(accessor, element_size, elements)) {
        return std::nullopt;
    }
    return elements;
}

// Replaces the elements that the sparse indices name with the sparse values, in stored order.
bool PrimitiveReader::apply_sparse(const tinygltf::Accessor& accessor, std::uint64_t element_size,
                                   std::vector<std::uint8_t>& elements) const {
    const auto& sparse = accessor.sparse;
    const std::uint64_t index_size = index_component_size(sparse.indices.componentType);
    // The count and offsets are signed in tinygltf, so negatives are refused here before the casts
    // below make them unsigned.
    if (sparse.count < 0 || static_cast<std::uint64_t>(sparse.count) > accessor.count || index_size == 0 ||
        sparse.indices.byteOffset < 0 || sparse.values.byteOffset < 0) {
        return false;
    }
    const auto count = static_cast<std::uint64_t>(sparse.count);
    const auto index_offset = static_cast<std::uint64_t>(sparse.indices.byteOffset);
    const auto value_offset = static_cast<std::uint64_t>(sparse.values.byteOffset);
    const auto index_view = view_bytes(sparse.indices.bufferView);
    const auto value_view = view_bytes(sparse.values.bufferView);
    // The index and value arrays are read as tightly packed: the stride is the element's own size,
    // and a byteStride on their views is not consulted.
    if (!index_view || !value_view ||
        !fits(index_view->size(), index_offset, index_size, count, index_size) ||
        !fits(value_view->size(), value_offset, element_size, count, element_size)) {
        return false;
    }
    for (std::uint64_t k = 0; k < count; ++k) {
        const std::uint64_t target =
            read_unsigned(index_view->data() + index_offset + k * index_size, index_size);
        // The elements vector holds exactly accessor.count elements, so this bound keeps the write
        // inside it: with 12-byte elements, target 5 covers bytes 60 to 71. If a target repeats,
        // the later value wins.
        if (target >= accessor.count) {
            return false;
        }
        std::memcpy(elements.data() + target * element_size,
                    value_view->data() + value_offset + k * element_size, element_size);
    }
    return true;
}

} // namespace model
