// The binary glTF container, checked before the reader sees it: tinygltf trusts a chunk length that
// leaves out the chunk's own header and would copy bytes from past the end of the file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>

namespace model {

// The chunks of a container whose every length lies inside both its declared length and the file.
struct GlbChunks {
    std::span<const std::uint8_t> json;
};

// The JSON chunk, or a description of the first inconsistency: magic, version 2, the declared length
// against the file's size, a JSON first chunk, every chunk's header and data inside the container.
std::variant<GlbChunks, std::string> read_glb(std::span<const std::uint8_t> file);

} // namespace model
