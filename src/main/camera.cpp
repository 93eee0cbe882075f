// Camera shots and the matrices built from them, all in 32-bit floats.
#include "main/camera.hpp"

#include <cmath>

#include <glm/ext/matrix_clip_space.hpp>

const CameraShot& select_shot(float t) {
    for (const CameraShot& shot : CAMERA_SHOTS) {
        // A NaN t fails every comparison and so falls through to the last shot.
        if (shot.end_time && *shot.end_time > t) {
            return shot;
        }
    }
    return CAMERA_SHOTS.back();
}

void camera_at(CameraPose& pose, float t) {
    pose.camera_offset.y = std::cos(2.3f * t) * 0.1f + -0.1f;
    pose.camera_offset.z = std::sin(t) * (-0.05f * t);

    const CameraShot& shot = select_shot(t);
    // The angle follows the absolute music time, so the orientation jumps at each shot change.
    const float h = (shot.speed * t) * 0.5f;
    const float s = std::sin(h);
    pose.camera_rotation = {shot.axis.x * s, shot.axis.y * s, shot.axis.z * s, std::cos(h)};
    pose.camera_zoom = shot.zoom;
}

glm::mat4 rotation_matrix(glm::vec4 q) {
    // glm::mat4_cast would give the same for a unit q; written out so a non-unit q is used as it is.
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    return {
        {1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + w * z), 2.0f * (x * z - w * y), 0.0f},
        {2.0f * (x * y - w * z), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + w * x), 0.0f},
        {2.0f * (x * z + w * y), 2.0f * (y * z - w * x), 1.0f - 2.0f * (x * x + y * y), 0.0f},
        {0.0f, 0.0f, 0.0f, 1.0f},
    };
}

namespace {

// T(translation) R(q) S(scale): the rotation's columns scaled, the translation in column 3, never rotated.
glm::mat4 translate_rotate_scale(glm::vec3 translation, glm::vec4 q, float scale) {
    glm::mat4 m = rotation_matrix(q);
    m[0] *= scale;
    m[1] *= scale;
    m[2] *= scale;
    m[3] = glm::vec4(translation, 1.0f);
    return m;
}

} // namespace

FrameMatrices frame_matrices(const CameraPose& pose, float aspect) {
    const glm::vec4 q = pose.camera_rotation;
    const glm::vec4 conjugate = {-q.x, -q.y, -q.z, q.w};
    // The _ZO form maps depth to 0..1; plain glm::ortho would give -1..1 by default.
    return {
        .view = translate_rotate_scale(-pose.camera_offset, conjugate, pose.camera_zoom),
        .projection = glm::orthoRH_ZO(-aspect, aspect, -1.0f, 1.0f, 0.0f, 10.0f),
        .reversed_projection = glm::orthoRH_ZO(-aspect, aspect, -1.0f, 1.0f, 10.0f, 0.0f),
    };
}

namespace {

// The projections' products with the view are formed first, then taken with the model matrix.
ModelInstance instance_from(const Transform& transform, const glm::mat4& view,
                            const glm::mat4& projection_view, const glm::mat4& reversed_projection_view) {
    const glm::mat4 model =
        translate_rotate_scale(transform.translation, transform.rotation, transform.scale);
    return {
        .mvp = projection_view * model,
        .mvp_full = reversed_projection_view * model,
        .mv = view * model,
    };
}

} // namespace

ModelInstance instance_matrices(const Transform& transform, const glm::mat4& view,
                                const glm::mat4& projection, const glm::mat4& reversed_projection) {
    return instance_from(transform, view, projection * view, reversed_projection * view);
}

std::vector<ModelInstance> instance_records(std::span<const Transform> transforms,
                                            const FrameMatrices& matrices) {
    // The two projection-view products are the same for every instance: formed once per frame.
    const glm::mat4 projection_view = matrices.projection * matrices.view;
    const glm::mat4 reversed_projection_view = matrices.reversed_projection * matrices.view;
    std::vector<ModelInstance> records;
    records.reserve(transforms.size());
    for (const Transform& transform : transforms) {
        records.push_back(instance_from(transform, matrices.view, projection_view, reversed_projection_view));
    }
    return records;
}
