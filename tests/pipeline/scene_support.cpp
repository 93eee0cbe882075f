// The scene tests' GPU helpers.
#include "scene_support.hpp"

#include <cstring>

#include <glm/geometric.hpp>

namespace scene_test {

// The expectation is not fatal, so a missing marker must still give the caller a value. It gets an
// empty string, because substr at npos would throw out_of_range.
std::string text_from(std::string_view text, std::string_view marker) {
    const std::size_t at = text.find(marker);
    EXPECT_NE(at, std::string_view::npos) << "missing in the program text: " << marker;
    return at == std::string_view::npos ? std::string{} : std::string{text.substr(at)};
}

// Tests use this to patch a program text before compiling it. When `from` is missing the text
// comes back unchanged and the test is already marked as failed, so the caller can carry on.
std::string replace_once(std::string_view text, std::string_view from, std::string_view to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string_view::npos) << "missing in the program text: " << from;
    if (at == std::string_view::npos) {
        return std::string{text};
    }
    // The second search starts one character after the first hit, so overlapping occurrences count
    // as well: "aa" in "aaa" is reported as found twice. The replacement of the first hit still
    // goes ahead after that report.
    EXPECT_EQ(text.find(from, at + 1), std::string_view::npos) << "found twice: " << from;
    std::string result{text.substr(0, at)};
    result += to;
    result += text.substr(at + from.size());
    return result;
}

// The size is rounded up to a multiple of four, which copies between buffers need: 5 becomes 8, 8
// stays 8 and 0 stays 0. WebGPU clears new buffers, which is where the zeros come from.
gpu::Buffer make_buffer(WGPUBufferUsage usage, std::uint64_t size) {
    WGPUBufferDescriptor descriptor = {.label = gpu::sv("Test buffer"),
                                       .usage = usage | WGPUBufferUsage_CopyDst | WGPUBufferUsage_CopySrc,
                                       .size = (size + 3) / 4 * 4};
    return gpu::Buffer{wgpuDeviceCreateBuffer(testgpu::context().device.get(), &descriptor)};
}

gpu::Buffer make_buffer(WGPUBufferUsage usage, std::span<const std::byte> bytes) {
    gpu::Buffer buffer = make_buffer(usage, bytes.size());
    // A queue write takes whole four-byte words, so bytes.size() must itself be a multiple of
    // four. The rounding in the other overload covers only the size of the buffer, not the length
    // of this write.
    wgpuQueueWriteBuffer(testgpu::context().queue.get(), buffer.get(), 0, bytes.data(), bytes.size());
    return buffer;
}

gpu::TextureView make_view(WGPUTexture texture, WGPUTextureAspect aspect) {
    // The two counts have to be the UNDEFINED constants, meaning all that remain. Left at zero
    // they would ask for a view without levels or layers. Format and dimension are left out and
    // follow from the texture.
    WGPUTextureViewDescriptor descriptor = {
        .mipLevelCount = WGPU_MIP_LEVEL_COUNT_UNDEFINED,
        .arrayLayerCount = WGPU_ARRAY_LAYER_COUNT_UNDEFINED,
        .aspect = aspect,
    };
    return gpu::TextureView{wgpuTextureCreateView(texture, &descriptor)};
}

// The descriptor only points into `entries`. That is enough because the initializer list lives
// until the end of the caller's full expression, and the bind group is created before this
// returns.
gpu::BindGroup make_bind_group(WGPUBindGroupLayout layout,
                               std::initializer_list<WGPUBindGroupEntry> entries) {
    WGPUBindGroupDescriptor descriptor = {.label = gpu::sv("Test bind group"),
                                          .layout = layout,
                                          .entryCount = entries.size(),
                                          .entries = entries.begin()};
    return gpu::BindGroup{wgpuDeviceCreateBindGroup(testgpu::context().device.get(), &descriptor)};
}

namespace {

gpu::CommandEncoder make_encoder() {
    WGPUCommandEncoderDescriptor descriptor = {};
    return gpu::CommandEncoder{wgpuDeviceCreateCommandEncoder(testgpu::context().device.get(), &descriptor)};
}

using ComputePipeline = gpu::Handle<WGPUComputePipeline, wgpuComputePipelineRelease>;
using ComputePass = gpu::Handle<WGPUComputePassEncoder, wgpuComputePassEncoderRelease>;

} // namespace

// Builds a pipeline from the text, binds the entries, dispatches once and waits, so the caller can
// read its buffers as soon as this returns. When the build fails it records a failure and returns
// without submitting, which leaves the output buffers untouched.
void run_compute(std::string_view wgsl, std::initializer_list<WGPUBindGroupEntry> entries,
                 std::uint32_t invocations) {
    WGPUDevice device = testgpu::context().device.get();
    gpu::ShaderModule module = gpu::create_shader_module(device, "Test compute shader", wgsl);
    // With a derived layout, group 0 holds just the bindings the program really uses, so `entries`
    // must match those and no others. The empty entry point name works only while the text has a
    // single compute entry point.
    WGPUComputePipelineDescriptor descriptor = {
        .label = gpu::sv("Test compute pipeline"),
        .layout = nullptr, // derived from the program
        .compute = {.module = module.get(), .entryPoint = WGPU_STRING_VIEW_INIT},
    };
    ComputePipeline pipeline{wgpuDeviceCreateComputePipeline(device, &descriptor)};
    // A submission with an invalid pipeline aborts the process: stop here, the fixture reports the error.
    if (!testgpu::context().errors.empty()) {
        ADD_FAILURE() << "the compute program did not build";
        return;
    }
    // A bind group made for a derived layout fits only the pipeline it came from, so the layout is
    // fetched from this pipeline and not built by hand.
    gpu::BindGroupLayout layout{wgpuComputePipelineGetBindGroupLayout(pipeline.get(), 0)};
    gpu::BindGroup group = make_bind_group(layout.get(), entries);

    gpu::CommandEncoder encoder = make_encoder();
    WGPUComputePassDescriptor pass_descriptor = {};
    ComputePass pass{wgpuCommandEncoderBeginComputePass(encoder.get(), &pass_descriptor)};
    wgpuComputePassEncoderSetPipeline(pass.get(), pipeline.get());
    wgpuComputePassEncoderSetBindGroup(pass.get(), 0, group.get(), 0, nullptr);
    // This counts workgroups, not invocations. The two are equal only for programs declared with
    // @workgroup_size(1); a size of 4 would run four times as many.
    wgpuComputePassEncoderDispatchWorkgroups(pass.get(), invocations, 1, 1);
    // The pass has to be ended before the encoder can be finished; otherwise the recorded commands
    // are invalid.
    wgpuComputePassEncoderEnd(pass.get());
    testgpu::submit_and_wait(encoder.get());
}

// RenderAttachment lets the clear and the marks write it, and TextureBinding lets shaders read it
// back. The four samples must agree with the count in the pipelines of mark_stencil_samples and
// with the loop in read_stencil_samples.
gpu::Texture make_depth_stencil(std::uint32_t width, std::uint32_t height) {
    return testgpu::make_texture(width, height, WGPUTextureFormat_Depth24PlusStencil8,
                                 WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_TextureBinding, 4);
}

// A pass without draws is enough: the load operation does the clearing, and the store operation
// keeps the result for later passes.
void clear_depth_stencil(WGPUTextureView view, float depth, std::uint32_t stencil) {
    gpu::CommandEncoder encoder = make_encoder();
    WGPURenderPassDepthStencilAttachment attachment = {.view = view,
                                                       .depthLoadOp = WGPULoadOp_Clear,
                                                       .depthStoreOp = WGPUStoreOp_Store,
                                                       .depthClearValue = depth,
                                                       .stencilLoadOp = WGPULoadOp_Clear,
                                                       .stencilStoreOp = WGPUStoreOp_Store,
                                                       .stencilClearValue = stencil};
    WGPURenderPassDescriptor descriptor = {.depthStencilAttachment = &attachment};
    gpu::RenderPassEncoder pass{wgpuCommandEncoderBeginRenderPass(encoder.get(), &descriptor)};
    wgpuRenderPassEncoderEnd(pass.get());
    testgpu::submit_and_wait(encoder.get());
}

// Works on a target that has been cleared before, since it loads what is there. Column x takes
// masks[x], so the view must be at least masks.size() pixels wide; columns beyond the last mask
// are not touched.
void mark_stencil_samples(WGPUTextureView view, std::uint32_t height, std::uint32_t stencil,
                          std::span<const std::uint32_t> masks) {
    // Vertices 0 to 3 land on (-1, -1), (1, -1), (-1, 1) and (1, 1), a strip over all of clip
    // space. The viewport later shrinks that to one column.
    constexpr std::string_view program = R"(
@vertex
fn cover(@builtin(vertex_index) k: u32) -> @builtin(position) vec4<f32> {
    return vec4<f32>(2.0 * f32(k & 1u) - 1.0, 2.0 * f32(k >> 1u) - 1.0, 0.0, 1.0);
}
)";
    WGPUDevice device = testgpu::context().device.get();
    gpu::ShaderModule module = gpu::create_shader_module(device, "Test stencil marks", program);
    // Both stencil and depth tests pass without condition, so passOp runs for every sample the
    // sample mask lets through. Replace then stores the reference value set in the pass.
    constexpr WGPUStencilFaceState replace = {.compare = WGPUCompareFunction_Always,
                                              .failOp = WGPUStencilOperation_Keep,
                                              .depthFailOp = WGPUStencilOperation_Keep,
                                              .passOp = WGPUStencilOperation_Replace};
    // Depth writes are off so that the marks change stencil alone. Front and back share one state,
    // which makes the winding of the strip irrelevant.
    const WGPUDepthStencilState depth_stencil = {.format = WGPUTextureFormat_Depth24PlusStencil8,
                                                 .depthWriteEnabled = WGPUOptionalBool_False,
                                                 .depthCompare = WGPUCompareFunction_Always,
                                                 .stencilFront = replace,
                                                 .stencilBack = replace,
                                                 .stencilReadMask = 0xFF,
                                                 .stencilWriteMask = 0xFF};
    // The sample mask is pipeline state: one pipeline per column, each drawn over its column alone.
    std::vector<gpu::RenderPipeline> pipelines;
    // Bit s of the mask stands for sample s: 0b0110 writes samples 1 and 2 and keeps 0 and 3. A
    // mask of zero still gets a pipeline, so that index and column stay in step, but its draw
    // writes nothing.
    for (const std::uint32_t mask : masks) {
        const WGPURenderPipelineDescriptor descriptor = {
            .layout = nullptr,
            .vertex = {.module = module.get(), .entryPoint = WGPU_STRING_VIEW_INIT},
            .primitive = {.topology = WGPUPrimitiveTopology_TriangleStrip},
            .depthStencil = &depth_stencil,
            .multisample = {.count = 4, .mask = mask},
            .fragment = nullptr, // stencil only
        };
        pipelines.emplace_back(wgpuDeviceCreateRenderPipeline(device, &descriptor));
    }

    // Each column through the viewport, not the scissor: lavapipe's scissor on four samples lets the
    // samples in the right half of the pixel to the left through.
    gpu::CommandEncoder encoder = make_encoder();
    // Loading both aspects is what preserves the unmarked samples; a clear here would wipe the
    // background count the marks are laid over.
    WGPURenderPassDepthStencilAttachment attachment = {.view = view,
                                                       .depthLoadOp = WGPULoadOp_Load,
                                                       .depthStoreOp = WGPUStoreOp_Store,
                                                       .stencilLoadOp = WGPULoadOp_Load,
                                                       .stencilStoreOp = WGPUStoreOp_Store};
    WGPURenderPassDescriptor descriptor = {.depthStencilAttachment = &attachment};
    gpu::RenderPassEncoder pass{wgpuCommandEncoderBeginRenderPass(encoder.get(), &descriptor)};
    // The reference is pass state shared by all the draws. Eight bits of stencil are stored, so
    // values run from 0 to 255.
    wgpuRenderPassEncoderSetStencilReference(pass.get(), stencil);
    for (std::uint32_t x = 0; x < pipelines.size(); ++x) {
        // A viewport one pixel wide at x maps clip space -1..1 onto x..x + 1, so the full-screen
        // strip covers exactly column x, over the whole height.
        wgpuRenderPassEncoderSetViewport(pass.get(), float(x), 0.0F, 1.0F, float(height), 0.0F, 1.0F);
        wgpuRenderPassEncoderSetPipeline(pass.get(), pipelines[x].get());
        wgpuRenderPassEncoderDraw(pass.get(), 4, 1, 0, 0);
    }
    wgpuRenderPassEncoderEnd(pass.get());
    testgpu::submit_and_wait(encoder.get());
}

// Multisampled textures cannot be copied to a buffer, so a compute program loads each sample and
// writes it to a storage buffer, which is then read back.
std::vector<std::uint32_t> read_stencil_samples(WGPUTexture depth_stencil, std::uint32_t width,
                                                std::uint32_t height) {
    // One invocation handles one pixel, numbered row by row. At width 8, id.x = 10 is pixel (2,
    // 1), and its four samples go to elements 40 to 43.
    constexpr std::string_view program = R"(
@group(0) @binding(0) var counts: texture_multisampled_2d<u32>;
@group(0) @binding(1) var<storage, read_write> samples: array<u32>;

@compute @workgroup_size(1)
fn read_counts(@builtin(global_invocation_id) id: vec3<u32>) {
    let size = textureDimensions(counts);
    let pixel = vec2<u32>(id.x % size.x, id.x / size.x);
    for (var s = 0u; s < 4u; s++) {
        samples[id.x * 4u + s] = textureLoad(counts, pixel, s).r;
    }
}
)";
    // The width is widened before multiplying so that the product is formed in size_t.
    const std::size_t count = std::size_t{width} * height * 4;
    // A shader can bind only one aspect of a combined depth-stencil format. The stencil aspect
    // reads as unsigned integers, which is why the program declares texture_multisampled_2d<u32>.
    gpu::TextureView stencil = make_view(depth_stencil, WGPUTextureAspect_StencilOnly);
    gpu::Buffer samples = make_buffer(WGPUBufferUsage_Storage, count * sizeof(std::uint32_t));
    run_compute(program,
                {{.binding = 0, .textureView = stencil.get()},
                 {.binding = 1, .buffer = samples.get(), .size = WGPU_WHOLE_SIZE}},
                width * height);
    return read_values<std::uint32_t>(samples.get(), count);
}

void add_quad(Model& model, float x0, float x1, float y0, float y1, float z, glm::vec3 normal,
              bool clockwise) {
    // Taken before the corners are added, so the new indices refer to them and not to earlier
    // geometry: with 8 vertices already present, the quad's indices run from 8 to 11.
    const auto base = static_cast<std::uint32_t>(model.vertices.size());
    const float corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; // counter-clockwise from +z
    for (const auto& corner : corners) {
        model.vertices.push_back(
            {.model_position = {corner[0], corner[1], z}, .model_normal = {normal.x, normal.y, normal.z}});
    }
    // Both orders split the quad along the diagonal from corner 0 to corner 2, so only the facing
    // differs. The normal is stored as given and does not turn with `clockwise`; the caller
    // chooses both.
    const std::uint32_t ccw[] = {0, 1, 2, 0, 2, 3};
    const std::uint32_t cw[] = {0, 2, 1, 0, 3, 2};
    for (std::uint32_t index : clockwise ? cw : ccw) {
        model.indices.push_back(base + index);
    }
}

// Each face gets its own four corners, because a corner shared by three faces could not carry
// three normals. That makes 24 vertices and 36 indices.
Model box_model(glm::vec3 half_extent) {
    Model model;
    // For each face: its normal and two edge directions whose cross product is the normal.
    const glm::vec3 faces[6][3] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
    };
    for (const auto& [normal, s, t] : faces) {
        // Guards the table: if s x t pointed inwards, the face would wind clockwise seen from
        // outside while its stored normal still pointed out.
        EXPECT_EQ(glm::cross(s, t), normal);
        const auto base = static_cast<std::uint32_t>(model.vertices.size());
        const float signs[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto& sign : signs) {
            // The product is per component. For the +x face and half extent (1, 2, 3) the first
            // corner is (1, -1, -1) * (1, 2, 3) = (1, -2, -3). The components should be positive,
            // since a negative one mirrors the box and flips its winding.
            const glm::vec3 p = (normal + sign[0] * s + sign[1] * t) * half_extent;
            model.vertices.push_back(
                {.model_position = {p.x, p.y, p.z}, .model_normal = {normal.x, normal.y, normal.z}});
        }
        for (std::uint32_t index : {0U, 1U, 2U, 0U, 2U, 3U}) {
            model.indices.push_back(base + index);
        }
    }
    return model;
}

} // namespace scene_test
