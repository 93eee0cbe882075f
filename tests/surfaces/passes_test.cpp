// A whole post-processing frame: the blur chain, the bloom and the two copies, read back from the window
// image and the previous-frame texture.
#include "surfaces_fixture.hpp"

#include <algorithm>
#include <cstdlib>

namespace {

using namespace surfaces_test;

class PostProcess : public SurfacesTest {
  protected:
    // Puts `scene` in the resolve texture, runs one frame into a fresh window image and returns the window.
    Bytes frame(std::uint32_t width, std::uint32_t height, const Bytes& scene) {
        surfaces.resize(device(), width, height);
        draw_into(surfaces.targets->resolve_view.get(), width, height, scene);
        const gpu::Texture window = readable_target(width, height, surfaces.surface_format);
        const gpu::TextureView window_view = view_of(window.get());
        const gpu::CommandEncoder encoder = make_encoder();
        surfaces.post_process(encoder.get(), window_view.get());
        testgpu::submit_and_wait(encoder.get());
        return testgpu::read_texture(window.get(), width, height, 4);
    }
};

TEST_F(PostProcess, WithoutTargetsRecordsNothing) {
    const gpu::Texture window = readable_target(2, 2, FORMAT, fill(2, 2, 1, 2, 3, 4));
    const gpu::TextureView window_view = view_of(window.get());
    const gpu::CommandEncoder encoder = make_encoder();
    surfaces.post_process(encoder.get(), window_view.get());
    testgpu::submit_and_wait(encoder.get());
    EXPECT_EQ(testgpu::read_texture(window.get(), 2, 2, 4), fill(2, 2, 1, 2, 3, 4));
}

// A uniform opaque scene stays uniform through the blur, so every size with a blur chain ends at
// scene + 0.3 x scene; at 1 x 1 there is no chain and the scene is copied as it is.
TEST_F(PostProcess, UniformSceneGainsItsBloomAtEverySize) {
    struct Case {
        std::uint32_t width, height;
        std::uint8_t expected;
    };
    for (const Case c : {Case{1, 1, 100}, Case{2, 1, 130}, Case{3, 3, 130}, Case{5, 2, 130}, Case{7, 7, 130},
                         Case{8, 1, 130}, Case{64, 36, 130}}) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        const Bytes window = frame(c.width, c.height, fill(c.width, c.height, 100, 100, 100, 255));
        for (std::size_t i = 0; i < window.size(); ++i) {
            const int expected = i % 4 == 3 ? 255 : c.expected;
            ASSERT_LE(std::abs(int{window[i]} - expected), 1) << "byte " << i << " is " << int{window[i]};
        }
        EXPECT_EQ(read_view(surfaces.targets->previous_frame_view.get(), c.width, c.height), window);
    }
}

TEST_F(PostProcess, ChainKeepsTheImageUpright) {
    constexpr std::uint32_t SIZE = 32, BLOCK = 8;
    Bytes scene = fill(SIZE, SIZE, 0, 0, 0, 255);
    for (std::uint32_t y = 0; y < BLOCK; ++y) {
        for (std::uint32_t x = 0; x < BLOCK; ++x) {
            std::fill_n(scene.begin() + (y * SIZE + x) * 4, 3, 150);
        }
    }
    const Bytes window = frame(SIZE, SIZE, scene);
    EXPECT_EQ(read_view(surfaces.targets->previous_frame_view.get(), SIZE, SIZE), window);

    // The bloom light (window minus scene, red channel) per quadrant: it must gather where the block is.
    auto bloom_in = [&](std::uint32_t qx, std::uint32_t qy) {
        int sum = 0;
        for (std::uint32_t y = qy * SIZE / 2; y < (qy + 1) * SIZE / 2; ++y) {
            for (std::uint32_t x = qx * SIZE / 2; x < (qx + 1) * SIZE / 2; ++x) {
                const std::size_t i = (y * SIZE + x) * 4;
                sum += int{window[i]} - int{scene[i]};
            }
        }
        return sum;
    };
    const int top_left = bloom_in(0, 0), top_right = bloom_in(1, 0);
    const int bottom_left = bloom_in(0, 1), bottom_right = bloom_in(1, 1);
    EXPECT_GT(top_left, 2 * bottom_left);
    EXPECT_GT(top_left, 2 * top_right);
    EXPECT_GT(top_right, bottom_right);
    EXPECT_GT(bottom_left, bottom_right);
    // The brightest pixel of the window lies in the block's corner of the image.
    std::size_t best = 0;
    for (std::size_t i = 0; i < window.size(); i += 4) {
        if (window[i] > window[best]) {
            best = i;
        }
    }
    EXPECT_LT(best / 4 % SIZE, SIZE / 2) << "column";
    EXPECT_LT(best / 4 / SIZE, SIZE / 2) << "row";
}

} // namespace
