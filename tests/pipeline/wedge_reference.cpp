// The wedge programs ported to C++ (noise, colour, vertices): the reference the GPU results are held against.
#include "wedge_reference.hpp"

#include <cmath>
#include <cstdint>

#include <glm/common.hpp>
#include <glm/geometric.hpp>

namespace reference {
namespace {

// The order matters, as each line uses the components updated above it. From (1, 2, 3): x = 1 + 2
// * 3 = 7, y = 2 + 3 * 7 = 23, z = 3 + 7 * 23 = 164.
void mix_round(glm::uvec3& v) {
    v.x = v.x + v.y * v.z;
    v.y = v.y + v.z * v.x;
    v.z = v.z + v.x * v.y;
}

} // namespace

// All arithmetic is unsigned and wraps modulo 2^32, as u32 does in WGSL, so these bits can be
// compared exactly.
glm::uvec3 hash_bits(glm::uvec3 u) {
    glm::uvec3 v = u * 1664525U + 1013904223U;
    mix_round(v);
    v = v ^ (v >> 16U);
    mix_round(v);
    return v;
}

// As a float, 4294967295 rounds to 2^32, so the results lie in 0..1 with both ends possible. The
// gradients in noised are therefore never negative.
glm::vec3 hash(glm::uvec3 u) {
    return glm::vec3(hash_bits(u)) * (1.0F / static_cast<float>(4294967295U));
}

glm::uvec3 cell(glm::vec3 x) {
    // Floor, not truncation: -0.5 belongs to cell -1. Its bits are 4294967295, and adding
    // 2147483647 wraps to 2147483646, one below the 2147483647 of cell 0.
    const glm::ivec3 floored{glm::floor(x)};
    // The signed sum wraps; done on the unsigned bits, which is the same thing.
    return glm::uvec3{static_cast<std::uint32_t>(floored.x), static_cast<std::uint32_t>(floored.y),
                      static_cast<std::uint32_t>(floored.z)} +
           2147483647U;
}

glm::vec4 noised(glm::vec3 x) {
    const glm::uvec3 i = cell(x);
    const glm::vec3 f = x - glm::floor(x);
    // The fade curve and its derivative. At f = 0.5 they give 0.5 and 1.875; at 0 and 1 the
    // derivative is zero, so neighbouring cells join smoothly.
    const glm::vec3 u = f * f * f * (f * (f * 6.0F - 15.0F) + 10.0F);
    const glm::vec3 du = 30.0F * f * f * (f * (f - 2.0F) + 1.0F);

    const glm::vec3 ga = hash(i + glm::uvec3(0, 0, 0));
    const glm::vec3 gb = hash(i + glm::uvec3(1, 0, 0));
    const glm::vec3 gc = hash(i + glm::uvec3(0, 1, 0));
    const glm::vec3 gd = hash(i + glm::uvec3(1, 1, 0));
    const glm::vec3 ge = hash(i + glm::uvec3(0, 0, 1));
    const glm::vec3 gf = hash(i + glm::uvec3(1, 0, 1));
    const glm::vec3 gg = hash(i + glm::uvec3(0, 1, 1));
    const glm::vec3 gh = hash(i + glm::uvec3(1, 1, 1));

    const float va = glm::dot(ga, f - glm::vec3(0, 0, 0));
    const float vb = glm::dot(gb, f - glm::vec3(1, 0, 0));
    const float vc = glm::dot(gc, f - glm::vec3(0, 1, 0));
    const float vd = glm::dot(gd, f - glm::vec3(1, 1, 0));
    const float ve = glm::dot(ge, f - glm::vec3(0, 0, 1));
    const float vf = glm::dot(gf, f - glm::vec3(1, 0, 1));
    const float vg = glm::dot(gg, f - glm::vec3(0, 1, 1));
    const float vh = glm::dot(gh, f - glm::vec3(1, 1, 1));

    // Trilinear interpolation rewritten as a polynomial in u. At u = (1, 1, 1) all terms but vh
    // cancel. g0 to g6 repeat the same combinations on the gradients.
    const float k0 = va - vb - vc + vd;
    const float k1 = va - vc - ve + vg;
    const float k2 = va - vb - ve + vf;
    const float k3 = -va + vb + vc - vd + ve - vf - vg + vh;
    const float k4 = vb - va;
    const float k5 = vc - va;
    const float k6 = ve - va;
    const glm::vec3 g0 = ga - gb - gc + gd;
    const glm::vec3 g1 = ga - gc - ge + gg;
    const glm::vec3 g2 = ga - gb - ge + gf;
    const glm::vec3 g3 = -ga + gb + gc - gd + ge - gf - gg + gh;
    const glm::vec3 g4 = gb - ga;
    const glm::vec3 g5 = gc - ga;
    const glm::vec3 g6 = ge - ga;

    const glm::vec3 yzx{u.y, u.z, u.x};
    const glm::vec3 zxy{u.z, u.x, u.y};
    const float value = va + k4 * u.x + k5 * u.y + k6 * u.z + k0 * u.x * u.y + k1 * u.y * u.z +
                        k2 * u.z * u.x + k3 * u.x * u.y * u.z;
    // Product rule: first the interpolated gradients, then du times the change of the weights. For
    // x that factor is k4 + k0 * u.y + k2 * u.z + k3 * u.y * u.z.
    const glm::vec3 derivative = ga + g4 * u.x + g5 * u.y + g6 * u.z + g0 * u.x * u.y + g1 * u.y * u.z +
                                 g2 * u.z * u.x + g3 * u.x * u.y * u.z +
                                 du * (glm::vec3(k4, k5, k6) + glm::vec3(k0, k1, k2) * yzx +
                                       glm::vec3(k2, k0, k1) * zxy + k3 * yzx * zxy);
    return {value, derivative};
}

// Three samples of one noise, set apart by the offsets, form a vector field. In each result y, z
// and w are the derivatives along x, y and z, taken in scaled space and not multiplied by `scale`.
FieldCurl curl_noise(glm::vec3 position, glm::vec3 offset_y, glm::vec3 offset_z, float scale) {
    const glm::vec3 p = position * scale;
    const glm::vec4 gx = noised(p);
    const glm::vec4 gy = noised(p + offset_y);
    const glm::vec4 gz = noised(p + offset_z);
    return {.field = {gx.x, gy.x, gz.x}, .curl = {gz.z - gy.w, gx.w - gz.y, gy.y - gx.z}};
}

glm::vec4 wedge_colour(glm::vec2 uv, float time, bool inside, glm::vec3 previous) {
    const float fade = 1.0F - uv.y;
    const FieldCurl noise =
        curl_noise({uv.x * 0.5F, uv.y, 0.4F * time}, {9999.0F, 0.0F, 0.0F}, {0.0F, 9999.0F, 0.0F}, 10.0F);
    // Zero up to time 5, then growing by one every two units: at time 7 it is 1 and alpha is 1 -
    // 0.3 = 0.7.
    const float time_factor = std::max(time - 5.0F, 0.0F) / 2.0F;
    const float band_phase = 5.0F * uv.y - time;
    const float bands = 0.05F * (band_phase - std::floor(band_phase)) * fade * fade;
    // fade is 1 at uv.y = 0, which selects the second colour, and 0 at uv.y = 1, which selects the
    // first.
    const glm::vec3 section = (inside ? 1.0F : 0.0F) * glm::mix(glm::vec3(1.0F, 0.202F, 0.149F),
                                                                glm::vec3(0.013F, 1.0F, 0.491F), fade);
    return {glm::vec3(bands) + section + 0.99F * previous * noise.field.z,
            1.0F - 0.3F * time_factor * time_factor};
}

// Even k lies on the inner arc (radius 0.48), odd k on the outer (2.4). With 64 vertices u ends at
// 31/32, so the fan stops just short of +45 degrees.
WedgeVertex wedge_vertex(unsigned k, float aspect_ratio) {
    const float u = static_cast<float>(k / 2) / 32.0F;
    const float v = static_cast<float>(k % 2);
    const float radius = 2.4F * (0.2F + v * 0.8F);
    const float angle = std::asin(1.0F) * (u - 0.5F);
    return {
        .position = {radius * std::sin(angle) / aspect_ratio, -1.4F + radius * std::cos(angle), 0.5F, 1.0F},
        .uv = {u, v}};
}

} // namespace reference
