// The camera shots and the frame and instance matrices, against figures worked out by hand.
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "float_match.hpp"
#include "main/camera.hpp"

namespace {

using testfloat::near_ulps;

// glm stores matrices by column, so each argument is a column and a translation appears in the
// fourth one, not along the right-hand edge as on paper.
glm::mat4 columns(glm::vec4 c0, glm::vec4 c1, glm::vec4 c2, glm::vec4 c3) {
    return {c0, c1, c2, c3};
}

// The pointer difference is a row index only because select_shot returns a reference into
// CAMERA_SHOTS itself. A reference to a copy would make it meaningless.
std::size_t shot_row(float t) {
    return static_cast<std::size_t>(&select_shot(t) - CAMERA_SHOTS.data());
}

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// An empty optional means the figure is not checked for that case; zoom is compared every time.
struct CameraCase {
    float t;
    float zoom;
    std::optional<glm::vec4> rotation;
    std::optional<glm::vec3> offset;
    std::optional<glm::mat4> view; // at aspect 1
};

// At t = 1 the quaternion is (s, s, -s, cos 1) with s = sin 1 / sqrt 3 = 0.4858. The view holds
// the inverse rotation times the zoom: the y entry of its first column is 4.4 * 2(xy - wz) =
// 4.3869. Its last column is the negated offset, which the zoom does not scale.
TEST(CameraAt, MovesTheCameraAsTimed) {
    const CameraCase cases[] = {
        {.t = 0.0f,
         .zoom = 3.6f,
         .rotation = glm::vec4{0.0f, 0.0f, 0.0f, 1.0f},
         .offset = glm::vec3{0.0f, 0.0f, 0.0f},
         .view = columns({3.6f, 0, 0, 0}, {0, 3.6f, 0, 0}, {0, 0, 3.6f, 0}, {0, 0, 0, 1})},
        {.t = 1.0f,
         .zoom = 4.4f,
         .rotation = glm::vec4{0.48582348f, 0.48582348f, -0.48582348f, 0.5403023f},
         .offset = glm::vec3{0.0f, -0.1666276f, -0.04207355f},
         .view = columns({0.2459696f, 4.3869405f, 0.2329102f, 0}, {-0.2329102f, 0.2459696f, -4.3869405f, 0},
                         {-4.3869405f, 0.2329102f, 0.2459696f, 0}, {0, 0.1666276f, 0.04207355f, 1})},
        // The last shot, at times where its half angle 1.5 t is exact: (0, sin 1.5t, 0, cos 1.5t).
        {.t = 5.75f, .zoom = 4.0f, .rotation = glm::vec4{0.0f, 0.71720138f, 0.0f, -0.69686597f}},
        {.t = 6.0f, .zoom = 4.0f, .rotation = glm::vec4{0.0f, 0.41211849f, 0.0f, -0.91113026f}},
        {.t = 7.125f, .zoom = 4.0f, .rotation = glm::vec4{0.0f, -0.95291926f, 0.0f, -0.30322415f}},
        {.t = 5.57f, .zoom = 4.0f},
        {.t = 7.15f, .zoom = 4.0f},
        {.t = NaN, .zoom = 4.0f},
    };
    for (const CameraCase& c : cases) {
        SCOPED_TRACE("t = " + std::to_string(c.t));
        // Offset x is never written: a value there must survive.
        CameraPose pose{.camera_offset = {0.25f, 9.0f, 9.0f}};
        camera_at(pose, c.t);
        EXPECT_EQ(pose.camera_zoom, c.zoom);
        EXPECT_EQ(pose.camera_offset.x, 0.25f);
        if (c.rotation) {
            EXPECT_TRUE(near_ulps(pose.camera_rotation, *c.rotation));
        }
        if (c.offset) {
            // The expected offsets have x = 0, so the 0.25 seed is cleared once its survival has
            // been checked. The view comparison below depends on this too, so a case that gives a
            // view must also give an offset.
            pose.camera_offset.x = 0.0f;
            EXPECT_TRUE(near_ulps(pose.camera_offset, *c.offset));
        }
        if (c.view) {
            EXPECT_TRUE(near_ulps(frame_matrices(pose, 1.0f).view, *c.view));
        }
    }
}

TEST(SelectShot, AnEndTimeAlreadyBelongsToTheNextShot) {
    // Seven end times separate eight shots. The last shot has no entry here because it takes every
    // later time.
    const float end_times[] = {0.4f, 1.13f, 1.885f, 2.625f, 3.37f, 4.1f, 5.57f};
    const float zooms[] = {3.6f, 4.4f, 6.0f, 2.4f, 4.44f, 4.44f, 4.44f, 4.0f};
    for (std::size_t row = 0; row < std::size(end_times); ++row) {
        const float end = end_times[row];
        SCOPED_TRACE("end_time " + std::to_string(end));
        // The largest float below the end time. Together with the end itself it pins the boundary
        // to a single step: 0.4 is already row 1, the float just before it still row 0.
        const float before = std::nextafter(end, -1.0f);
        EXPECT_EQ(shot_row(before), row);
        EXPECT_EQ(shot_row(end), row + 1);
        CameraPose pose;
        // Zoom alone cannot tell rows 4, 5 and 6 apart, as all three use 4.44; the row checks
        // above do that. This part shows that camera_at picks its shot by the same boundaries.
        camera_at(pose, before);
        EXPECT_EQ(pose.camera_zoom, zooms[row]);
        camera_at(pose, end);
        EXPECT_EQ(pose.camera_zoom, zooms[row + 1]);
    }
    // NaN compares false with every end time, yet it must still give a valid row, the last one,
    // just as infinity does.
    for (const float late : {5.57f, 6.5f, 7.15f, 1.0e9f, std::numeric_limits<float>::infinity(), NaN}) {
        SCOPED_TRACE("t = " + std::to_string(late));
        EXPECT_EQ(shot_row(late), 7u);
    }
    // A time before the start belongs to the first shot.
    EXPECT_EQ(shot_row(-1.0f), 0u);
}

struct InstanceCase {
    std::string name;
    Transform transform;
    float t;
    float aspect;
    // The test below dereferences all three without checking, so each case has to set them.
    std::optional<glm::mat4> mv, mvp, mvp_full;
};

TEST(InstanceMatrices, FollowTheCameraAndTheTransform) {
    // The show's own instance, so a wrong constant shows in the figures.
    const Transform setup = SETUP_INSTANCE;
    // The figures chain together. At t = 0 the zoom 3.6 times the instance scale 0.2 gives 0.72.
    // The projection multiplies z by -0.1, giving -0.072, and the reversed one by +0.1 and adds 1
    // to the depth. At aspect 2 the x entries of mvp are half those of mv: 0.04919392 becomes
    // 0.02459696.
    const InstanceCase cases[] = {
        {.name = "set-up instance at t = 0, aspect 1",
         .transform = setup,
         .t = 0.0f,
         .aspect = 1.0f,
         .mv = columns({0.72f, 0, 0, 0}, {0, 0.72f, 0, 0}, {0, 0, 0.72f, 0}, {0, 0, 0, 1}),
         .mvp = columns({0.72f, 0, 0, 0}, {0, 0.72f, 0, 0}, {0, 0, -0.072f, 0}, {0, 0, 0, 1}),
         .mvp_full = columns({0.72f, 0, 0, 0}, {0, 0.72f, 0, 0}, {0, 0, 0.072f, 0}, {0, 0, 1, 1})},
        // V is not diagonal here, so a product taken in the wrong order shows.
        {.name = "set-up instance at t = 1, aspect 2",
         .transform = setup,
         .t = 1.0f,
         .aspect = 2.0f,
         .mv = columns({0.04919392f, 0.8773881f, 0.04658204f, 0}, {-0.04658204f, 0.04919392f, -0.8773881f, 0},
                       {-0.8773881f, 0.04658204f, 0.04919392f, 0}, {0, 0.1666276f, 0.04207355f, 1}),
         .mvp =
             columns({0.02459696f, 0.8773881f, -0.004658204f, 0}, {-0.02329102f, 0.04919392f, 0.08773881f, 0},
                     {-0.43869405f, 0.04658204f, -0.004919392f, 0}, {0, 0.1666276f, -0.004207355f, 1}),
         .mvp_full =
             columns({0.02459696f, 0.8773881f, 0.004658204f, 0}, {-0.02329102f, 0.04919392f, -0.08773881f, 0},
                     {-0.43869405f, 0.04658204f, 0.004919392f, 0}, {0, 0.1666276f, 1.0042074f, 1})},
    };
    for (const InstanceCase& c : cases) {
        SCOPED_TRACE(c.name);
        CameraPose pose;
        // The order matters: camera_at fills the pose, frame_matrices reads it, and
        // instance_matrices combines the result with the transform.
        camera_at(pose, c.t);
        const FrameMatrices m = frame_matrices(pose, c.aspect);
        const ModelInstance record =
            instance_matrices(c.transform, m.view, m.projection, m.reversed_projection);
        EXPECT_TRUE(near_ulps(record.mv, *c.mv));
        EXPECT_TRUE(near_ulps(record.mvp, *c.mvp));
        EXPECT_TRUE(near_ulps(record.mvp_full, *c.mvp_full));
    }
}

// With identity view and projections the record shows the model matrix itself.
TEST(InstanceMatrices, ModelMatrixIsTranslationRotationScale) {
    // mv is view times model, and each mvp puts a projection in front, so identities reduce all
    // three to the model matrix.
    const glm::mat4 identity{1.0f};
    // In the first case the top left entry is 1 - 2(0.8² + 0.8²) = -1.56; a normalised quaternion
    // would give 0.36. In the second, half a turn about z and scale 2 give the diagonal (-2, -2,
    // 2), while the translation stays (1, 2, 3).
    const struct {
        std::string name;
        Transform transform;
        glm::mat4 model;
    } cases[] = {
        {"a rotation of length 2 is used as it is",
         {.rotation = {0.4f, 0.8f, 0.8f, 1.6f}, .translation = {0, 0, 0}, .scale = 1.0f},
         columns({-1.56f, 3.2f, -1.92f, 0}, {-1.92f, -0.6f, 2.56f, 0}, {3.2f, 0, -0.6f, 0}, {0, 0, 0, 1})},
        {"the translation is neither scaled nor rotated",
         {.rotation = {0, 0, 1, 0}, .translation = {1, 2, 3}, .scale = 2.0f},
         columns({-2, 0, 0, 0}, {0, -2, 0, 0}, {0, 0, 2, 0}, {1, 2, 3, 1})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ModelInstance record = instance_matrices(c.transform, identity, identity, identity);
        EXPECT_TRUE(near_ulps(record.mv, c.model));
        EXPECT_TRUE(near_ulps(record.mvp, c.model));
        EXPECT_TRUE(near_ulps(record.mvp_full, c.model));
    }
}

// Both projections: x in [-a, a] and y in [-1, 1] fill the image; view z 0..-10 maps to depth 0..1 or 1..0.
TEST(FrameMatrices, ProjectionsMapTheViewBoxToDepthZeroToOne) {
    // Wide, square and tall images are all tried, since only the x scale may change with the
    // aspect.
    for (const float aspect : {1.0f, 2.0f, 0.5f}) {
        SCOPED_TRACE("aspect " + std::to_string(aspect));
        // A default pose is enough, because only the two projections are compared here.
        const FrameMatrices m = frame_matrices(CameraPose{}, aspect);
        EXPECT_TRUE(near_ulps(m.projection,
                              columns({1 / aspect, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -0.1f, 0}, {0, 0, 0, 1})));
        EXPECT_TRUE(near_ulps(m.reversed_projection,
                              columns({1 / aspect, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0.1f, 0}, {0, 0, 1, 1})));
        // At aspect 2 the corner x = 2 is scaled by 1/2 to 1. Depth is -0.1 z in the plain
        // projection and 1 + 0.1 z in the reversed one, so z = -10 gives 1 and 0. The fourth
        // component stays 1, as there is no perspective.
        const glm::vec4 near_corner = {aspect, -1.0f, 0.0f, 1.0f};
        const glm::vec4 far_corner = {-aspect, 1.0f, -10.0f, 1.0f};
        EXPECT_TRUE(near_ulps(m.projection * near_corner, glm::vec4{1, -1, 0, 1}));
        EXPECT_TRUE(near_ulps(m.projection * far_corner, glm::vec4{-1, 1, 1, 1}));
        EXPECT_TRUE(near_ulps(m.reversed_projection * near_corner, glm::vec4{1, -1, 1, 1}));
        EXPECT_TRUE(near_ulps(m.reversed_projection * far_corner, glm::vec4{-1, 1, 0, 1}));
    }
}

TEST(InstanceRecords, OneRecordPerTransformInOrder) {
    CameraPose pose;
    camera_at(pose, 1.0f);
    const FrameMatrices m = frame_matrices(pose, 1.5f);

    // An empty list is valid input and gives no records.
    EXPECT_TRUE(instance_records({}, m).empty());

    std::vector<Transform> transforms;
    // Every transform differs in rotation, translation and scale, so a swapped, repeated or
    // dropped record shows up. Number 3, for example, has scale 3.2 and translation (3, -3, 1.5).
    for (int i = 0; i < 5; ++i) {
        const float f = static_cast<float>(i);
        transforms.push_back(
            {.rotation = {0.1f * f, 0, 0, 1}, .translation = {f, -f, 0.5f * f}, .scale = 0.2f + f});
    }
    const std::vector<ModelInstance> records = instance_records(transforms, m);
    ASSERT_EQ(records.size(), transforms.size());
    // Equal capacity shows that the storage was sized once for the whole list. A vector that
    // doubled as it grew would hold room for 8 after five records.
    EXPECT_EQ(records.capacity(), transforms.size());
    for (std::size_t i = 0; i < transforms.size(); ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        const ModelInstance expected =
            instance_matrices(transforms[i], m.view, m.projection, m.reversed_projection);
        // Exact equality is right here, unlike in the tests above: both sides come from the same
        // calculation on the same inputs, not from rounded figures worked out by hand.
        EXPECT_EQ(records[i].mv, expected.mv);
        EXPECT_EQ(records[i].mvp, expected.mvp);
        EXPECT_EQ(records[i].mvp_full, expected.mvp_full);
    }
}

} // namespace
