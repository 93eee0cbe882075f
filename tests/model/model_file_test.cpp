// The committed model: one mesh of one primitive, closed and wound counter-clockwise from outside
// (the renderer counts its front and back faces), about 4 units long and centred.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>

#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include "model/model.hpp"

namespace {

using model::Float3;

// The left operand is the end point: minus(b, a) is the edge running from a to b.
Float3 minus(const Float3& a, const Float3& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Float3 cross(const Float3& a, const Float3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// Casting one factor makes each product and the sum double, so adding up thousands of small signed
// volumes loses little to rounding. The components cross returns are still rounded to float.
double dot(const Float3& a, const Float3& b) {
    return double(a[0]) * b[0] + double(a[1]) * b[1] + double(a[2]) * b[2];
}

class ModelFile : public ::testing::Test {
  protected:
    // Runs once for the suite, so the tests share one parsed model and must not change it.
    static void SetUpTestSuite() {
        auto result = model::read(SHOW_MODEL_FILE);
        // A failed ASSERT returns from this function before the std::get below. The streamed
        // message is evaluated only on failure, when the result does hold a Failure.
        ASSERT_TRUE(std::holds_alternative<Model>(result)) << std::get<model::Failure>(result).message;
        bone_ = std::get<Model>(std::move(result));
    }
    // The division drops an incomplete last triangle, so triangle(t) stays inside the index list
    // for each t below this count.
    static std::size_t triangle_count() { return bone_.indices.size() / 3; }
    static std::array<std::uint32_t, 3> triangle(std::size_t t) {
        return {bone_.indices[3 * t], bone_.indices[3 * t + 1], bone_.indices[3 * t + 2]};
    }
    // Indexes directly, relying on the range that TriangleCountInRangeAndIndicesValid checks.
    static const Float3& position(std::uint32_t i) { return bone_.vertices[i].model_position; }
    static inline Model bone_;
};

TEST_F(ModelFile, HoldsOneMeshOfOnePrimitive) {
    tinygltf::TinyGLTF reader;
    tinygltf::Model document;
    std::string error, warning;
    // Parses the container a second time, because the vertex and index lists in bone_ do not tell
    // how many meshes and primitives they came from.
    ASSERT_TRUE(reader.LoadBinaryFromFile(&document, &error, &warning, SHOW_MODEL_FILE)) << error;
    ASSERT_EQ(document.meshes.size(), 1u);
    ASSERT_EQ(document.meshes[0].primitives.size(), 1u);
    const auto& primitive = document.meshes[0].primitives[0];
    EXPECT_TRUE(primitive.attributes.contains("POSITION"));
    EXPECT_TRUE(primitive.attributes.contains("NORMAL"));
    // tinygltf leaves the accessor number at -1 for a primitive without indices.
    EXPECT_GE(primitive.indices, 0);
}

TEST_F(ModelFile, TriangleCountInRangeAndIndicesValid) {
    ASSERT_EQ(bone_.indices.size() % 3, 0u);
    EXPECT_GE(triangle_count(), 10000u);
    EXPECT_LE(triangle_count(), 30000u);
    // If the largest index fits, all do. The last vertex is size() - 1, hence strictly less.
    EXPECT_LT(*std::max_element(bone_.indices.begin(), bone_.indices.end()), bone_.vertices.size());
}

// Every directed edge once and its reverse once: no hole, no fold, no flipped triangle.
TEST_F(ModelFile, IsClosedAndConsistentlyWound) {
    // The key is ordered, so {1, 2} and {2, 1} are separate entries. Corners are matched by index
    // and not by position: duplicated vertices along a seam would count as open edges.
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> edges;
    for (std::size_t t = 0; t < triangle_count(); ++t) {
        const auto [a, b, c] = triangle(t);
        // The edge check below would miss a repeated corner: (5, 5, 9) gives {5, 5}, {5, 9} and
        // {9, 5}, each used once and each with its reverse.
        ASSERT_TRUE(a != b && b != c && c != a) << "degenerate triangle " << t;
        ++edges[{a, b}];
        ++edges[{b, c}];
        ++edges[{c, a}];
    }
    std::size_t faults = 0;
    for (const auto& [edge, uses] : edges) {
        const auto reverse = edges.find({edge.second, edge.first});
        // Triangles (0, 1, 2) and (2, 1, 3) share an edge as {1, 2} and {2, 1}, which is right.
        // Wound as (1, 2, 3), the second would use {1, 2} twice and leave no reverse. The end()
        // test must come before reverse is read.
        faults += uses != 1 || reverse == edges.end() || reverse->second != 1;
    }
    EXPECT_EQ(faults, 0u);
}

// A positive enclosed volume means counter-clockwise seen from outside.
TEST_F(ModelFile, WindsCounterClockwiseFromOutside) {
    double volume = 0;
    std::size_t disagreeing_normals = 0;
    for (std::size_t t = 0; t < triangle_count(); ++t) {
        const auto [a, b, c] = triangle(t);
        // Signed volume of the tetrahedron from the origin to the triangle: corners (1,0,0),
        // (0,1,0), (0,0,1) add 1/6. Triangles facing the origin subtract, so the sum over a closed
        // mesh does not depend on where the origin lies.
        volume += dot(position(a), cross(position(b), position(c))) / 6;
        const Float3 face = cross(minus(position(b), position(a)), minus(position(c), position(a)));
        const auto& n = bone_.vertices;
        // Adds 1 when the three vertex normals together point away from the face or at right
        // angles to it. A triangle without area gives 0 and counts too.
        disagreeing_normals +=
            dot(face, n[a].model_normal) + dot(face, n[b].model_normal) + dot(face, n[c].model_normal) <= 0;
    }
    EXPECT_GT(volume, 0.1);
    EXPECT_EQ(disagreeing_normals, 0u);
}

TEST_F(ModelFile, NormalsAreUnitLength) {
    for (const auto& vertex : bone_.vertices) {
        ASSERT_NEAR(std::sqrt(dot(vertex.model_normal, vertex.model_normal)), 1.0, 1e-3);
    }
}

TEST_F(ModelFile, IsCentredAndAboutFourUnitsLongAlongY) {
    // The bounds start inside out, so the first vertex replaces both.
    Float3 lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
    for (const auto& vertex : bone_.vertices) {
        for (int axis = 0; axis < 3; ++axis) {
            lo[axis] = std::min(lo[axis], vertex.model_position[axis]);
            hi[axis] = std::max(hi[axis], vertex.model_position[axis]);
        }
    }
    for (int axis = 0; axis < 3; ++axis) {
        // The sum is twice the centre's offset, so the centre may be 0.025 off: -1.98 and 2.02 sum
        // to 0.04 and pass.
        EXPECT_NEAR(lo[axis] + hi[axis], 0.0f, 0.05f) << "axis " << axis;
    }
    EXPECT_NEAR(hi[1] - lo[1], 4.0f, 0.2f);
    EXPECT_LT(hi[0] - lo[0], 0.5f * (hi[1] - lo[1]));
    EXPECT_LT(hi[2] - lo[2], 0.5f * (hi[1] - lo[1]));
}

} // namespace
