// The per-frame records the scene programs read: the uniform block and one instance record each.
#pragma once

#include <cstddef>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>

struct Uniforms {
    float time;
    float aspect_ratio;
    glm::vec2 resolution;
};
static_assert(sizeof(Uniforms) == 16);
static_assert(offsetof(Uniforms, time) == 0);
static_assert(offsetof(Uniforms, aspect_ratio) == 4);
static_assert(offsetof(Uniforms, resolution) == 8);

struct ModelInstance {
    glm::mat4 mvp;      // P V M
    glm::mat4 mvp_full; // P_rev V M
    glm::mat4 mv;       // V M
};
static_assert(sizeof(ModelInstance) == 192);
static_assert(offsetof(ModelInstance, mvp) == 0);
static_assert(offsetof(ModelInstance, mvp_full) == 64);
static_assert(offsetof(ModelInstance, mv) == 128);
