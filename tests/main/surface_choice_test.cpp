// The surface choices over capability lists, as a surface might report them.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main/surface_choice.hpp"

namespace {

// Runs the surface choices on hand-written capability lists, so every outcome can be checked
// without a window or an adapter. List order matters throughout: the format is the first sRGB
// entry or else the first entry, and the alpha mode is simply the first entry. The two choices
// that must take something from the list give nullopt when it is empty. The present mode differs,
// since it has a fixed fallback and so gives a value even for an empty list.
TEST(ChooseFormat, FirstSrgbFormatElseFirstFormat) {
    const struct {
        std::string name;
        std::vector<WGPUTextureFormat> formats;
        std::optional<WGPUTextureFormat> chosen;
    } cases[] = {
        {"sRGB second",
         {WGPUTextureFormat_BGRA8Unorm, WGPUTextureFormat_BGRA8UnormSrgb},
         WGPUTextureFormat_BGRA8UnormSrgb},
        {"no sRGB",
         {WGPUTextureFormat_RGBA16Float, WGPUTextureFormat_BGRA8Unorm, WGPUTextureFormat_RGBA8Unorm},
         WGPUTextureFormat_RGBA16Float},
        {"several sRGB",
         {WGPUTextureFormat_RGBA8Unorm, WGPUTextureFormat_RGBA8UnormSrgb, WGPUTextureFormat_BGRA8UnormSrgb},
         WGPUTextureFormat_RGBA8UnormSrgb},
        {"compressed sRGB",
         {WGPUTextureFormat_ASTC4x4Unorm, WGPUTextureFormat_ASTC12x12UnormSrgb},
         WGPUTextureFormat_ASTC12x12UnormSrgb},
        {"empty", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(choose_format(c.formats), c.chosen);
    }
}

// Each sRGB format beside its linear twin: only the first of each pair is sRGB.
TEST(IsSrgb, EverySrgbFormatAndNoOther) {
    // Testing the linear twin as well catches a check that is too broad, for instance one that
    // accepts a whole family such as ASTC. A new sRGB format needs its pair added here, as nothing
    // derives this table from the enum.
    const std::pair<WGPUTextureFormat, WGPUTextureFormat> pairs[] = {
        {WGPUTextureFormat_RGBA8UnormSrgb, WGPUTextureFormat_RGBA8Unorm},
        {WGPUTextureFormat_BGRA8UnormSrgb, WGPUTextureFormat_BGRA8Unorm},
        {WGPUTextureFormat_BC1RGBAUnormSrgb, WGPUTextureFormat_BC1RGBAUnorm},
        {WGPUTextureFormat_BC2RGBAUnormSrgb, WGPUTextureFormat_BC2RGBAUnorm},
        {WGPUTextureFormat_BC3RGBAUnormSrgb, WGPUTextureFormat_BC3RGBAUnorm},
        {WGPUTextureFormat_BC7RGBAUnormSrgb, WGPUTextureFormat_BC7RGBAUnorm},
        {WGPUTextureFormat_ETC2RGB8UnormSrgb, WGPUTextureFormat_ETC2RGB8Unorm},
        {WGPUTextureFormat_ETC2RGB8A1UnormSrgb, WGPUTextureFormat_ETC2RGB8A1Unorm},
        {WGPUTextureFormat_ETC2RGBA8UnormSrgb, WGPUTextureFormat_ETC2RGBA8Unorm},
        {WGPUTextureFormat_ASTC4x4UnormSrgb, WGPUTextureFormat_ASTC4x4Unorm},
        {WGPUTextureFormat_ASTC5x4UnormSrgb, WGPUTextureFormat_ASTC5x4Unorm},
        {WGPUTextureFormat_ASTC5x5UnormSrgb, WGPUTextureFormat_ASTC5x5Unorm},
        {WGPUTextureFormat_ASTC6x5UnormSrgb, WGPUTextureFormat_ASTC6x5Unorm},
        {WGPUTextureFormat_ASTC6x6UnormSrgb, WGPUTextureFormat_ASTC6x6Unorm},
        {WGPUTextureFormat_ASTC8x5UnormSrgb, WGPUTextureFormat_ASTC8x5Unorm},
        {WGPUTextureFormat_ASTC8x6UnormSrgb, WGPUTextureFormat_ASTC8x6Unorm},
        {WGPUTextureFormat_ASTC8x8UnormSrgb, WGPUTextureFormat_ASTC8x8Unorm},
        {WGPUTextureFormat_ASTC10x5UnormSrgb, WGPUTextureFormat_ASTC10x5Unorm},
        {WGPUTextureFormat_ASTC10x6UnormSrgb, WGPUTextureFormat_ASTC10x6Unorm},
        {WGPUTextureFormat_ASTC10x8UnormSrgb, WGPUTextureFormat_ASTC10x8Unorm},
        {WGPUTextureFormat_ASTC10x10UnormSrgb, WGPUTextureFormat_ASTC10x10Unorm},
        {WGPUTextureFormat_ASTC12x10UnormSrgb, WGPUTextureFormat_ASTC12x10Unorm},
        {WGPUTextureFormat_ASTC12x12UnormSrgb, WGPUTextureFormat_ASTC12x12Unorm},
    };
    for (const auto& [srgb, linear] : pairs) {
        // The enum converts to its number here, so a failure names the format by value rather than
        // by its constant.
        SCOPED_TRACE("format " + std::to_string(srgb));
        EXPECT_TRUE(is_srgb(srgb));
        EXPECT_FALSE(is_srgb(linear));
    }
    // Neither value belongs to a pair: one stands for no format at all, the other holds depth and
    // stencil instead of colour.
    EXPECT_FALSE(is_srgb(WGPUTextureFormat_Undefined));
    EXPECT_FALSE(is_srgb(WGPUTextureFormat_Depth24PlusStencil8));
}

// Mailbox wins wherever it stands in the list, even last of four. Otherwise the answer is FIFO
// without looking it up: the row with only Immediate and FifoRelaxed still expects Fifo, as does
// the empty list.
TEST(ChoosePresentMode, MailboxAnywhereElseVsync) {
    // wgpu-native 29 has no automatic-vsync value; FIFO is WebGPU's vsync mode.
    ASSERT_EQ(VSYNC_PRESENT_MODE, WGPUPresentMode_Fifo);
    const struct {
        std::string name;
        std::vector<WGPUPresentMode> modes;
        WGPUPresentMode chosen;
    } cases[] = {
        {"mailbox last",
         {WGPUPresentMode_Immediate, WGPUPresentMode_Fifo, WGPUPresentMode_FifoRelaxed,
          WGPUPresentMode_Mailbox},
         WGPUPresentMode_Mailbox},
        {"mailbox alone", {WGPUPresentMode_Mailbox}, WGPUPresentMode_Mailbox},
        {"immediate and FIFO",
         {WGPUPresentMode_Immediate, WGPUPresentMode_FifoRelaxed},
         WGPUPresentMode_Fifo},
        {"FIFO relaxed first", {WGPUPresentMode_FifoRelaxed, WGPUPresentMode_Fifo}, WGPUPresentMode_Fifo},
        {"empty", {}, WGPUPresentMode_Fifo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(choose_present_mode(c.modes), c.chosen);
    }
}

// No mode is preferred over another: Inherit is chosen over Opaque when it comes first, and Opaque
// over Premultiplied for the same reason.
TEST(ChooseAlphaMode, FirstEntry) {
    const struct {
        std::string name;
        std::vector<WGPUCompositeAlphaMode> modes;
        std::optional<WGPUCompositeAlphaMode> chosen;
    } cases[] = {
        {"opaque, premultiplied",
         {WGPUCompositeAlphaMode_Opaque, WGPUCompositeAlphaMode_Premultiplied},
         WGPUCompositeAlphaMode_Opaque},
        {"inherit first",
         {WGPUCompositeAlphaMode_Inherit, WGPUCompositeAlphaMode_Opaque},
         WGPUCompositeAlphaMode_Inherit},
        {"empty", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(choose_alpha_mode(c.modes), c.chosen);
    }
}

} // namespace
