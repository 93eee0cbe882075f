// The wedge programs ported to C++ (noise, colour, vertices): the reference the GPU results are held against.
#pragma once

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace reference {

// The hash's integer state after both mixing rounds, before the conversion to floats.
glm::uvec3 hash_bits(glm::uvec3 u);
glm::vec3 hash(glm::uvec3 u);

// The lattice cell of x as the noise numbers it.
glm::uvec3 cell(glm::vec3 x);

// (value, d/dx, d/dy, d/dz).
glm::vec4 noised(glm::vec3 x);

struct FieldCurl {
    glm::vec3 field;
    glm::vec3 curl;
};
FieldCurl curl_noise(glm::vec3 position, glm::vec3 offset_y, glm::vec3 offset_z, float scale);

// The wedge's colour for a fragment with constant inputs: fan coordinate, time, whether the sample is
// inside the model, and the previous frame's colour where it is sampled.
glm::vec4 wedge_colour(glm::vec2 uv, float time, bool inside, glm::vec3 previous);

// The wedge's vertex k in clip space, and its fan coordinate.
struct WedgeVertex {
    glm::vec4 position;
    glm::vec2 uv;
};
WedgeVertex wedge_vertex(unsigned k, float aspect_ratio);

} // namespace reference
