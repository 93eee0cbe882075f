// The size-dependent targets: their shape per size, the skip for an unchanged size, the whole-set rebuild.
#include "surfaces_fixture.hpp"

#include <algorithm>

namespace {

using namespace surfaces_test;

// Every view and bind group of a set, to compare sets by identity.
std::vector<const void*> handles(const Targets& t) {
    // The order is fixed, so two lists can be compared element by element. The length depends on
    // the blur depth: 9 handles here, then levels - 1 mip views and one blur group per level,
    // which makes 9 + 3 + 4 = 16 for an 8 x 8 set.
    std::vector<const void*> all = {
        t.msaa_view.get(),          t.depth_stencil_view.get(),        t.resolve_view.get(),
        t.blurred_view.get(),       t.previous_frame_view.get(),       t.blit_bind_group.get(),
        t.blurred_bind_group.get(), t.previous_frame_bind_group.get(), t.stencil_bind_group.get()};
    for (const auto& view : t.mip_views) {
        all.push_back(view.get());
    }
    for (const auto& group : t.blur_bind_groups) {
        all.push_back(group.get());
    }
    return all;
}

class Resize : public SurfacesTest {};

TEST_F(Resize, BuildsOneLevelListPerBlurDepth) {
    struct Case {
        std::uint32_t width, height;
        std::size_t levels;
    };
    // The same record is resized from case to case, and neighbouring sizes differ, so every step
    // has to build a new set.
    for (const Case c : {Case{1, 1, 1}, Case{2, 1, 2}, Case{3, 3, 2}, Case{5, 2, 3}, Case{7, 7, 3},
                         Case{8, 1, 4}, Case{1920, 1080, 4}}) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        surfaces.resize(device(), c.width, c.height);
        ASSERT_TRUE(surfaces.targets);
        const Targets& t = *surfaces.targets;
        EXPECT_EQ(t.width, c.width);
        EXPECT_EQ(t.height, c.height);
        // Level 0 is missing from the mip views because it has its own blurred_view. The blur
        // groups are one more, as group 0 reads the resolve view: 5 x 2 gives 2 views and 3
        // groups, and 1 x 1 gives none and 1.
        EXPECT_EQ(t.mip_views.size(), c.levels - 1);
        EXPECT_EQ(t.blur_bind_groups.size(), c.levels);
        const std::vector<const void*> all = handles(t);
        EXPECT_TRUE(std::ranges::none_of(all, [](const void* h) { return h == nullptr; }));
    }
}

TEST_F(Resize, SameSizeKeepsTheSet) {
    surfaces.resize(device(), 8, 8);
    // Handles are kept as plain addresses, so the list stays comparable whatever resize does to
    // the set.
    const std::vector<const void*> before = handles(*surfaces.targets);
    surfaces.resize(device(), 8, 8);
    EXPECT_EQ(handles(*surfaces.targets), before);
}

class ResizeChange : public SurfacesTest,
                     public testing::WithParamInterface<std::pair<std::uint32_t, std::uint32_t>> {};

TEST_P(ResizeChange, AnyChangedSideRebuildsEveryHandle) {
    const auto [width, height] = GetParam();
    surfaces.resize(device(), 8, 8);
    const std::vector<const void*> before = handles(*surfaces.targets);
    surfaces.resize(device(), width, height);
    EXPECT_EQ(surfaces.targets->width, width);
    EXPECT_EQ(surfaces.targets->height, height);
    // Bind groups refer to views of particular textures, so one kept from the old set would go on
    // reading an image of the old size.
    for (const void* handle : handles(*surfaces.targets)) {
        EXPECT_EQ(std::ranges::count(before, handle), 0) << "a handle of the old set was kept";
    }
}

// The pairs change the height alone, the width alone, and both. All of them keep four levels, like
// 8 x 8, so the sets have the same shape and only the identity of the handles tells them apart.
INSTANTIATE_TEST_SUITE_P(Surfaces, ResizeChange,
                         testing::Values(std::pair{8u, 9u}, std::pair{9u, 8u}, std::pair{16u, 2u}));

TEST_F(Resize, RebuiltTexturesStartZeroed) {
    constexpr std::uint32_t W = 4, H = 4;
    surfaces.resize(device(), W, H);
    // Gives the frame a nonzero scene, which post_process carries on into the previous-frame view.
    draw_into(surfaces.targets->resolve_view.get(), W, H, fill(W, H, 90, 180, 45, 255));
    const gpu::Texture window = readable_target(W, H, FORMAT);
    const gpu::TextureView window_view = view_of(window.get());
    const gpu::CommandEncoder encoder = make_encoder();
    surfaces.post_process(encoder.get(), window_view.get());
    // Must come before the read below, because read_view submits an encoder of its own and would
    // otherwise run ahead of the frame.
    testgpu::submit_and_wait(encoder.get());
    const Bytes zeros = fill(W, H, 0, 0, 0, 0);
    // Shows that the old texture held something and that read_view can bring it back. Without
    // this, the zeros expected after the resize would prove nothing.
    ASSERT_NE(read_view(surfaces.targets->previous_frame_view.get(), W, H), zeros)
        << "the frame wrote nothing";

    // One more row is enough to force the rebuild. The comparisons that follow include alpha, so
    // even opaque black would fail them.
    surfaces.resize(device(), W, H + 1);
    const Bytes new_zeros = fill(W, H + 1, 0, 0, 0, 0);
    EXPECT_EQ(read_view(surfaces.targets->previous_frame_view.get(), W, H + 1), new_zeros);
    EXPECT_EQ(read_view(surfaces.targets->resolve_view.get(), W, H + 1), new_zeros);
    EXPECT_EQ(read_view(surfaces.targets->blurred_view.get(), W, H + 1), new_zeros);
}

} // namespace
