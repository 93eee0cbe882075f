// The binary container's checks, on the triangle's .glb with one thing changed at a time.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gltf_fixture.hpp"
#include "model/glb.hpp"

namespace {

using testmodel::get_u32;
using testmodel::put_u32;

// Checks the .glb container reader by making one change to a valid triangle file per row and
// comparing the outcome. A row with an empty fault must yield the JSON chunk; any other must yield
// a message that contains the given text. The rows edit the total length at byte 8, the first
// chunk's length at 12 and type at 16, or the bytes that follow.
TEST(GlbContainer, GivesTheJsonChunkOrTheFirstInconsistency) {
    const auto valid = testmodel::triangle().glb();
    const std::uint32_t json_bytes = get_u32(valid, 12);
    // The 12-byte file header and the 8-byte JSON chunk header come before the JSON, so the next
    // chunk starts at 20 + json_bytes.
    const std::size_t bin_header = 20 + json_bytes;
    struct Row {
        std::string name;
        std::function<void(std::vector<std::uint8_t>&)> change;
        std::string fault; // empty: the container is sound
    };
    const Row rows[] = {
        {"as written", [](auto&) {}, ""},
        {"an unknown third chunk that fits",
         [](auto& b) {
             // A chunk is a length (4, little-endian), a 4-byte type and then the data. The total
             // at byte 8 must grow with it, or the row would test the length check instead.
             b.insert(b.end(), {4, 0, 0, 0, 'X', 'Y', 'Z', 0, 1, 2, 3, 4});
             put_u32(b, 8, static_cast<std::uint32_t>(b.size()));
         },
         ""},
        {"no BIN chunk",
         [](auto& b) {
             b.resize(20 + get_u32(b, 12));
             put_u32(b, 8, static_cast<std::uint32_t>(b.size()));
         },
         ""},
        {"shorter than a header", [](auto& b) { b.resize(11); }, "header needs 12 bytes, the file holds 11"},
        {"another magic", [](auto& b) { b[0] = 'G'; }, "magic is not \"glTF\""},
        {"version 1", [](auto& b) { put_u32(b, 4, 1); }, "version is 1, not 2"},
        {"declared longer than the file",
         [](auto& b) { put_u32(b, 8, static_cast<std::uint32_t>(b.size() + 1)); }, "the file holds"},
        {"declared shorter than the file", [](auto& b) { b.push_back(0); }, "the file holds"},
        {"a header without chunks",
         [](auto& b) {
             b.resize(12);
             put_u32(b, 8, 12);
         },
         "holds no JSON chunk"},
        {"a BIN chunk first", [](auto& b) { put_u32(b, 16, 0x004E4942); },
         "chunk 0 at byte 12 is not the JSON"},
        {"a JSON chunk past the end", [](auto& b) { put_u32(b, 12, 0xFFFFFFF0); }, "chunk 0 at byte 12: its"},
        {"a chunk header cut short",
         [](auto& b) {
             // Only 4 of a chunk header's 8 bytes are there, though the total length is right.
             b.insert(b.end(), {4, 0, 0, 0});
             put_u32(b, 8, static_cast<std::uint32_t>(b.size()));
         },
         "header runs past the end"},
        {"BIN data counted without its chunk header",
         [bin_header](auto& b) {
             // With L bytes of BIN data, 8 are cut off and the chunk still claims L, while only L
             // - 8 follow its header.
             b.resize(b.size() - 8);
             put_u32(b, 8, static_cast<std::uint32_t>(b.size()));
             put_u32(b, bin_header, static_cast<std::uint32_t>(b.size() - bin_header));
         },
         "chunk 1 at byte " + std::to_string(bin_header) + ": its"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto bytes = valid;
        row.change(bytes);
        const auto result = model::read_glb(bytes);
        if (row.fault.empty()) {
            ASSERT_TRUE(std::holds_alternative<model::GlbChunks>(result)) << std::get<std::string>(result);
            const auto json = std::get<model::GlbChunks>(result).json;
            // Comparing addresses proves that the result points into the caller's bytes and is no
            // copy, so those bytes must outlive it.
            EXPECT_EQ(json.data(), bytes.data() + 20);
            EXPECT_EQ(json.size(), json_bytes);
        } else {
            ASSERT_TRUE(std::holds_alternative<std::string>(result)) << "accepted";
            EXPECT_THAT(std::get<std::string>(result), ::testing::HasSubstr(row.fault));
        }
    }
}

} // namespace
