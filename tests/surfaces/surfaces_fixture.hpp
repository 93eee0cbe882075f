// Helpers of the post-processing GPU tests: a Surfaces record on the test device, textures filled from
// bytes, single passes of the production pipelines, and read-back of views that have no COPY_SRC.
#pragma once

#include <cstdint>
#include <vector>

#include "gpu_fixture.hpp"
#include "surfaces/surfaces.hpp"

namespace surfaces_test {

using Bytes = std::vector<std::uint8_t>;

// One RGBA8 texel per entry, rows from the top.
Bytes fill(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g, std::uint8_t b,
           std::uint8_t a);

gpu::CommandEncoder make_encoder();
gpu::TextureView view_of(WGPUTexture texture);

// A texture that can be bound and written from the CPU, filled with `bytes`.
gpu::Texture source_texture(std::uint32_t width, std::uint32_t height, WGPUTextureFormat format,
                            const Bytes& bytes, std::uint32_t bytes_per_texel = 4);
// A render target that can be read back (and filled first, when `bytes` is not empty).
gpu::Texture readable_target(std::uint32_t width, std::uint32_t height, WGPUTextureFormat format,
                             const Bytes& bytes = {});

class SurfacesTest : public testgpu::GpuTest {
  protected:
    static constexpr WGPUTextureFormat FORMAT = WGPUTextureFormat_RGBA8Unorm;

    void SetUp() override {
        testgpu::GpuTest::SetUp();
        surfaces = Surfaces::create(device(), FORMAT);
    }

    // One pass of `pipeline` reading `source` through a group of `layout` with `sampler`, into `target`.
    void run_pass(WGPURenderPipeline pipeline, WGPUBindGroupLayout layout, WGPUSampler sampler,
                  WGPUTexture source, WGPUTexture target);

    // Writes an opaque image into a target view of the surfaces' format through the blit pipeline.
    void draw_into(WGPUTextureView target, std::uint32_t width, std::uint32_t height, const Bytes& bytes);

    // Copies a view through the blit pipeline with the nearest sampler into a zeroed readable texture.
    Bytes read_view(WGPUTextureView view, std::uint32_t width, std::uint32_t height);

    Surfaces surfaces;
};

} // namespace surfaces_test
