// The four post-processing pipelines, each run as one pass over small images read back byte by byte.
#include "surfaces_fixture.hpp"

#include <cstdlib>

namespace {

using namespace surfaces_test;

// Every texel within one step of the expected colour, with a trace naming the first that is not.
void expect_near(const Bytes& actual, const Bytes& expected, int tolerance) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        ASSERT_LE(std::abs(int{actual[i]} - int{expected[i]}), tolerance)
            << "texel " << i / 4 << " channel " << i % 4 << ": " << int{actual[i]} << " vs "
            << int{expected[i]};
    }
}

class Pipelines : public SurfacesTest {};

TEST_F(Pipelines, CreateStartsWithoutTargets) {
    EXPECT_FALSE(surfaces.targets);
    EXPECT_EQ(surfaces.sample_count, 4u);
    EXPECT_EQ(surfaces.surface_format, FORMAT);
    EXPECT_TRUE(surfaces.blit_pipeline && surfaces.blur_downscale_pipeline &&
                surfaces.blur_upscale_pipeline && surfaces.bloom_pipeline);
}

TEST_F(Pipelines, BlitLayoutRefusesTheLinearSampler) {
    // The blit copy must stay exact: its layout admits only a sampler whose filters are all nearest.
    const gpu::Texture texture = source_texture(1, 1, FORMAT, fill(1, 1, 0, 0, 0, 0));
    const gpu::TextureView view = view_of(texture.get());
    const gpu::BindGroup group =
        texture_bind_group(device(), "Wrong Sampler Group", surfaces.blit_layout.get(), view.get(),
                           surfaces.linear_sampler.get());
    testgpu::wait_idle();
    EXPECT_EQ(testgpu::context().errors.size(), 1u);
    testgpu::context().errors.clear();
}

class SurfaceFormats : public SurfacesTest, public testing::WithParamInterface<WGPUTextureFormat> {};

// The window's format is sRGB; the whole frame must work with it as with the linear formats.
TEST_P(SurfaceFormats, FrameRunsAndBothCopiesAgree) {
    surfaces = Surfaces::create(device(), GetParam());
    EXPECT_EQ(surfaces.surface_format, GetParam());
    constexpr std::uint32_t W = 5, H = 2;
    surfaces.resize(device(), W, H);
    draw_into(surfaces.targets->resolve_view.get(), W, H, fill(W, H, 40, 80, 120, 255));
    const gpu::Texture window = readable_target(W, H, GetParam());
    const gpu::TextureView window_view = view_of(window.get());
    const gpu::CommandEncoder encoder = make_encoder();
    surfaces.post_process(encoder.get(), window_view.get());
    testgpu::submit_and_wait(encoder.get());
    const Bytes shown = testgpu::read_texture(window.get(), W, H, 4);
    EXPECT_NE(shown, fill(W, H, 0, 0, 0, 0));
    expect_near(read_view(surfaces.targets->previous_frame_view.get(), W, H), shown, 1);
}

INSTANTIATE_TEST_SUITE_P(Surfaces, SurfaceFormats,
                         testing::Values(WGPUTextureFormat_RGBA8Unorm, WGPUTextureFormat_BGRA8Unorm,
                                         WGPUTextureFormat_BGRA8UnormSrgb));

TEST_F(Pipelines, BlitWithTheNearestSamplerIsABitExactUprightCopy) {
    constexpr std::uint32_t W = 5, H = 3; // not square, so a transposed or mirrored copy shows
    Bytes image;
    for (std::uint32_t i = 0; i < W * H; ++i) {
        image.insert(image.end(),
                     {static_cast<std::uint8_t>(i * 17 + 3), static_cast<std::uint8_t>(250 - i * 13),
                      static_cast<std::uint8_t>(i * i), 255});
    }
    const gpu::Texture source = source_texture(W, H, FORMAT, image);
    const gpu::Texture target = readable_target(W, H, FORMAT);
    run_pass(surfaces.blit_pipeline.get(), surfaces.blit_layout.get(), surfaces.nearest_sampler.get(),
             source.get(), target.get());
    EXPECT_EQ(testgpu::read_texture(target.get(), W, H, 4), image);
}

TEST_F(Pipelines, BlitBlendsByTheSourceAlpha) {
    // An opaque texel replaces the target's; a transparent one leaves it as it was.
    const Bytes source_bytes = {200, 100, 50, 255, 200, 100, 50, 0};
    const gpu::Texture source = source_texture(2, 1, FORMAT, source_bytes);
    const gpu::Texture target = readable_target(2, 1, FORMAT, fill(2, 1, 10, 20, 30, 40));
    run_pass(surfaces.blit_pipeline.get(), surfaces.blit_layout.get(), surfaces.nearest_sampler.get(),
             source.get(), target.get());
    EXPECT_EQ(testgpu::read_texture(target.get(), 2, 1, 4), (Bytes{200, 100, 50, 255, 10, 20, 30, 40}));
}

// Surface formats the window may use, with the byte order in which each stores red, green, blue, alpha.
struct FormatCase {
    const char* name;
    WGPUTextureFormat format;
    std::array<int, 4> channel_of; // byte index of r, g, b, a
};

class BloomFormats : public SurfacesTest, public testing::WithParamInterface<FormatCase> {};

TEST_P(BloomFormats, AddsThreeTenthsOfTheSourceOntoTheTarget) {
    const FormatCase c = GetParam();
    surfaces = Surfaces::create(device(), c.format);
    auto texel = [&](std::array<std::uint8_t, 4> rgba) {
        Bytes bytes(4);
        for (int k = 0; k < 4; ++k) {
            bytes[c.channel_of[k]] = rgba[k];
        }
        return bytes;
    };
    // (0.5, 0.5, 0.5, 1.0) under (1.0, 0.5, 0.0, 1.0) gives (0.8, 0.65, 0.5, 1.3), alpha stored as 1.0.
    const gpu::Texture source = source_texture(1, 1, c.format, texel({255, 128, 0, 255}));
    const gpu::Texture target = readable_target(1, 1, c.format, texel({128, 128, 128, 255}));
    run_pass(surfaces.bloom_pipeline.get(), surfaces.blur_layout.get(), surfaces.linear_sampler.get(),
             source.get(), target.get());
    expect_near(testgpu::read_texture(target.get(), 1, 1, 4), texel({204, 166, 128, 255}), 1);
}

INSTANTIATE_TEST_SUITE_P(Surfaces, BloomFormats,
                         testing::Values(FormatCase{"rgba", WGPUTextureFormat_RGBA8Unorm, {0, 1, 2, 3}},
                                         FormatCase{"bgra", WGPUTextureFormat_BGRA8Unorm, {2, 1, 0, 3}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct UniformCase {
    const char* name;
    bool down;
    std::uint32_t source_size;
    std::uint32_t target_size;
    std::array<std::uint8_t, 4> colour;
};

class BlurFilters : public SurfacesTest, public testing::WithParamInterface<UniformCase> {};

TEST_P(BlurFilters, KeepAUniformColourAlphaIncluded) {
    const UniformCase c = GetParam();
    const auto [r, g, b, a] = c.colour;
    const gpu::Texture source =
        source_texture(c.source_size, c.source_size, FORMAT, fill(c.source_size, c.source_size, r, g, b, a));
    const gpu::Texture target = readable_target(c.target_size, c.target_size, FORMAT);
    run_pass(c.down ? surfaces.blur_downscale_pipeline.get() : surfaces.blur_upscale_pipeline.get(),
             surfaces.blur_layout.get(), surfaces.linear_sampler.get(), source.get(), target.get());
    expect_near(testgpu::read_texture(target.get(), c.target_size, c.target_size, 4),
                fill(c.target_size, c.target_size, r, g, b, a), 1);
}

INSTANTIATE_TEST_SUITE_P(Surfaces, BlurFilters,
                         testing::Values(UniformCase{"down", true, 8, 4, {51, 102, 153, 128}},
                                         UniformCase{"up", false, 4, 8, {51, 102, 153, 128}},
                                         UniformCase{"down_translucent", true, 6, 3, {255, 0, 17, 3}},
                                         UniformCase{"up_translucent", false, 3, 6, {255, 0, 17, 3}},
                                         UniformCase{"down_single_texel", true, 1, 1, {9, 200, 77, 255}},
                                         UniformCase{"up_single_texel", false, 1, 1, {9, 200, 77, 255}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Pipelines, DownsamplingAnEvenSourceAveragesEach2x2Block) {
    constexpr std::uint32_t W = 6, H = 4;
    Bytes image;
    for (std::uint32_t y = 0; y < H; ++y) {
        for (std::uint32_t x = 0; x < W; ++x) {
            for (std::uint32_t k = 0; k < 4; ++k) {
                image.push_back(static_cast<std::uint8_t>((x * 37 + y * 91 + k * 53) % 256));
            }
        }
    }
    // Target row y reads the source at the quad's y, which points up: the block rows come mirrored.
    Bytes expected;
    for (std::uint32_t y = 0; y < H / 2; ++y) {
        const std::uint32_t block_row = H / 2 - 1 - y;
        for (std::uint32_t x = 0; x < W / 2; ++x) {
            for (std::uint32_t k = 0; k < 4; ++k) {
                int sum = 0;
                for (std::uint32_t dy = 0; dy < 2; ++dy) {
                    for (std::uint32_t dx = 0; dx < 2; ++dx) {
                        sum += image[((2 * block_row + dy) * W + 2 * x + dx) * 4 + k];
                    }
                }
                expected.push_back(static_cast<std::uint8_t>((sum + 2) / 4));
            }
        }
    }
    const gpu::Texture source = source_texture(W, H, FORMAT, image);
    const gpu::Texture target = readable_target(W / 2, H / 2, FORMAT);
    run_pass(surfaces.blur_downscale_pipeline.get(), surfaces.blur_layout.get(),
             surfaces.linear_sampler.get(), source.get(), target.get());
    expect_near(testgpu::read_texture(target.get(), W / 2, H / 2, 4), expected, 1);
}

} // namespace
