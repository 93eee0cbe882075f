// The complete texts of the four scene programs, embedded into the program at build time.
#pragma once

#include <string_view>

namespace embedded {

extern const std::string_view wedge_vertex_wgsl;
extern const std::string_view wedge_fragment_wgsl;
extern const std::string_view objects_wgsl;
extern const std::string_view shaded_objects_wgsl;

} // namespace embedded
