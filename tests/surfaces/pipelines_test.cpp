// The four post-processing pipelines, each run as one pass over small images read back byte by byte.
#include "surfaces_fixture.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <span>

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

// Where the upsampling filter is checked: the production's 8-bit format, and half floats, whose
// storage is fine enough that only the filter's own arithmetic remains.
struct FilterFormat {
    const char* name;
    WGPUTextureFormat format;
    std::uint32_t bytes_per_texel;
    float tolerance; // per channel, in the format's own units of 0 to 1
};

void PrintTo(const FilterFormat& f, std::ostream* out) {
    *out << f.name;
}

// A half float's bits, for values in [0, 2) whose mantissa fits; cut, not rounded, since the reference
// reads back what was stored.
std::uint16_t half_bits(float value) {
    if (value == 0.0F) {
        return 0;
    }
    int exponent = 0;
    const float mantissa =
        std::frexp(value, &exponent); // value = mantissa x 2^exponent, mantissa in [0.5, 1)
    return static_cast<std::uint16_t>((exponent + 14) << 10 |
                                      static_cast<int>((2.0F * mantissa - 1.0F) * 1024.0F));
}

float half_value(std::uint16_t bits) {
    const int exponent = (bits >> 10) & 0x1F;
    const int mantissa = bits & 0x3FF;
    const float magnitude =
        exponent == 0 ? std::ldexp(float(mantissa), -24) : std::ldexp(float(1024 + mantissa), exponent - 25);
    return (bits & 0x8000) != 0 ? -magnitude : magnitude;
}

Bytes encode(const FilterFormat& f, std::span<const float> values) {
    Bytes bytes;
    for (const float value : values) {
        if (f.format == WGPUTextureFormat_RGBA16Float) {
            const std::uint16_t bits = half_bits(value);
            bytes.insert(bytes.end(),
                         {static_cast<std::uint8_t>(bits & 0xFF), static_cast<std::uint8_t>(bits >> 8)});
        } else {
            bytes.push_back(static_cast<std::uint8_t>(std::lround(value * 255.0F)));
        }
    }
    return bytes;
}

std::vector<float> decode(const FilterFormat& f, const Bytes& bytes) {
    std::vector<float> values;
    if (f.format == WGPUTextureFormat_RGBA16Float) {
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            values.push_back(half_value(static_cast<std::uint16_t>(bytes[i] | bytes[i + 1] << 8)));
        }
    } else {
        for (const std::uint8_t byte : bytes) {
            values.push_back(byte / 255.0F);
        }
    }
    return values;
}

// An RGBA image read the way the linear sampler reads it: bilinear between texel centres, with texture
// coordinates (u to the right, v downwards) clamped to the edge texels.
struct Image {
    int width;
    int height;
    std::vector<float> texels; // rows from the top

    double sample(double u, double v, int channel) const {
        const double x = u * width - 0.5, y = v * height - 0.5;
        const double x0 = std::floor(x), y0 = std::floor(y);
        auto at = [&](double tx, double ty) {
            const int cx = std::clamp(static_cast<int>(tx), 0, width - 1);
            const int cy = std::clamp(static_cast<int>(ty), 0, height - 1);
            return double{texels[(std::size_t(cy) * width + cx) * 4 + channel]};
        };
        const double fx = x - x0, fy = y - y0;
        const double top = at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx;
        const double bottom = at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx;
        return top * (1 - fy) + bottom * fy;
    }
};

// The upsampling filter into a target of `width` x `height`, rows from the top: each pixel reads at its
// quad coordinate, whose y points up, with no flip.
std::vector<float> upsampled(const Image& source, int width, int height) {
    const double ox = 1.0 / source.width, oy = 1.0 / source.height;
    struct Tap {
        double dx, dy, weight;
    };
    const Tap taps[] = {
        {-ox, 0, 1},  {ox, 0, 1},  {0, oy, 1},   {0, -oy, 1},
        {-ox, oy, 2}, {ox, oy, 2}, {ox, -oy, 2}, {-ox, -oy, 2},
    };
    std::vector<float> pixels;
    for (int py = 0; py < height; ++py) {
        for (int px = 0; px < width; ++px) {
            const double x = (px + 0.5) / width, y = 1.0 - (py + 0.5) / height;
            for (int channel = 0; channel < 4; ++channel) {
                double sum = 0;
                for (const Tap& tap : taps) {
                    sum += tap.weight * source.sample(x + tap.dx, y + tap.dy, channel);
                }
                pixels.push_back(static_cast<float>(sum / 12.0));
            }
        }
    }
    return pixels;
}

class UpsamplingFormats : public SurfacesTest, public testing::WithParamInterface<FilterFormat> {};

// A non-uniform, non-square source into a target twice its size: a wrong tap offset, a swapped axis, an
// extra centre tap or another set of weights summing to 12 moves some pixel well past the tolerance.
TEST_P(UpsamplingFormats, EveryPixelFollowsTheFilter) {
    const FilterFormat f = GetParam();
    surfaces = Surfaces::create(device(), f.format);
    constexpr int W = 8, H = 4;
    std::vector<float> pattern;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            for (int k = 0; k < 4; ++k) {
                pattern.push_back(float((x * 37 + y * 91 + k * 53 + x * y * 29) % 64) / 63.0F);
            }
        }
    }
    pattern[(1 * W + 2) * 4] = 1.0F; // one bright red texel amid the pattern
    const Bytes source_bytes = encode(f, pattern);
    const Image stored{W, H, decode(f, source_bytes)}; // the reference reads what the texture holds

    const gpu::Texture source = source_texture(W, H, f.format, source_bytes, f.bytes_per_texel);
    const gpu::Texture target = readable_target(2 * W, 2 * H, f.format);
    run_pass(surfaces.blur_upscale_pipeline.get(), surfaces.blur_layout.get(), surfaces.linear_sampler.get(),
             source.get(), target.get());
    const std::vector<float> actual =
        decode(f, testgpu::read_texture(target.get(), 2 * W, 2 * H, f.bytes_per_texel));
    const std::vector<float> expected = upsampled(stored, 2 * W, 2 * H);

    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        ASSERT_NEAR(actual[i], expected[i], f.tolerance)
            << "pixel (" << i / 4 % (2 * W) << ", " << i / 4 / (2 * W) << ") channel " << i % 4;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Surfaces, UpsamplingFormats,
    testing::Values(FilterFormat{"rgba8", WGPUTextureFormat_RGBA8Unorm, 4, 1.5F / 255.0F},
                    FilterFormat{"rgba16float", WGPUTextureFormat_RGBA16Float, 8, 0.25F / 255.0F}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
