// Helpers of the post-processing GPU tests.
#include "surfaces_fixture.hpp"

namespace surfaces_test {

// Images start as tightly packed bytes, are uploaded to a texture, pass through a render pass and
// return as bytes. The free functions make the pieces, and the three SurfacesTest methods join
// them into complete round trips, each with an encoder of its own that is submitted and waited for
// before the method returns. Their work therefore runs ahead of whatever a caller has recorded but
// not yet submitted.
Bytes fill(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g, std::uint8_t b,
           std::uint8_t a) {
    Bytes bytes;
    // The first factor is widened so that the whole product is computed as std::size_t.
    bytes.reserve(std::size_t{width} * height * 4);
    for (std::uint32_t i = 0; i < width * height; ++i) {
        bytes.insert(bytes.end(), {r, g, b, a});
    }
    return bytes;
}

gpu::CommandEncoder make_encoder() {
    WGPUCommandEncoderDescriptor descriptor = {};
    // Takes the device from the shared test context, as a free function has no fixture to ask.
    return gpu::CommandEncoder{wgpuDeviceCreateCommandEncoder(testgpu::context().device.get(), &descriptor)};
}

gpu::TextureView view_of(WGPUTexture texture) {
    // A null descriptor asks WebGPU for the default view, which takes its format and full range
    // from the texture.
    return gpu::TextureView{wgpuTextureCreateView(texture, nullptr)};
}

gpu::Texture source_texture(std::uint32_t width, std::uint32_t height, WGPUTextureFormat format,
                            const Bytes& bytes, std::uint32_t bytes_per_texel) {
    gpu::Texture texture = testgpu::make_texture(width, height, format,
                                                 WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst);
    testgpu::write_texture(texture.get(), width, height, bytes_per_texel, bytes);
    return texture;
}

gpu::Texture readable_target(std::uint32_t width, std::uint32_t height, WGPUTextureFormat format,
                             const Bytes& bytes) {
    gpu::Texture texture = testgpu::make_texture(
        width, height, format, WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopyDst);
    // Without bytes the texture keeps the zeros WebGPU guarantees for new textures. With bytes,
    // four per texel are assumed, so a filled target needs a format of that size.
    if (!bytes.empty()) {
        testgpu::write_texture(texture.get(), width, height, 4, bytes);
    }
    return texture;
}

// The caller must pass parts that fit together: the layout has to match the group the pipeline
// expects, and the target's format the one the pipeline was made for.
void SurfacesTest::run_pass(WGPURenderPipeline pipeline, WGPUBindGroupLayout layout, WGPUSampler sampler,
                            WGPUTexture source, WGPUTexture target) {
    const gpu::TextureView source_view = view_of(source);
    const gpu::TextureView target_view = view_of(target);
    const gpu::BindGroup group =
        texture_bind_group(device(), "Test Bind Group", layout, source_view.get(), sampler);
    const gpu::CommandEncoder encoder = make_encoder();
    blit_render_pass(encoder.get(), target_view.get(), group.get(), pipeline);
    testgpu::submit_and_wait(encoder.get());
}

// Drawing is used in place of an upload, so the target needs to be renderable but not a copy
// destination. The width and height should be those of the target: with equal sizes the nearest
// sampler maps texel to texel, otherwise the image is scaled.
void SurfacesTest::draw_into(WGPUTextureView target, std::uint32_t width, std::uint32_t height,
                             const Bytes& bytes) {
    const gpu::Texture source = source_texture(width, height, surfaces.surface_format, bytes);
    const gpu::TextureView source_view = view_of(source.get());
    const gpu::BindGroup group = texture_bind_group(device(), "Test Bind Group", surfaces.blit_layout.get(),
                                                    source_view.get(), surfaces.nearest_sampler.get());
    const gpu::CommandEncoder encoder = make_encoder();
    blit_render_pass(encoder.get(), target, group.get(), surfaces.blit_pipeline.get());
    testgpu::submit_and_wait(encoder.get());
}

Bytes SurfacesTest::read_view(WGPUTextureView view, std::uint32_t width, std::uint32_t height) {
    // The view is sampled into this texture because it cannot be copied from directly. It has the
    // surface format, as the blit pipeline requires of its target.
    const gpu::Texture copy = readable_target(width, height, surfaces.surface_format);
    const gpu::TextureView copy_view = view_of(copy.get());
    const gpu::BindGroup group = texture_bind_group(device(), "Test Bind Group", surfaces.blit_layout.get(),
                                                    view, surfaces.nearest_sampler.get());
    const gpu::CommandEncoder encoder = make_encoder();
    blit_render_pass(encoder.get(), copy_view.get(), group.get(), surfaces.blit_pipeline.get());
    testgpu::submit_and_wait(encoder.get());
    // Read only after the wait above, when the blit has finished.
    return testgpu::read_texture(copy.get(), width, height, 4);
}

} // namespace surfaces_test
