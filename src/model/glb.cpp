// The binary glTF container: a 12-byte header, then chunks of an 8-byte header and their data.
#include "model/glb.hpp"

#include <cstddef>

namespace model {

namespace {

// Walks a binary glTF container held in memory and returns a view of its JSON chunk, or a text
// naming the first inconsistency. The file header is checked first, then a loop steps from chunk
// to chunk. Nothing is copied: the returned span points into the caller's bytes, which must
// outlive it.
constexpr std::size_t HEADER_BYTES = 12;      // magic, version, length
constexpr std::size_t CHUNK_HEADER_BYTES = 8; // length, type
constexpr std::uint32_t MAGIC = 0x46546C67;   // "glTF"
constexpr std::uint32_t VERSION = 2;
constexpr std::uint32_t JSON_CHUNK = 0x4E4F534A; // "JSON"

// Reads little-endian whatever the host's byte order: 02 00 00 00 gives 2. There is no bounds
// check, so callers first make sure four bytes remain at offset.
std::uint32_t u32_at(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return std::uint32_t{bytes[offset]} | std::uint32_t{bytes[offset + 1]} << 8 |
           std::uint32_t{bytes[offset + 2]} << 16 | std::uint32_t{bytes[offset + 3]} << 24;
}

} // namespace

std::variant<GlbChunks, std::string> read_glb(std::span<const std::uint8_t> file) {
    if (file.size() < HEADER_BYTES) {
        return "Binary glTF header needs " + std::to_string(HEADER_BYTES) + " bytes, the file holds " +
               std::to_string(file.size());
    }
    if (u32_at(file, 0) != MAGIC) {
        return std::string("Binary glTF magic is not \"glTF\"");
    }
    if (const std::uint32_t version = u32_at(file, 4); version != VERSION) {
        return "Binary glTF version is " + std::to_string(version) + ", not 2";
    }
    // Equal sizes put the whole container inside the file, so the chunk checks need only the length.
    const std::uint32_t length = u32_at(file, 8);
    if (length != file.size()) {
        return "Binary glTF header declares " + std::to_string(length) + " bytes, the file holds " +
               std::to_string(file.size());
    }

    GlbChunks chunks;
    std::size_t offset = HEADER_BYTES;
    for (std::size_t index = 0; offset < length; ++index) {
        const std::string where =
            "Binary glTF chunk " + std::to_string(index) + " at byte " + std::to_string(offset);
        // The loop condition keeps offset below length, so this subtraction cannot wrap.
        if (length - offset < CHUNK_HEADER_BYTES) {
            return where + ": its header runs past the end at byte " + std::to_string(length);
        }
        const std::uint32_t data_bytes = u32_at(file, offset);
        const std::uint32_t type = u32_at(file, offset + 4);
        const std::size_t data = offset + CHUNK_HEADER_BYTES;
        // Comparing with the bytes left avoids a sum that could overflow. With length 40 and a
        // chunk at 12, data starts at 20, so 20 bytes pass and 21 are refused.
        if (data_bytes > length - data) {
            return where + ": its " + std::to_string(data_bytes) +
                   " bytes of data run past the end at byte " + std::to_string(length);
        }
        // Later chunks have their bounds checked, but their type is ignored.
        if (index == 0) {
            if (type != JSON_CHUNK) {
                return where + " is not the JSON chunk";
            }
            chunks.json = file.subspan(data, data_bytes);
        }
        // Moves on by at least 8 bytes, so even empty chunks cannot stall the loop.
        offset = data + data_bytes;
    }
    if (offset == HEADER_BYTES) {
        return std::string("Binary glTF file holds no JSON chunk");
    }
    return chunks;
}

} // namespace model
