// Measures JSON nesting without parsing, so a hostile file is refused before the reader recurses.
#include "model/json_depth.hpp"

#include <algorithm>

namespace model {

// Scans the text once, counting open brackets outside strings and keeping the highest count.
// Bracket kinds are not matched against each other, and empty text gives 0.
std::size_t json_nesting_depth(std::string_view json, std::size_t limit) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : json) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                // The next character is skipped, so an escaped quote does not end the string.
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            if (deepest > limit) {
                return deepest;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            // A surplus closing bracket is ignored at depth 0, where the unsigned count would
            // wrap.
            --depth;
        }
    }
    return deepest;
}

} // namespace model
