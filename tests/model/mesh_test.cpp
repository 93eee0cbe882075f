// The mesh on lavapipe: buffer sizes, usages and labels, and its contents read back by drawing every
// indexed vertex as one point per instance into float targets. (A buffer left mapped would make the
// draw's submit an error, which fails the test: the GPU layer has no map-state query.)
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gpu_fixture.hpp"
#include "model/mesh.hpp"

namespace {

// Vertex v of instance i lands on pixel (v, i) and writes its position and normal, alpha 1.
constexpr const char* READBACK_WGSL = R"(
struct VertexInput {
    @location(0) model_position: vec3<f32>,
    @location(1) model_normal: vec3<f32>,
};
struct Point {
    @builtin(position) clip: vec4<f32>,
    @location(0) @interpolate(flat) position: vec3<f32>,
    @location(1) @interpolate(flat) normal: vec3<f32>,
};
struct Targets {
    @location(0) position: vec4<f32>,
    @location(1) normal: vec4<f32>,
};
const SIZE = vec2<f32>(WIDTH, HEIGHT);
@vertex fn vs_main(input: VertexInput, @builtin(vertex_index) v: u32, @builtin(instance_index) i: u32) -> Point {
    let pixel = (vec2<f32>(f32(v), f32(i)) + 0.5) / SIZE;
    return Point(vec4<f32>(pixel.x * 2.0 - 1.0, 1.0 - pixel.y * 2.0, 0.0, 1.0), input.model_position, input.model_normal);
}
@fragment fn fs_main(point: Point) -> Targets {
    return Targets(vec4<f32>(point.position, 1.0), vec4<f32>(point.normal, 1.0));
}
)";

// One column for each vertex that four_vertices gives, since the shader puts vertex v in column v.
constexpr std::uint32_t WIDTH = 4;
// One row more than the five instances the drawing tests ask for, so row 5 shows whether too many
// instances were drawn.
constexpr std::uint32_t HEIGHT = 6;
// Full 32-bit floats keep negative and large values such as -1000 unchanged, so the tests can
// compare for exact equality. One texel is 16 bytes, the size of Pixel.
constexpr WGPUTextureFormat TARGET_FORMAT = WGPUTextureFormat_RGBA32Float;

using Pixel = std::array<float, 4>;

// Puts the target size into the shader as float literals, giving vec2<f32>(4.0, 6.0). Each name
// occurs once in the text, and 5 and 6 are the lengths of the names replaced. With that size,
// vertex 3 of instance 4 gets pixel (3.5 / 4, 4.5 / 6) = (0.875, 0.75), so clip (0.75, -0.5), the
// centre of column 3, row 4.
std::string readback_wgsl() {
    std::string text = READBACK_WGSL;
    text.replace(text.find("WIDTH"), 5, std::to_string(WIDTH) + ".0");
    text.replace(text.find("HEIGHT"), 6, std::to_string(HEIGHT) + ".0");
    return text;
}

// The positions and normals all differ, so a swapped attribute, a wrong stride or a wrong index
// shows up in the pixels. Callers choose the indices, which must stay below 4.
Model four_vertices(std::vector<std::uint32_t> indices) {
    return Model{.vertices = {{{1.5f, -2, 3}, {0, 0, 1}},
                              {{4, 5, -6.25f}, {0, 1, 0}},
                              {{-7, 8, 9}, {1, 0, 0}},
                              {{0.125f, 0, -1e3f}, {-0.5f, 0.5f, 0.7071f}}},
                 .indices = std::move(indices)};
}

class MeshTest : public testgpu::GpuTest {
  protected:
    // Draws the mesh with n instances into two cleared float targets; gives their pixels.
    std::array<std::vector<Pixel>, 2> draw(const Mesh& mesh, std::uint32_t instances) {
        const gpu::ShaderModule module =
            gpu::create_shader_module(device(), "Mesh readback", readback_wgsl());
        // The order follows the fragment outputs: location 0 is the position, location 1 the
        // normal. No blend state is set, so the values are stored as the shader returns them.
        const WGPUColorTargetState targets[] = {
            {.format = TARGET_FORMAT, .writeMask = WGPUColorWriteMask_All},
            {.format = TARGET_FORMAT, .writeMask = WGPUColorWriteMask_All}};
        const WGPUFragmentState fragment = {
            .module = module.get(), .entryPoint = gpu::sv("fs_main"), .targetCount = 2, .targets = targets};
        // The vertex layout is the mesh's own VERTEX_BUFFER_LAYOUT, so its offsets and stride are
        // tested along with the buffer contents. A point list gives one pixel per index. The
        // sample mask has to be set, because a mask of zero would discard every point.
        const WGPURenderPipelineDescriptor descriptor = {
            .label = gpu::sv("Mesh readback pipeline"),
            .vertex = {.module = module.get(),
                       .entryPoint = gpu::sv("vs_main"),
                       .bufferCount = 1,
                       .buffers = &VERTEX_BUFFER_LAYOUT},
            .primitive = {.topology = WGPUPrimitiveTopology_PointList},
            .multisample = {.count = 1, .mask = 0xFFFFFFFF},
            .fragment = &fragment,
        };
        const gpu::RenderPipeline pipeline{wgpuDeviceCreateRenderPipeline(device(), &descriptor)};

        const std::array<gpu::Texture, 2> textures = {
            testgpu::make_texture(WIDTH, HEIGHT, TARGET_FORMAT, WGPUTextureUsage_RenderAttachment),
            testgpu::make_texture(WIDTH, HEIGHT, TARGET_FORMAT, WGPUTextureUsage_RenderAttachment)};
        const std::array<gpu::TextureView, 2> views = {
            gpu::TextureView{wgpuTextureCreateView(textures[0].get(), nullptr)},
            gpu::TextureView{wgpuTextureCreateView(textures[1].get(), nullptr)}};
        // Clearing gives untouched pixels a known value, which the tests expect to be four zeros.
        // A drawn pixel has alpha 1, so it differs from a clear one even where a vertex holds only
        // zeros.
        const WGPURenderPassColorAttachment attachments[] = {
            gpu::color_attachment(views[0].get(), WGPULoadOp_Clear),
            gpu::color_attachment(views[1].get(), WGPULoadOp_Clear)};
        const WGPUCommandEncoderDescriptor encoder_descriptor = {};
        gpu::CommandEncoder encoder{wgpuDeviceCreateCommandEncoder(device(), &encoder_descriptor)};
        const WGPURenderPassDescriptor pass_descriptor = {.colorAttachmentCount = 2,
                                                          .colorAttachments = attachments};
        gpu::RenderPassEncoder pass{wgpuCommandEncoderBeginRenderPass(encoder.get(), &pass_descriptor)};
        // Only the pipeline is set here; binding the vertex and index buffers is left to
        // Mesh::draw. The pass must end before the encoder is finished and submitted.
        wgpuRenderPassEncoderSetPipeline(pass.get(), pipeline.get());
        mesh.draw(pass.get(), instances);
        wgpuRenderPassEncoderEnd(pass.get());
        testgpu::submit_and_wait(encoder.get());

        std::array<std::vector<Pixel>, 2> pixels;
        for (int t = 0; t < 2; ++t) {
            const auto bytes = testgpu::read_texture(textures[t].get(), WIDTH, HEIGHT, sizeof(Pixel));
            // The copy below takes its length from the bytes read back, so the vector must first
            // have its full size: 4 * 6 pixels of 16 bytes, 384 bytes with no row padding.
            pixels[t].resize(WIDTH * HEIGHT);
            std::memcpy(pixels[t].data(), bytes.data(), bytes.size());
        }
        return pixels;
    }
};

TEST_F(MeshTest, BuffersHoldTheModelAndOnlyTheirUsage) {
    const Model model = four_vertices({0, 1, 2});
    // Only the first three vertices go in, so the sizes are 3 * 24 = 72 bytes (six floats per
    // vertex) and 3 * 4 = 12 bytes. The usages are compared for equality, so an added copy usage
    // would fail as well.
    const Mesh mesh = Mesh::create(
        Model{.vertices = {model.vertices.begin(), model.vertices.begin() + 3}, .indices = model.indices},
        device(), "Bone");
    EXPECT_EQ(wgpuBufferGetSize(mesh.vertex_buffer.get()), 72u);
    EXPECT_EQ(wgpuBufferGetSize(mesh.index_buffer.get()), 12u);
    EXPECT_EQ(mesh.index_count, 3u);
    EXPECT_EQ(wgpuBufferGetUsage(mesh.vertex_buffer.get()), WGPUBufferUsage_Vertex);
    EXPECT_EQ(wgpuBufferGetUsage(mesh.index_buffer.get()), WGPUBufferUsage_Index);
}

// Indices 3, 0, 2 draw those vertices only (pixel 1 stays clear) for instances 0 to 4 (row 5 stays clear).
TEST_F(MeshTest, DrawsEveryIndexedVertexForEachInstance) {
    // The indices are out of order and skip one vertex. A draw that ignored the index buffer would
    // fill columns 0, 1 and 2 instead of 0, 2 and 3.
    const Model model = four_vertices({3, 0, 2});
    const Mesh mesh = Mesh::create(model, device(), "Bone");
    const auto [positions, normals] = draw(mesh, 5);
    for (std::uint32_t row = 0; row < HEIGHT; ++row) {
        for (std::uint32_t v = 0; v < WIDTH; ++v) {
            SCOPED_TRACE(::testing::Message() << "instance " << row << ", vertex " << v);
            const bool drawn = row < 5 && v != 1;
            // Safe for every column because WIDTH equals the number of vertices; a wider target
            // would read past the end.
            const auto& vertex = model.vertices[v];
            const Pixel position =
                drawn ? Pixel{vertex.model_position[0], vertex.model_position[1], vertex.model_position[2], 1}
                      : Pixel{};
            const Pixel normal =
                drawn ? Pixel{vertex.model_normal[0], vertex.model_normal[1], vertex.model_normal[2], 1}
                      : Pixel{};
            // Pixels are stored row by row, so instance 4, vertex 3 is at 4 * 4 + 3 = 19. Exact
            // equality holds because flat interpolation passes the vertex values on unchanged.
            EXPECT_EQ(positions[row * WIDTH + v], position);
            EXPECT_EQ(normals[row * WIDTH + v], normal);
        }
    }
}

TEST_F(MeshTest, EmptyModelGivesEmptyBuffersAndDrawsNothing) {
    const Mesh mesh = Mesh::create(Model{}, device(), "Bone");
    EXPECT_EQ(wgpuBufferGetSize(mesh.vertex_buffer.get()), 0u);
    EXPECT_EQ(wgpuBufferGetSize(mesh.index_buffer.get()), 0u);
    EXPECT_EQ(mesh.index_count, 0u);
    // The result has 24 pixels even when nothing is drawn, so the Each checks below cannot pass on
    // an empty list.
    const auto [positions, normals] = draw(mesh, 5);
    EXPECT_THAT(positions, ::testing::Each(Pixel{}));
    EXPECT_THAT(normals, ::testing::Each(Pixel{}));
}

// A buffer the GPU layer refused (map-read cannot go with vertex use): any command naming it is an error.
gpu::Buffer invalid_buffer(WGPUDevice device) {
    const WGPUBufferDescriptor descriptor = {
        .label = gpu::sv("Invalid"), .usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_Vertex, .size = 64};
    // A refused buffer still comes back as a handle, and the error is reported through the device.
    // Callers have to clear that error before they look for others.
    return gpu::Buffer{wgpuDeviceCreateBuffer(device, &descriptor)};
}

// With refused buffers and no pipeline, any recorded binding or draw fails the encoder's finish.
TEST_F(MeshTest, ZeroInstancesRecordNothing) {
    auto& errors = testgpu::context().errors;
    for (const std::uint32_t instances : {1u, 0u}) {
        SCOPED_TRACE(::testing::Message() << instances << " instances");
        Mesh mesh;
        mesh.vertex_buffer = invalid_buffer(device());
        mesh.index_buffer = invalid_buffer(device());
        // A nonzero index count leaves the instance count as the only reason for draw to record
        // nothing.
        mesh.index_count = 3;
        // Waiting first lets the errors from creating the two buffers arrive, so that the clear
        // removes them. Otherwise they could arrive later and be counted against the draw.
        testgpu::wait_idle();
        errors.clear();
        const auto texture =
            testgpu::make_texture(WIDTH, HEIGHT, TARGET_FORMAT, WGPUTextureUsage_RenderAttachment);
        const gpu::TextureView view{wgpuTextureCreateView(texture.get(), nullptr)};
        const WGPURenderPassColorAttachment attachment = gpu::color_attachment(view.get(), WGPULoadOp_Clear);
        const WGPUCommandEncoderDescriptor encoder_descriptor = {};
        gpu::CommandEncoder encoder{wgpuDeviceCreateCommandEncoder(device(), &encoder_descriptor)};
        const WGPURenderPassDescriptor pass_descriptor = {.colorAttachmentCount = 1,
                                                          .colorAttachments = &attachment};
        gpu::RenderPassEncoder pass{wgpuCommandEncoderBeginRenderPass(encoder.get(), &pass_descriptor)};
        mesh.draw(pass.get(), instances);
        wgpuRenderPassEncoderEnd(pass.get());
        // Errors in recorded commands surface when the encoder finishes, so nothing needs to be
        // submitted. One instance must leave an error in the list, zero instances must leave it
        // empty.
        const WGPUCommandBufferDescriptor finish = {};
        const gpu::CommandBuffer commands{wgpuCommandEncoderFinish(encoder.get(), &finish)};
        testgpu::wait_idle();
        // The control (one instance) must fail, or the check could not.
        EXPECT_EQ(errors.empty(), instances == 0) << (errors.empty() ? "" : errors.front());
        errors.clear();
    }
}

// The GPU layer has no label getter, but its validation errors quote the label of the buffer.
TEST_F(MeshTest, LabelsFollowTheName) {
    auto& errors = testgpu::context().errors;
    for (const std::string name : {"Bone", ""}) {
        SCOPED_TRACE("name \"" + name + "\"");
        const Mesh mesh = Mesh::create(four_vertices({0, 1, 2}), device(), name);
        // Four bytes at offset 0 fit both buffers and meet the alignment rule for queue writes, so
        // the missing copy usage is the only reason for refusal.
        const std::uint32_t word = 0;
        for (const auto& [buffer, label] : {std::pair{mesh.vertex_buffer.get(), name + " Vertex Buffer"},
                                            std::pair{mesh.index_buffer.get(), name + " Index Buffer"}}) {
            // Neither buffer may be written: the write is refused, naming the buffer.
            wgpuQueueWriteBuffer(queue(), buffer, 0, &word, sizeof(word));
            testgpu::wait_idle();
            // Stops the test before front() could be called on an empty list. Exactly one error
            // also shows that creating the mesh raised none. The quotes in the match below pin the
            // whole label, so extra text before or after it would fail.
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_THAT(errors.front(), ::testing::HasSubstr("'" + label + "'"));
            errors.clear();
        }
    }
}

} // namespace
