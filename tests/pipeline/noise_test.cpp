// The wedge's noise functions, taken from the embedded fragment program and run on the GPU, against the
// C++ reference and the known figures.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pipeline/shaders.hpp"
#include "scene_support.hpp"
#include "wedge_reference.hpp"

namespace {

namespace ref = reference;
using scene_test::make_buffer_of;
using scene_test::read_values;

// For each case: hash of the cell, noised at the point, and the curl noise's field and curl at the point
// with the wedge's offsets and the scale in the point's w.
constexpr std::string_view HARNESS = R"(
@group(0) @binding(0) var<storage, read> cells: array<vec4<u32>>;
@group(0) @binding(1) var<storage, read> points: array<vec4<f32>>;
@group(0) @binding(2) var<storage, read_write> results: array<vec4<f32>>;

@compute @workgroup_size(1)
fn run_noise(@builtin(global_invocation_id) id: vec3<u32>) {
    let i = id.x;
    results[4u * i] = vec4<f32>(package_shared_noise_hash(cells[i].xyz), 0.0);
    results[4u * i + 1u] = package_shared_noise_noised(points[i].xyz);
    let c = package_shared_noise__1curl_noise(points[i].xyz, vec3<f32>(9999.0, 0.0, 0.0),
                                              vec3<f32>(0.0, 9999.0, 0.0), points[i].w);
    results[4u * i + 2u] = vec4<f32>(c.field, 0.0);
    results[4u * i + 3u] = vec4<f32>(c.curl, 0.0);
}
)";

// One case's four result vectors. noised keeps the value in x and the derivative in y, z and w;
// the other three drop the padding the harness writes in w.
struct GpuNoise {
    glm::vec3 hash;
    glm::vec4 noised;
    glm::vec3 field;
    glm::vec3 curl;
};

class NoiseTest : public testgpu::GpuTest {
  protected:
    // The program's own noise items: everything from the hash to the end of the fragment program.
    static std::vector<GpuNoise> evaluate(const std::vector<glm::uvec4>& cells,
                                          const std::vector<glm::vec4>& points) {
        // The harness can stand in front of the functions it calls, since WGSL lets module-scope
        // declarations be used before they appear. The search text has to match the function's
        // name in the embedded program.
        const std::string program =
            std::string{HARNESS} +
            scene_test::text_from(embedded::wedge_fragment_wgsl, "fn package_shared_noise_hash");
        // Cells and points must be equally long: the number of cases comes from cells, and the
        // harness reads both arrays at the same index.
        gpu::Buffer cell_buffer = make_buffer_of<glm::uvec4>(WGPUBufferUsage_Storage, cells);
        gpu::Buffer point_buffer = make_buffer_of<glm::vec4>(WGPUBufferUsage_Storage, points);
        // Four vec4 for each case, so 64 cases take 64 * 4 * 16 = 4096 bytes.
        gpu::Buffer results =
            scene_test::make_buffer(WGPUBufferUsage_Storage, cells.size() * 4 * sizeof(glm::vec4));
        // The binding numbers repeat those declared in the harness. Its workgroup size is 1, so
        // one workgroup for each case makes id.x the case number.
        scene_test::run_compute(program,
                                {{.binding = 0, .buffer = cell_buffer.get(), .size = WGPU_WHOLE_SIZE},
                                 {.binding = 1, .buffer = point_buffer.get(), .size = WGPU_WHOLE_SIZE},
                                 {.binding = 2, .buffer = results.get(), .size = WGPU_WHOLE_SIZE}},
                                static_cast<std::uint32_t>(cells.size()));
        const std::vector<glm::vec4> raw = read_values<glm::vec4>(results.get(), cells.size() * 4);
        std::vector<GpuNoise> out;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            // Reads back in the order the harness writes: hash at 4i, noised at 4i + 1, field at
            // 4i + 2, curl at 4i + 3.
            out.push_back({glm::vec3(raw[4 * i]), raw[4 * i + 1], glm::vec3(raw[4 * i + 2]),
                           glm::vec3(raw[4 * i + 3])});
        }
        return out;
    }
};

void expect_near(glm::vec4 actual, glm::vec4 expected, float tolerance) {
    for (int c = 0; c < 4; ++c) {
        EXPECT_NEAR(actual[c], expected[c], tolerance) << "component " << c;
    }
}
// Both sides get the same fourth component, so that comparison cannot fail.
void expect_near(glm::vec3 actual, glm::vec3 expected, float tolerance) {
    expect_near(glm::vec4(actual, 0.0F), glm::vec4(expected, 0.0F), tolerance);
}

TEST(NoiseReference, HashHoldsTheKnownStates) {
    // Integer states are compared exactly, since a single wrong bit in a hash means a different
    // result.
    EXPECT_EQ(ref::hash_bits({0, 0, 0}), glm::uvec3(2611992518U, 2833812075U, 1058359340U));
    EXPECT_EQ(ref::hash_bits({2147483647U, 2147483647U, 2147483647U}),
              glm::uvec3(3147992896U, 1557053059U, 684001890U));
    // The same state as the first one above, divided by 2^32: 2611992518 / 4294967296 = 0.608152.
    expect_near(ref::hash({0, 0, 0}), {0.608152F, 0.659798F, 0.246418F}, 1e-6F);
}

TEST(NoiseReference, CellsAreNumberedFromTheMiddleOfTheUnsignedRange) {
    // The cell is the floor of the coordinate plus 2147483647, so cells left of the origin do not
    // wrap: -0.5 has floor -1 and gives 2147483646, while 1.5 has floor 1 and gives 2147483648.
    EXPECT_EQ(ref::cell({-0.5F, 0.0F, 1.5F}), glm::uvec3(2147483646U, 2147483647U, 2147483648U));
}

// The analytic derivative agrees with central differences of the value, inside cells.
TEST(NoiseReference, DerivativeMatchesFiniteDifferences) {
    // The fixed seed repeats the same points on each run, so a failure can be reproduced.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(-6.0F, 6.0F);
    constexpr float h = 1e-3F;
    for (int n = 0; n < 50; ++n) {
        const glm::vec3 x{coordinate(random), coordinate(random), coordinate(random)};
        SCOPED_TRACE(testing::Message() << "x = " << x.x << ", " << x.y << ", " << x.z);
        const glm::vec4 at = ref::noised(x);
        for (int axis = 0; axis < 3; ++axis) {
            glm::vec3 step{0.0F};
            step[axis] = h;
            // Moves one axis by h to either side, a distance of 0.002 in all. The wide tolerance
            // below leaves room for float rounding, which dividing by so small a distance
            // magnifies.
            const float numeric = (ref::noised(x + step).x - ref::noised(x - step).x) / (2.0F * h);
            // Component 0 is the value, so the derivative along an axis sits one place further on.
            EXPECT_NEAR(at[axis + 1], numeric, 2e-2F) << "axis " << axis;
        }
    }
}

TEST_F(NoiseTest, KnownFiguresAtTheOrigin) {
    // The two inputs are independent: the hash is taken of the raw cell (0, 0, 0), while noised
    // works out its own cell from the point, which at the origin is 2147483647 on each axis.
    const std::vector<GpuNoise> gpu = evaluate({{0, 0, 0, 0}}, {{0.0F, 0.0F, 0.0F, 1.0F}});
    expect_near(gpu[0].hash, {0.608152F, 0.659798F, 0.246418F}, 1e-6F);
    // The derivative is the second state of HashHoldsTheKnownStates over 2^32: 3147992896 /
    // 4294967296 = 0.732949.
    expect_near(gpu[0].noised, {0.0F, 0.732949F, 0.362530F, 0.159257F}, 1e-6F);
}

// At a lattice point the value is 0 and the derivative is that corner's hash.
TEST_F(NoiseTest, LatticePointsGiveZeroAndTheirCornerHash) {
    const std::vector<glm::vec4> points = {{3, -2, 7, 1}, {-1, -1, -1, 1}, {0, 5, -9, 1}, {12, 0, 0, 1}};
    // Only the number of cells matters here, as the hash results are not looked at.
    const std::vector<GpuNoise> gpu = evaluate(std::vector<glm::uvec4>(points.size()), points);
    for (std::size_t i = 0; i < points.size(); ++i) {
        SCOPED_TRACE(i);
        // The point (3, -2, 7) lies in cell (2147483650, 2147483645, 2147483654).
        const glm::vec3 corner = ref::hash(ref::cell(glm::vec3(points[i])));
        expect_near(gpu[i].noised, glm::vec4(0.0F, corner), 1e-6F);
    }
}

// Random cells and points, negative ones included, and points where the wedge samples the noise.
TEST_F(NoiseTest, AgreesWithTheReferenceAtRandomPoints) {
    std::mt19937 random(2024);
    // Without bounds the distribution covers the whole 32-bit range, so the hash is also tried on
    // cells far from those the points reach.
    std::uniform_int_distribution<std::uint32_t> bits;
    std::uniform_real_distribution<float> coordinate(-40.0F, 40.0F);
    std::uniform_real_distribution<float> unit(0.0F, 1.0F);
    std::vector<glm::uvec4> cells;
    std::vector<glm::vec4> points;
    for (int n = 0; n < 48; ++n) {
        cells.push_back({bits(random), bits(random), bits(random), 0});
        points.push_back({coordinate(random), coordinate(random), coordinate(random), 1.0F});
    }
    for (int n = 0; n < 16; ++n) {
        cells.push_back({bits(random), bits(random), bits(random), 0});
        // These cases use a curl scale of 10 where the first 48 use 1. Here z runs up to 0.4 *
        // 7.15 = 2.86.
        points.push_back({0.5F * unit(random), unit(random), 0.4F * 7.15F * unit(random), 10.0F});
    }
    const std::vector<GpuNoise> gpu = evaluate(cells, points);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "case " << i << ": " << points[i].x << ", " << points[i].y << ", "
                                        << points[i].z << " scale " << points[i].w);
        expect_near(gpu[i].hash, ref::hash(glm::uvec3(cells[i])), 1e-6F);
        expect_near(gpu[i].noised, ref::noised(glm::vec3(points[i])), 2e-4F);
        // The two offsets must equal those written into the harness, or field and curl would be
        // compared at different places.
        const ref::FieldCurl expected =
            ref::curl_noise(glm::vec3(points[i]), {9999.0F, 0.0F, 0.0F}, {0.0F, 9999.0F, 0.0F}, points[i].w);
        expect_near(gpu[i].field, expected.field, 2e-4F);
        expect_near(gpu[i].curl, expected.curl, 2e-3F);
    }
}

} // namespace
