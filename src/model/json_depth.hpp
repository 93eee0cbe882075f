// The nesting depth of a glTF file's JSON, measured before the reader sees it: tinygltf converts
// nested arrays and objects recursively, so a deep enough nest would overflow the stack.
#pragma once

#include <cstddef>
#include <string_view>

namespace model {

// Far beyond any real glTF document, far below what the reader's recursion survives.
inline constexpr std::size_t MAX_JSON_DEPTH = 256;

// The deepest nesting of arrays and objects outside strings; counting stops past limit.
std::size_t json_nesting_depth(std::string_view json, std::size_t limit = MAX_JSON_DEPTH);

} // namespace model
