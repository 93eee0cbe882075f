// The renderer's small decisions: which record lists are uploaded, and which topologies take strip indices.
#include <gtest/gtest.h>

#include "pipeline/renderer.hpp"
#include "pipeline/scene_pipelines.hpp"

namespace {

// The table steps across the limit: 64 is the last count accepted and 65 the first refused. Zero
// passes too, so an empty list counts as valid input.
TEST(SceneChoices, RecordsAreAcceptedUpToTheBufferCapacity) {
    const struct {
        std::size_t count;
        bool accepted;
    } cases[] = {{0, true}, {1, true}, {63, true}, {64, true}, {65, false}, {1000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(accepts_instances(c.count), c.accepted);
    }
}

// WebGPU rejects a list or point pipeline that names a strip index format, so both of those must
// give Undefined here.
TEST(SceneChoices, OnlyStripsTakeAStripIndexFormat) {
    EXPECT_EQ(strip_index_format(WGPUPrimitiveTopology_TriangleStrip), WGPUIndexFormat_Uint32);
    EXPECT_EQ(strip_index_format(WGPUPrimitiveTopology_LineStrip), WGPUIndexFormat_Uint32);
    EXPECT_EQ(strip_index_format(WGPUPrimitiveTopology_TriangleList), WGPUIndexFormat_Undefined);
    EXPECT_EQ(strip_index_format(WGPUPrimitiveTopology_PointList), WGPUIndexFormat_Undefined);
}

} // namespace
