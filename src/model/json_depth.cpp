// Measures JSON nesting without parsing, so a hostile file is refused before the reader recurses.
#include "model/json_depth.hpp"

#include <algorithm>

namespace model {

std::size_t json_nesting_depth(std::string_view json, std::size_t limit) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : json) {
        // Brackets inside strings do not count, and an escaped quote does not end the string:
        // {"a":["\"]"]} has depth 2.
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            // Returning at the first level past the limit caps the result at limit + 1, enough for
            // the caller's comparison.
            if (deepest > limit) {
                return deepest;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

std::string_view json_text(std::span<const std::uint8_t> file, bool binary) {
    const auto text = [](std::span<const std::uint8_t> bytes) {
        return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    };
    constexpr std::size_t HEADER = 20; // magic, version, length, then the first chunk's length and type
    if (!binary || file.size() < HEADER) {
        return text(file);
    }
    // The chunk length is little-endian: bytes 16, 1, 0, 0 give 16 + 256 = 272.
    const std::uint64_t length = std::uint64_t{file[12]} | std::uint64_t{file[13]} << 8 |
                                 std::uint64_t{file[14]} << 16 | std::uint64_t{file[15]} << 24;
    // The length is clamped to what follows the header: a 100-byte file claiming 500 yields 80
    // bytes. The view borrows the file's bytes.
    return text(file.subspan(HEADER, std::min<std::uint64_t>(length, file.size() - HEADER)));
}

} // namespace model
