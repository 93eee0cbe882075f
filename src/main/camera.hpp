// The camera: timed shots from the music clock, the frame's view and projections, and per-instance matrices.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "pipeline/records.hpp"

// One instance's placement; its model matrix is T(translation) R(rotation) S(scale).
struct Transform {
    glm::vec4 rotation; // quaternion (x, y, z, w), used as given: never normalised
    glm::vec3 translation;
    float scale;
};
static_assert(sizeof(Transform) == 32);
static_assert(offsetof(Transform, rotation) == 0);
static_assert(offsetof(Transform, translation) == 16);
static_assert(offsetof(Transform, scale) == 28);

// One timed shot: it lasts until end_time (music seconds); the last shot never ends.
// The show's one instance: unrotated, at the origin, a fifth of the model's size.
inline constexpr Transform SETUP_INSTANCE = {
    .rotation = {0.0f, 0.0f, 0.0f, 1.0f}, .translation = {0.0f, 0.0f, 0.0f}, .scale = 0.2f};

struct CameraShot {
    std::optional<float> end_time;
    float zoom;
    glm::vec3 axis; // unit vector
    float speed;    // radians per second
};

inline constexpr std::array<CameraShot, 8> CAMERA_SHOTS = {{
    {.end_time = 0.4f, .zoom = 3.6f, .axis = {0.70710677f, 0.70710677f, 0.0f}, .speed = 8.0f},
    {.end_time = 1.13f, .zoom = 4.4f, .axis = {0.57735026f, 0.57735026f, -0.57735026f}, .speed = 2.0f},
    {.end_time = 1.885f, .zoom = 6.0f, .axis = {1.0f, 0.0f, 0.0f}, .speed = 11.0f},
    {.end_time = 2.625f, .zoom = 2.4f, .axis = {-0.70710677f, 0.0f, 0.70710677f}, .speed = 15.0f},
    {.end_time = 3.37f, .zoom = 4.44f, .axis = {0.0f, 0.0f, 1.0f}, .speed = 9.0f},
    {.end_time = 4.1f, .zoom = 4.44f, .axis = {0.0f, -0.70710677f, 0.70710677f}, .speed = 6.0f},
    {.end_time = 5.57f, .zoom = 4.44f, .axis = {1.0f, 0.0f, 0.0f}, .speed = 4.0f},
    {.end_time = std::nullopt, .zoom = 4.0f, .axis = {0.0f, 1.0f, 0.0f}, .speed = 3.0f},
}};

// The camera values the state keeps; camera_at overwrites them on every redraw.
struct CameraPose {
    glm::vec4 camera_rotation = {0.0f, 0.0f, 0.0f, 1.0f};
    glm::vec3 camera_offset = {0.0f, 0.0f, 0.0f};
    float camera_zoom = 0.0f;
};

// The view and the two orthographic projections (depth 0 to 1) shared by every instance of a frame.
struct FrameMatrices {
    glm::mat4 view;
    glm::mat4 projection;          // depth 0 at the near plane
    glm::mat4 reversed_projection; // depth 1 at the near plane
};

// The first shot whose end_time is strictly greater than t; the last shot when none is (also for NaN).
const CameraShot& select_shot(float t);

// Moves the camera to music time t: writes offset y and z, rotation and zoom; offset x stays as it is.
void camera_at(CameraPose& pose, float t);

// The unit-quaternion rotation formula applied to q as given, without normalising it.
glm::mat4 rotation_matrix(glm::vec4 q);

FrameMatrices frame_matrices(const CameraPose& pose, float aspect);

ModelInstance instance_matrices(const Transform& transform, const glm::mat4& view,
                                const glm::mat4& projection, const glm::mat4& reversed_projection);

// One record per transform, in order, in a list allocated once at its final size.
std::vector<ModelInstance> instance_records(std::span<const Transform> transforms,
                                            const FrameMatrices& matrices);
