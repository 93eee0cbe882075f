// The wedge programs on the GPU: the vertex program's fan run as a compute job, and the fragment program
// drawn with constant inputs, both against the C++ reference and the known figures.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pipeline/records.hpp"
#include "pipeline/shaders.hpp"
#include "scene_support.hpp"
#include "wedge_reference.hpp"

namespace {

namespace ref = reference;
using scene_test::make_buffer_of;
using scene_test::read_values;

// Appended to the vertex program, so it can call that program's function directly. Each vertex
// fills two vec4 slots, position at 2k and uv at 2k + 1. The results sit at binding 1 because
// binding 0 carries the uniforms.
constexpr std::string_view VERTEX_HARNESS = R"(
@group(0) @binding(1) var<storage, read_write> results: array<vec4<f32>>;

@compute @workgroup_size(1)
fn run_vertices(@builtin(global_invocation_id) id: vec3<u32>) {
    let out = wedge_vs_main(id.x);
    results[2u * id.x] = out.position;
    results[2u * id.x + 1u] = vec4<f32>(out.uv, 0.0, 0.0);
}
)";

// Runs the real vertex text through a compute pass, since vertex outputs cannot be read back
// directly. Both tests go through evaluate and get 64 vertices in index order.
class WedgeVertexTest : public testgpu::GpuTest {
  protected:
    // The vertex program with its entry point turned into a function that the harness calls.
    static std::vector<ref::WedgeVertex> evaluate(float aspect_ratio) {
        // WGSL does not allow calling an entry point, so the @vertex and @builtin attributes are
        // stripped. This also leaves run_vertices as the sole entry point, which run_compute
        // relies on. The match is on the exact text, line break included, so reformatting the
        // shader's signature fails the test here.
        const std::string program =
            scene_test::replace_once(embedded::wedge_vertex_wgsl,
                                     "@vertex\nfn vs_main(@builtin(vertex_index) vertex_index: u32)",
                                     "fn wedge_vs_main(vertex_index: u32)") +
            std::string{VERTEX_HARNESS};
        const Uniforms uniforms{.time = 0.0F, .aspect_ratio = aspect_ratio, .resolution = {64.0F, 64.0F}};
        gpu::Buffer uniform_buffer =
            make_buffer_of<Uniforms>(WGPUBufferUsage_Uniform, std::span(&uniforms, 1));
        // Two vec4 for each of 64 vertices, 2048 bytes. An array of vec4<f32> has a 16-byte stride
        // in WGSL, the size of glm::vec4, so the buffer can be read back without repacking.
        gpu::Buffer results = scene_test::make_buffer(WGPUBufferUsage_Storage, 64 * 2 * sizeof(glm::vec4));
        scene_test::run_compute(program,
                                {{.binding = 0, .buffer = uniform_buffer.get(), .size = WGPU_WHOLE_SIZE},
                                 {.binding = 1, .buffer = results.get(), .size = WGPU_WHOLE_SIZE}},
                                64);
        const std::vector<glm::vec4> raw = read_values<glm::vec4>(results.get(), 128);
        std::vector<ref::WedgeVertex> vertices;
        for (std::size_t k = 0; k < 64; ++k) {
            vertices.push_back({raw[2 * k], glm::vec2(raw[2 * k + 1])});
        }
        return vertices;
    }
};

TEST_F(WedgeVertexTest, FanCornersForAspectOneAndTwo) {
    // Figures worked out apart from the reference port, so a mistake shared by port and shader
    // would still show. Vertex 0 has radius 0.48 at -45 degrees: x = -0.48 * 0.70711 = -0.33941
    // and y = -1.4 + 0.33941 = -1.06059.
    const struct {
        unsigned k;
        glm::vec2 position; // at aspect 1
        glm::vec2 uv;
    } cases[] = {
        {0, {-0.33941F, -1.06059F}, {0.0F, 0.0F}},
        {1, {-1.69706F, 0.29706F}, {0.0F, 1.0F}},
        {32, {0.0F, -0.92F}, {0.5F, 0.0F}},
        {33, {0.0F, 1.0F}, {0.5F, 1.0F}},
        {62, {0.32235F, -1.04434F}, {31.0F / 32.0F, 0.0F}},
        {63, {1.61174F, 0.37828F}, {31.0F / 32.0F, 1.0F}},
    };
    for (float aspect : {1.0F, 2.0F}) {
        const std::vector<ref::WedgeVertex> vertices = evaluate(aspect);
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "aspect " << aspect << ", vertex " << c.k);
            const ref::WedgeVertex& v = vertices[c.k];
            // The aspect ratio divides x alone: vertex 63 moves from 1.61174 to 0.80587 at aspect
            // 2, while y stays at 0.37828.
            EXPECT_NEAR(v.position.x, c.position.x / aspect, 1e-5F);
            EXPECT_NEAR(v.position.y, c.position.y, 1e-5F);
            EXPECT_EQ(v.position.z, 0.5F);
            EXPECT_EQ(v.position.w, 1.0F);
            // Compared exactly, since u is a whole number over 32 and v is 0 or 1, all of which
            // floats hold without rounding. The positions pass through sine and cosine and need a
            // tolerance.
            EXPECT_EQ(v.uv, c.uv);
        }
    }
}

// Covers all 64 vertices where the table above has six, with a wide, a square and a narrow aspect.
// The last one multiplies x by four.
TEST_F(WedgeVertexTest, EveryVertexFollowsTheFanFormula) {
    for (float aspect : {1.0F, 16.0F / 9.0F, 0.25F}) {
        const std::vector<ref::WedgeVertex> vertices = evaluate(aspect);
        for (unsigned k = 0; k < 64; ++k) {
            SCOPED_TRACE(testing::Message() << "aspect " << aspect << ", vertex " << k);
            const ref::WedgeVertex expected = ref::wedge_vertex(k, aspect);
            EXPECT_NEAR(vertices[k].position.x, expected.position.x, 1e-5F);
            EXPECT_NEAR(vertices[k].position.y, expected.position.y, 1e-5F);
            EXPECT_EQ(vertices[k].uv, expected.uv);
        }
    }
}

// Draws one pixel column per case with a constant fan coordinate, so the fragment program sees exact inputs.
constexpr std::string_view COLUMNS_VERTEX = R"(
@group(3) @binding(0) var<storage, read> cases: array<vec2<f32>>;

struct Column {
    @builtin(position) position: vec4<f32>,
    @location(0) uv: vec2<f32>,
}

@vertex
fn columns(@builtin(vertex_index) k: u32, @builtin(instance_index) i: u32) -> Column {
    let n = f32(arrayLength(&cases));
    let corner = vec2<f32>(f32(k & 1u), f32(k >> 1u));
    let x0 = -1.0 + 2.0 * f32(i) / n;
    let x1 = -1.0 + 2.0 * f32(i + 1u) / n;
    var out: Column;
    out.position = vec4<f32>(mix(x0, x1, corner.x), mix(-1.0, 1.0, corner.y), 0.5, 1.0);
    out.uv = cases[i];
    return out;
}
)";

// The inputs that stay the same over one draw; what varies from column to column is the fan
// coordinate and, in the resolved case, the marks.
struct Scenario {
    float time;
    std::uint32_t stencil; // the face count under every sample
    std::uint8_t previous; // the previous frame's value in every channel
};

// Samples that carry another face count than the scenario's: sample s of column i when bit s of masks[i]
// is set.
struct Marks {
    // Default marks have no masks, and render takes the empty list as a sign to skip marking and
    // its readback check altogether.
    std::uint32_t stencil = 0;
    std::vector<std::uint32_t> masks;
};

// Where the fragment program draws: one exact sample per pixel, or four samples resolved into one pixel
// (32-bit float targets cannot be multisampled, so that one keeps half floats).
struct Output {
    // The three fields must agree with each other: bytes_per_texel drives the readback, and render
    // picks its decoder by the format.
    WGPUTextureFormat format;
    std::uint32_t sample_count;
    std::uint32_t bytes_per_texel;
};
// Four 32-bit channels make 16 bytes a texel, four 16-bit ones make 8. The sample count of
// RESOLVED has to match the four samples of the stencil texture, so that each fragment sample has
// a count of its own.
constexpr Output SINGLE_SAMPLE = {WGPUTextureFormat_RGBA32Float, 1, 16};
constexpr Output RESOLVED = {WGPUTextureFormat_RGBA16Float, 4, 8};

// Decodes a finite half float: one sign bit, five exponent bits, ten mantissa bits. 0x3C00 has
// exponent 15 and mantissa 0, so 1024 * 2^-10 = 1; 0xC000 has exponent 16 and the sign bit, giving
// -2. Exponent 0 has no implied leading bit, hence the fixed scale of 2^-24.
float half_value(std::uint16_t bits) {
    const int exponent = (bits >> 10) & 0x1F;
    const int mantissa = bits & 0x3FF;
    const float magnitude =
        exponent == 0 ? std::ldexp(float(mantissa), -24) : std::ldexp(float(1024 + mantissa), exponent - 25);
    return (bits & 0x8000) != 0 ? -magnitude : magnitude;
}

// Each draw renders a row of eight pixels, one for each fan coordinate, and returns their colours
// in the order of `uvs`. The tests differ only in the scenario, the marks and the output they pass
// to render.
class WedgeFragmentTest : public testgpu::GpuTest {
  protected:
    // Must equal uvs.size(): it is the width of the target and the instance count, while the
    // vertex program divides clip space by the length of the case array.
    static constexpr std::uint32_t N = 8;
    // The tests refer to columns by position: 2 is uv (0.5, 0) on the inner arc and 3 is uv (0.5,
    // 1) on the outer one. Reordering the list breaks CrossSectionColoursOnBothArcs and
    // NoCountNoCrossSection.
    const std::vector<glm::vec2> uvs = {{0.0F, 0.0F},     {0.0F, 1.0F},  {0.5F, 0.0F}, {0.5F, 1.0F},
                                        {0.96875F, 0.5F}, {0.25F, 0.3F}, {0.7F, 0.9F}, {0.1F, 0.05F}};

    // The colour the fragment program writes for each case of `uvs`.
    std::vector<glm::vec4> draw(const Scenario& scenario) { return render(scenario, {}, SINGLE_SAMPLE); }

    // The same into four samples per pixel, with the marked samples' counts, after the resolve.
    std::vector<glm::vec4> draw_resolved(const Scenario& scenario, const Marks& marks) {
        return render(scenario, marks, RESOLVED);
    }

  private:
    // Prepares the inputs, draws once, waits and decodes the pixels. The stencil texture is filled
    // by passes of its own before the draw, in which it is only a shader input. Everything is
    // created anew on each call, so no state carries over between scenarios.
    std::vector<glm::vec4> render(const Scenario& scenario, const Marks& marks, const Output& output) {
        WGPUDevice device = this->device();
        gpu::ShaderModule columns = gpu::create_shader_module(device, "Columns", COLUMNS_VERTEX);
        gpu::ShaderModule wedge =
            gpu::create_shader_module(device, "Wedge Fragment Shader", embedded::wedge_fragment_wgsl);
        const WGPUColorTargetState target = {.format = output.format, .writeMask = WGPUColorWriteMask_All};
        const WGPUFragmentState fragment = {
            .module = wedge.get(), .entryPoint = WGPU_STRING_VIEW_INIT, .targetCount = 1, .targets = &target};
        // The pipeline has no depth-stencil state, because the face counts are read as a texture
        // and not tested against. The derived layout merges the groups of both programs: the cases
        // sit in group 3, clear of groups 0 to 2, which the fragment program uses.
        const WGPURenderPipelineDescriptor descriptor = {
            .layout = nullptr,
            .vertex = {.module = columns.get(), .entryPoint = WGPU_STRING_VIEW_INIT},
            .primitive = {.topology = WGPUPrimitiveTopology_TriangleStrip},
            .multisample = {.count = output.sample_count, .mask = ~0U},
            .fragment = &fragment,
        };
        gpu::RenderPipeline pipeline{wgpuDeviceCreateRenderPipeline(device, &descriptor)};

        const Uniforms uniforms{
            .time = scenario.time, .aspect_ratio = float(N), .resolution = {float(N), 1.0F}};
        gpu::Buffer uniform_buffer =
            make_buffer_of<Uniforms>(WGPUBufferUsage_Uniform, std::span(&uniforms, 1));
        gpu::Buffer case_buffer = make_buffer_of<glm::vec2>(WGPUBufferUsage_Storage, uvs);

        // Four samples in both output modes, because the fragment program binds the counts as a
        // multisampled texture even when it draws into a single-sample target.
        gpu::Texture stencil = scene_test::make_depth_stencil(N, 1);
        gpu::TextureView stencil_attachment = scene_test::make_view(stencil.get());
        // The clear has to come before the marks: it gives every sample the scenario's count, and
        // the marks then load that and overwrite some of it.
        scene_test::clear_depth_stencil(stencil_attachment.get(), 0.0F, scenario.stencil);
        if (!marks.masks.empty()) {
            EXPECT_EQ(marks.masks.size(), N);
            scene_test::mark_stencil_samples(stencil_attachment.get(), 1, marks.stencil, marks.masks);
            // Reads the counts back before drawing, so that a marking error is not mistaken for a
            // shader error. For mask 0b0110, marked count 3 and background 0, the pixel must read
            // 0, 3, 3, 0.
            std::vector<std::uint32_t> expected;
            for (const std::uint32_t mask : marks.masks) {
                for (std::uint32_t s = 0; s < 4; ++s) {
                    expected.push_back((mask >> s & 1U) != 0 ? marks.stencil : scenario.stencil);
                }
            }
            EXPECT_EQ(scene_test::read_stencil_samples(stencil.get(), N, 1), expected)
                << "the marks did not land in the samples asked for";
        }
        // A second view of the same texture: attaching it needed both aspects, binding it to a
        // shader needs the stencil aspect alone.
        gpu::TextureView stencil_view = scene_test::make_view(stencil.get(), WGPUTextureAspect_StencilOnly);

        gpu::Texture previous = testgpu::make_texture(
            4, 4, WGPUTextureFormat_RGBA8Unorm, WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst);
        // 4 x 4 texels of 4 bytes make the 64 equal bytes. With one value throughout, filtering
        // and clamping return it wherever the shader samples, so the expected colour does not
        // depend on the lookup position.
        testgpu::write_texture(previous.get(), 4, 4, 4, std::vector<std::uint8_t>(64, scenario.previous));
        gpu::TextureView previous_view = scene_test::make_view(previous.get());
        // Spelled out because zero is not valid for every field: maxAnisotropy must be at least 1.
        const WGPUSamplerDescriptor sampler_descriptor = {.addressModeU = WGPUAddressMode_ClampToEdge,
                                                          .addressModeV = WGPUAddressMode_ClampToEdge,
                                                          .addressModeW = WGPUAddressMode_ClampToEdge,
                                                          .magFilter = WGPUFilterMode_Linear,
                                                          .minFilter = WGPUFilterMode_Linear,
                                                          .mipmapFilter = WGPUMipmapFilterMode_Nearest,
                                                          .lodMinClamp = 0.0F,
                                                          .lodMaxClamp = 32.0F,
                                                          .maxAnisotropy = 1};
        gpu::Sampler sampler{wgpuDeviceCreateSampler(device, &sampler_descriptor)};

        // Takes each layout from the pipeline itself, as groups for a derived layout are tied to
        // the pipeline it was derived for.
        auto group = [&](std::uint32_t index, std::initializer_list<WGPUBindGroupEntry> entries) {
            gpu::BindGroupLayout layout{wgpuRenderPipelineGetBindGroupLayout(pipeline.get(), index)};
            return scene_test::make_bind_group(layout.get(), entries);
        };
        // The position in this array is the group index used when the groups are bound below, so
        // the order has to stay 0 to 3.
        gpu::BindGroup groups[] = {
            group(0, {{.binding = 0, .buffer = uniform_buffer.get(), .size = WGPU_WHOLE_SIZE}}),
            group(1, {{.binding = 0, .textureView = stencil_view.get()}}),
            group(2, {{.binding = 0, .textureView = previous_view.get()},
                      {.binding = 1, .sampler = sampler.get()}}),
            group(3, {{.binding = 0, .buffer = case_buffer.get(), .size = WGPU_WHOLE_SIZE}}),
        };

        gpu::Texture target_texture = testgpu::make_texture(
            N, 1, output.format, WGPUTextureUsage_RenderAttachment, output.sample_count);
        gpu::TextureView target_view = scene_test::make_view(target_texture.get());
        // Both handles stay empty for a single-sample target. The empty view then means no
        // resolve, and the empty texture makes the readback fall back to the target itself.
        gpu::Texture resolved;
        gpu::TextureView resolved_view;
        // A resolve needs a single-sample texture of the same format and size. The GPU writes the
        // mean of each pixel's four samples to it when the pass ends.
        if (output.sample_count > 1) {
            resolved = testgpu::make_texture(N, 1, output.format, WGPUTextureUsage_RenderAttachment);
            resolved_view = scene_test::make_view(resolved.get());
        }
        WGPUCommandEncoderDescriptor encoder_descriptor = {};
        gpu::CommandEncoder encoder{wgpuDeviceCreateCommandEncoder(device, &encoder_descriptor)};
        WGPURenderPassColorAttachment colour = gpu::color_attachment(target_view.get(), WGPULoadOp_Clear);
        colour.resolveTarget = resolved_view.get();
        const WGPURenderPassDescriptor pass_descriptor = {.colorAttachmentCount = 1,
                                                          .colorAttachments = &colour};
        gpu::RenderPassEncoder pass{wgpuCommandEncoderBeginRenderPass(encoder.get(), &pass_descriptor)};
        wgpuRenderPassEncoderSetPipeline(pass.get(), pipeline.get());
        for (std::uint32_t i = 0; i < 4; ++i) {
            wgpuRenderPassEncoderSetBindGroup(pass.get(), i, groups[i].get(), 0, nullptr);
        }
        // Four vertices make one column and the instance number selects it: instance 2 of 8 spans
        // clip x from -0.5 to -0.25, which is pixel 2.
        wgpuRenderPassEncoderDraw(pass.get(), 4, N, 0, 0);
        wgpuRenderPassEncoderEnd(pass.get());
        testgpu::submit_and_wait(encoder.get());

        const std::vector<std::uint8_t> bytes = testgpu::read_texture(
            resolved ? resolved.get() : target_texture.get(), N, 1, output.bytes_per_texel);
        std::vector<glm::vec4> colours(N);
        if (output.format == WGPUTextureFormat_RGBA32Float) {
            // The texel layout is that of glm::vec4, so 8 texels of 16 bytes copy straight over.
            // This relies on the readback having no padding between its texels.
            std::memcpy(colours.data(), bytes.data(), bytes.size());
        } else {
            // Here i counts channels, not pixels: i = 9 is channel 1 of pixel 2, held in bytes 18
            // and 19 with the low byte first.
            for (std::size_t i = 0; i < std::size_t{N} * 4; ++i) {
                colours[i / 4][i % 4] =
                    half_value(static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8));
            }
        }
        return colours;
    }
};

TEST_F(WedgeFragmentTest, AgreesWithTheReferenceColour) {
    // Times lie before, at and after 5, where alpha starts to fall, and counts include zero, one
    // and the eight-bit maximum. A previous value of 0 removes the trail term, so the first two
    // scenarios test the bands and the section without noise.
    const Scenario scenarios[] = {
        {0.0F, 0, 0},   {0.0F, 1, 0},  {2.5F, 255, 128}, {4.0F, 0, 128},
        {5.0F, 1, 200}, {6.0F, 7, 64}, {7.15F, 0, 255},
    };
    for (const Scenario& scenario : scenarios) {
        const std::vector<glm::vec4> colours = draw(scenario);
        for (std::size_t i = 0; i < uvs.size(); ++i) {
            SCOPED_TRACE(testing::Message()
                         << "time " << scenario.time << ", count " << scenario.stencil << ", previous "
                         << int(scenario.previous) << ", uv " << uvs[i].x << ", " << uvs[i].y);
            // Any count other than zero means inside. The division by 255 repeats the conversion
            // that an RGBA8Unorm texture applies on sampling.
            const glm::vec4 expected = ref::wedge_colour(uvs[i], scenario.time, scenario.stencil != 0,
                                                         glm::vec3(scenario.previous / 255.0F));
            for (int c = 0; c < 4; ++c) {
                // The tolerance leaves room for float differences between GPU and CPU, which build
                // up through the noise.
                EXPECT_NEAR(colours[i][c], expected[c], 2e-4F) << "channel " << c;
            }
        }
    }
}

TEST_F(WedgeFragmentTest, AlphaHoldsUntilFiveSecondsThenFalls) {
    // At time 6 the factor is (6 - 5) / 2 = 0.5, so alpha is 1 - 0.3 * 0.25 = 0.925; at 7 the
    // factor is 1 and alpha is 0.7.
    const struct {
        float time;
        float alpha;
    } cases[] = {{0.0F, 1.0F}, {3.0F, 1.0F}, {5.0F, 1.0F}, {6.0F, 0.925F}, {7.0F, 0.7F}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        // Alpha depends on time alone, so all eight columns must agree whatever their fan
        // coordinate.
        for (const glm::vec4& colour : draw({c.time, 0, 0})) {
            EXPECT_NEAR(colour.a, c.alpha, 1e-6F);
        }
    }
}

// Counts of 1 and 255 both mark the cross-section; on the outer arc it is pure, on the inner arc it
// carries the bands.
TEST_F(WedgeFragmentTest, CrossSectionColoursOnBothArcs) {
    // The previous frame is black here, which removes the trail and leaves the bands and the
    // section colour to be checked exactly.
    for (std::uint32_t count : {1U, 255U}) {
        for (float time : {0.0F, 0.3F}) {
            SCOPED_TRACE(testing::Message() << "count " << count << ", time " << time);
            const std::vector<glm::vec4> colours = draw({time, count, 0});
            const glm::vec3 outer{colours[3]}; // uv (0.5, 1)
            const glm::vec3 inner{colours[2]}; // uv (0.5, 0)
            // The fraction of the band phase at uv.y = 0, where fade is 1. At time 0.3 it is -0.3
            // - (-1) = 0.7, so the bands add 0.035; at time 0 they add nothing. On the outer arc
            // fade is 0 and removes them at both times.
            const float bands = 0.05F * (-time - std::floor(-time));
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(outer[c], glm::vec3(1.0F, 0.202F, 0.149F)[c], 1e-6F) << "channel " << c;
                EXPECT_NEAR(inner[c], bands + glm::vec3(0.013F, 1.0F, 0.491F)[c], 1e-6F) << "channel " << c;
            }
        }
    }
}

// Every sample reads the face count of its own sample: with the counts differing inside a pixel, the
// resolve gives the mean of the samples' colours, which a read of one fixed sample for all four cannot.
TEST_F(WedgeFragmentTest, EachSampleReadsItsOwnCount) {
    // The first four masks single out each sample in turn, so a swapped sample order shows up in
    // the readback check. The rest mark two, three or none. The background count is 0 in both
    // scenarios, so a sample is inside exactly when its bit is set.
    const Marks marks = {.stencil = 3,
                         .masks = {0b0001, 0b0010, 0b0100, 0b1000, 0b0110, 0b1001, 0b1110, 0b0000}};
    for (const Scenario& scenario : {Scenario{0.0F, 0, 0}, Scenario{2.5F, 0, 128}}) {
        const std::vector<glm::vec4> colours = draw_resolved(scenario, marks);
        for (std::size_t i = 0; i < uvs.size(); ++i) {
            SCOPED_TRACE(testing::Message()
                         << "time " << scenario.time << ", previous " << int(scenario.previous) << ", column "
                         << i << ", mask " << marks.masks[i]);
            // The mean is built sample by sample from the reference. Bands and trail are equal in
            // all four samples, so the mask only scales the section colour: 0b0110 gives half of
            // it, 0b1110 three quarters, 0b0000 none.
            glm::vec4 expected{0.0F};
            for (std::uint32_t s = 0; s < 4; ++s) {
                expected += ref::wedge_colour(uvs[i], scenario.time, (marks.masks[i] >> s & 1U) != 0,
                                              glm::vec3(scenario.previous / 255.0F)) /
                            4.0F;
            }
            for (int c = 0; c < 4; ++c) {
                // Ten times wider than in the single-sample comparison, because the target holds
                // half floats, whose steps just above 1 are about 0.001.
                EXPECT_NEAR(colours[i][c], expected[c], 2e-3F) << "channel " << c;
            }
        }
    }
}

// With count 0 and a black previous frame the section and trail terms vanish, leaving just the
// bands. These are zero in both columns, though for different reasons.
TEST_F(WedgeFragmentTest, NoCountNoCrossSection) {
    const std::vector<glm::vec4> colours = draw({0.0F, 0, 0});
    EXPECT_NEAR(glm::length(glm::vec3(colours[3])), 0.0F, 1e-6F); // outer arc: no bands, no trail
    EXPECT_NEAR(colours[2].r, 0.0F, 1e-6F);                       // inner arc at time 0: fract(0) = 0
}

} // namespace
