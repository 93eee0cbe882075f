// The loader against small files built here: each of its six messages, what a loaded Model holds, and
// the files it never opens.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <string>

#include <sys/inotify.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gltf_fixture.hpp"
#include "model/json_depth.hpp"
#include "model/mesh.hpp"
#include "model/model.hpp"
#include "model/primitive_reader.hpp"

namespace {

using model::Float3;
using testmodel::Document;
using testmodel::mesh_of;
using testmodel::primitive;
using testmodel::write_temp;

// Runs the model loader on small files written by the tests and checks either the loaded Model or
// the exact failure message. cases() builds a table of named entries; the parameterized test calls
// an entry's file function, reads the resulting path and then applies the entry's check or
// compares its message. Further tests cover load's exit behaviour, the helpers for byte ranges,
// nesting depth, buffers, vertices and drawing, and that external images are not opened. Every
// load failure starts from an otherwise sound document where possible, so that a single cause
// explains the message.
constexpr const char* OPEN_FAILURE = "Could not open GLTF!\n";

// The file is a function, not a path, so it is written only when its test runs; building the table
// touches no disk.
struct LoadCase {
    std::string name;
    std::function<std::filesystem::path()> file;
    // OPEN_FAILURE (followed by the reader's text), one of the other messages, or empty for a Model.
    std::string failure;
    // Called only when failure is empty. The default accepts any Model, so a success case without
    // a check of its own proves just that loading worked.
    std::function<void(const Model&)> check = [](const Model&) {};
};

std::vector<Float3> positions_of(const Model& model) {
    std::vector<Float3> positions;
    for (const auto& vertex : model.vertices) {
        positions.push_back(vertex.model_position);
    }
    return positions;
}

std::vector<Float3> normals_of(const Model& model) {
    std::vector<Float3> normals;
    for (const auto& vertex : model.vertices) {
        normals.push_back(vertex.model_normal);
    }
    return normals;
}

std::filesystem::path glb(const std::string& name, const Document& document) {
    return write_temp(name + ".glb", document.glb());
}

// A triangle whose POSITION is the given accessor JSON; view 0 holds the three triangle positions.
std::filesystem::path with_positions_accessor(const std::string& name, const std::string& accessor) {
    // The order matters: the positions go in first so that they become view 0, which the callers'
    // accessor text names by number. Normals and indices are sound, so only the accessor under
    // test can make the load fail.
    Document document;
    document.vec3_accessor(testmodel::TRIANGLE_POSITIONS);
    const int n = document.vec3_accessor(testmodel::TRIANGLE_NORMALS);
    const int i = document.index_accessor(std::vector<std::uint16_t>{0, 1, 2}, testmodel::UNSIGNED_SHORT);
    const int p = document.add_accessor(accessor);
    document.add_mesh(mesh_of(primitive(p, n, i)));
    return glb(name, document);
}

// Runs when the parameterized suite is set up, long before the file functions do. Lambdas stored
// in the table must therefore capture by value, since the locals here are gone by the time they
// are called.
std::vector<LoadCase> cases() {
    std::vector<LoadCase> table;
    // Shared by the cases whose file must load as the plain triangle whatever else it contains.
    const auto triangle_loads = [](const Model& model) {
        EXPECT_EQ(positions_of(model), testmodel::TRIANGLE_POSITIONS);
        EXPECT_EQ(normals_of(model), testmodel::TRIANGLE_NORMALS);
        EXPECT_THAT(model.indices, ::testing::ElementsAre(0, 1, 2));
    };

    // Writing a neighbour first makes sure the folder exists, so the missing file is the only
    // reason to fail.
    table.push_back({"missing file",
                     [] { return write_temp("present.glb", "").parent_path() / "absent.glb"; },
                     OPEN_FAILURE});
    table.push_back({"bytes that are no glTF", [] { return write_temp("garbage.glb", "hello, not a model"); },
                     OPEN_FAILURE});
    table.push_back({"truncated binary file",
                     [] {
                         // The header still declares the full length, so it now promises more than
                         // the file holds.
                         auto bytes = testmodel::triangle().glb();
                         bytes.resize(bytes.size() / 2);
                         return write_temp("truncated.glb", bytes);
                     },
                     OPEN_FAILURE});
    table.push_back({"text file whose buffer names a folder",
                     [] {
                         // The first write serves only to learn the temporary folder; the second
                         // one replaces its empty content with the real document. A path that
                         // exists but is a folder must count as a failed read of the buffer.
                         const auto folder = write_temp("folder-ref.gltf", "").parent_path();
                         std::filesystem::create_directories(folder / "a-folder");
                         return write_temp("folder-ref.gltf", testmodel::triangle().gltf("a-folder"));
                     },
                     OPEN_FAILURE});
    table.push_back({"nesting deep enough to overflow the reader's stack",
                     [] {
                         // The brackets balance, so the text is well-formed JSON and its depth of
                         // about 100000 is the only thing wrong with it. The reader has to refuse
                         // it before any recursive parsing.
                         const std::string nest = std::string(100000, '[') + std::string(100000, ']');
                         return write_temp("deep.gltf",
                                           R"({"asset":{"version":"2.0"},"extras":)" + nest + "}");
                     },
                     OPEN_FAILURE});
    table.push_back({"empty file", [] { return write_temp("empty.glb", ""); }, OPEN_FAILURE});
    // The BIN chunk's end against the declared length (and the file, cut at that length): tinygltf
    // counts the chunk's data without its 8-byte header, so only the container check stops these.
    const auto declared_short_by = [](std::size_t bytes_short) {
        // Cuts the file and lowers the declared total by the same amount, so these two agree. The
        // BIN chunk keeps its old length and so reaches past the end by exactly bytes_short; 0
        // leaves the file as it was.
        auto bytes = testmodel::triangle().glb();
        bytes.resize(bytes.size() - bytes_short);
        testmodel::put_u32(bytes, 8, static_cast<std::uint32_t>(bytes.size()));
        return write_temp("short-by-" + std::to_string(bytes_short) + ".glb", bytes);
    };
    table.push_back(
        {"BIN chunk 8 bytes past the declared length", [=] { return declared_short_by(8); }, OPEN_FAILURE});
    table.push_back(
        {"BIN chunk 1 byte past the declared length", [=] { return declared_short_by(1); }, OPEN_FAILURE});
    table.push_back({"BIN chunk exactly fitting the declared length", [=] { return declared_short_by(0); },
                     "", triangle_loads});
    table.push_back({"an unknown chunk after BIN",
                     [] {
                         // The added chunk has length 4, an unknown type and 4 data bytes. With
                         // the total at byte 8 updated, the container is consistent and the loader
                         // must skip the chunk.
                         auto bytes = testmodel::triangle().glb();
                         bytes.insert(bytes.end(), {4, 0, 0, 0, 'X', 'Y', 'Z', 0, 1, 2, 3, 4});
                         testmodel::put_u32(bytes, 8, static_cast<std::uint32_t>(bytes.size()));
                         return write_temp("third-chunk.glb", bytes);
                     },
                     "", triangle_loads});

    table.push_back({"no mesh",
                     [] {
                         // An accessor without a mesh: the buffer data is usable, but nothing
                         // refers to it.
                         Document document;
                         document.vec3_accessor(testmodel::TRIANGLE_POSITIONS);
                         return glb("no-mesh", document);
                     },
                     "No mesh in GLTF file!"});
    table.push_back({"first mesh without primitives",
                     [] {
                         // The second mesh is complete, so a loader that went on to the next
                         // usable mesh would succeed here and fail the test.
                         Document document;
                         const int p = document.vec3_accessor(testmodel::TRIANGLE_POSITIONS);
                         const int n = document.vec3_accessor(testmodel::TRIANGLE_NORMALS);
                         const int i = document.index_accessor(std::vector<std::uint8_t>{0, 1, 2},
                                                               testmodel::UNSIGNED_BYTE);
                         document.add_mesh(R"({"primitives":[]})");
                         document.add_mesh(mesh_of(primitive(p, n, i)));
                         return glb("no-primitive", document);
                     },
                     "Mesh does not have any primitives!"});
    table.push_back({"no positions, normals and indices present",
                     [] {
                         // The index -1 makes primitive() leave the position attribute out. The
                         // other two parts are present, so the message can only concern positions.
                         Document document;
                         const int n = document.vec3_accessor(testmodel::TRIANGLE_NORMALS);
                         const int i = document.index_accessor(std::vector<std::uint8_t>{0, 1, 2},
                                                               testmodel::UNSIGNED_BYTE);
                         document.add_mesh(mesh_of(primitive(-1, n, i)));
                         return glb("no-position", document);
                     },
                     "No position field on mesh!"});
    table.push_back({"neither normals nor indices",
                     [] {
                         // Two parts are missing and the normals' message is expected, which fixes
                         // the order of the checks: normals before indices.
                         Document document;
                         const int p = document.vec3_accessor(testmodel::TRIANGLE_POSITIONS);
                         document.add_mesh(mesh_of(primitive(p, -1, -1)));
                         return glb("no-normal", document);
                     },
                     "No normal field on mesh!"});
    table.push_back({"no indices",
                     [] {
                         // Completes the series: with positions and normals present, the missing
                         // indices are an error and are not generated.
                         Document document;
                         const int p = document.vec3_accessor(testmodel::TRIANGLE_POSITIONS);
                         const int n = document.vec3_accessor(testmodel::TRIANGLE_NORMALS);
                         document.add_mesh(mesh_of(primitive(p, n, -1)));
                         return glb("no-indices", document);
                     },
                     "No vertex indices on mesh!"});
    table.push_back({"first mesh taken while the scene shows only the second",
                     [] {
                         // The scene's only node refers to mesh 1, whose positions, normals and
                         // index order all differ from the triangle's. Loading the triangle thus
                         // shows that the choice follows the mesh list and not the scene.
                         Document document = testmodel::triangle();
                         const int p = document.vec3_accessor({{7, 7, 7}, {8, 8, 8}, {9, 9, 9}});
                         const int n = document.vec3_accessor({{1, 0, 0}, {1, 0, 0}, {1, 0, 0}});
                         const int i = document.index_accessor(std::vector<std::uint16_t>{2, 1, 0},
                                                               testmodel::UNSIGNED_SHORT);
                         document.add_mesh(mesh_of(primitive(p, n, i)));
                         document.add_node(R"({"mesh":1})");
                         document.set_scene_nodes("[0]");
                         return glb("two-meshes", document);
                     },
                     "", triangle_loads});
    table.push_back(
        {"10 positions with 8 normals give 8 vertices",
         [] {
             // Positions and normals are paired only as far as both go, so 10 and 8 give 8
             // vertices and the last two positions are dropped.
             Document document;
             std::vector<Float3> positions, normals;
             for (int k = 0; k < 10; ++k) {
                 positions.push_back({float(k), float(k) + 0.5f, -float(k)});
             }
             for (int k = 0; k < 8; ++k) {
                 // Eighths are exact in binary floating point, so the check below can compare for
                 // equality.
                 normals.push_back({0, float(k) / 8, 1});
             }
             const int p = document.vec3_accessor(positions);
             const int n = document.vec3_accessor(normals);
             const int i =
                 document.index_accessor(std::vector<std::uint8_t>{9, 0, 1}, testmodel::UNSIGNED_BYTE);
             document.add_mesh(mesh_of(primitive(p, n, i)));
             return glb("ten-eight", document);
         },
         "",
         [](const Model& model) {
             ASSERT_EQ(model.vertices.size(), 8u);
             for (int k = 0; k < 8; ++k) {
                 EXPECT_EQ(model.vertices[k].model_position, (Float3{float(k), float(k) + 0.5f, -float(k)}));
                 EXPECT_EQ(model.vertices[k].model_normal, (Float3{0, float(k) / 8, 1}));
             }
             // Index 9 is kept although only vertices 0 to 7 exist: the loader does not compare
             // indices with the vertex count.
             EXPECT_THAT(model.indices, ::testing::ElementsAre(9, 0, 1));
         }});
    // Adds a case that stores the given values in their own integer type and expects them back as
    // 32-bit. The outer lambda may hold the table by reference because it is called only inside
    // cases(); the stored ones copy what they need. The name also becomes the file name.
    const auto index_case = [&table](std::string name, auto values, int component_type,
                                     std::vector<std::uint32_t> expected) {
        table.push_back({name,
                         [name, values, component_type] {
                             Document document;
                             const int p = document.vec3_accessor(testmodel::TRIANGLE_POSITIONS);
                             const int n = document.vec3_accessor(testmodel::TRIANGLE_NORMALS);
                             const int i = document.index_accessor(values, component_type);
                             document.add_mesh(mesh_of(primitive(p, n, i)));
                             return glb(name, document);
                         },
                         "", [expected](const Model& model) { EXPECT_EQ(model.indices, expected); }});
    };
    // 255 is the largest 8-bit value. Read as a signed byte it would be -1 and widen to
    // 4294967295, so this case catches a wrong sign extension. Four indices also show that the
    // count need not be a multiple of 3.
    index_case("8-bit 255 widened", std::vector<std::uint8_t>{0, 255, 2, 1}, testmodel::UNSIGNED_BYTE,
               {0, 255, 2, 1});
    // The same check for 16 bits, where 65535 would turn into -1 if read as signed.
    index_case("16-bit 65535 widened", std::vector<std::uint16_t>{65535, 1, 0}, testmodel::UNSIGNED_SHORT,
               {65535, 1, 0});
    // 4000000000 exceeds the signed 32-bit range as well as the three vertices, and still has to
    // arrive unchanged.
    index_case("32-bit index above the vertex count passed on", std::vector<std::uint32_t>{4000000000u, 7, 3},
               testmodel::UNSIGNED_INT, {4000000000u, 7, 3});
    table.push_back(
        {"interleaved vertices with a byte stride",
         [] {
             // Records of 28 bytes: position, normal, 4 bytes of padding; the last record
             // ends after its normal, exactly at the end of the view.
             std::vector<float> records;
             for (int k = 0; k < 3; ++k) {
                 const auto& p = testmodel::TRIANGLE_POSITIONS[k];
                 const auto& n = testmodel::TRIANGLE_NORMALS[k];
                 // The -99 fills the padding and occurs in no expected result, so a reader that
                 // ignored the stride would give visibly wrong vertices.
                 records.insert(records.end(), {p[0], p[1], p[2], n[0], n[1], n[2], -99.0f});
             }
             // Leaves 20 floats, or 80 bytes. The last normal starts at 2 * 28 + 12 = 68 and ends
             // at 80, so a check that asked for three full strides (84 bytes) would wrongly refuse
             // the file.
             records.pop_back();
             Document document;
             const int view =
                 document.add_view(document.add_bytes(records), records.size() * sizeof(float), 28);
             const std::string v = std::to_string(view);
             const int p = document.add_accessor(R"({"bufferView":)" + v +
                                                 R"(,"componentType":5126,"count":3,"type":"VEC3"})");
             // Both accessors share the view; the offset of 12 skips the position at the start of
             // each record.
             const int n =
                 document.add_accessor(R"({"bufferView":)" + v +
                                       R"(,"byteOffset":12,"componentType":5126,"count":3,"type":"VEC3"})");
             const int i =
                 document.index_accessor(std::vector<std::uint16_t>{0, 1, 2}, testmodel::UNSIGNED_SHORT);
             document.add_mesh(mesh_of(primitive(p, n, i)));
             return glb("interleaved", document);
         },
         "", triangle_loads});
    table.push_back(
        {"sparse positions over a base view",
         [] {
             Document document;
             const int base_view = document.add_view(
                 document.add_bytes(std::vector<Float3>{{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}}), 48);
             // The sparse indices run downwards, 3 then 1, so each value has to be matched to the
             // index at the same place in the list and not to ascending elements.
             const int index_view = document.add_view(document.add_bytes(std::vector<std::uint8_t>{3, 1}), 2);
             const int value_view =
                 document.add_view(document.add_bytes(std::vector<Float3>{{9, 8, 7}, {6, 5, 4}}), 24);
             const int p = document.add_accessor(
                 R"({"bufferView":)" + std::to_string(base_view) +
                 R"(,"componentType":5126,"count":4,"type":"VEC3","sparse":{"count":2,"indices":{"bufferView":)" +
                 std::to_string(index_view) + R"(,"componentType":5121},"values":{"bufferView":)" +
                 std::to_string(value_view) + "}}}");
             // Four normals to match the four positions; with three, the replaced last position
             // would be cut off and go unchecked.
             const int n = document.vec3_accessor({{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}});
             const int i =
                 document.index_accessor(std::vector<std::uint16_t>{0, 1, 2}, testmodel::UNSIGNED_SHORT);
             document.add_mesh(mesh_of(primitive(p, n, i)));
             return glb("sparse", document);
         },
         "",
         [](const Model& model) {
             // Element 3 takes the first value (9, 8, 7) and element 1 the second (6, 5, 4);
             // elements 0 and 2 keep their base values.
             EXPECT_EQ(positions_of(model),
                       (std::vector<Float3>{{1, 1, 1}, {6, 5, 4}, {3, 3, 3}, {9, 8, 7}}));
         }});
    table.push_back(
        {"sparse positions without a base view start from zeros",
         [] {
             Document document;
             const int index_view =
                 document.add_view(document.add_bytes(std::vector<std::uint16_t>{2, 0}), 4);
             const int value_view =
                 document.add_view(document.add_bytes(std::vector<Float3>{{5, 6, 7}, {1, 2, 3}}), 24);
             // No bufferView is named, so the three elements begin as zeros before the sparse
             // values are written over them.
             const int p = document.add_accessor(
                 R"({"componentType":5126,"count":3,"type":"VEC3","sparse":{"count":2,"indices":{"bufferView":)" +
                 std::to_string(index_view) + R"(,"componentType":5123},"values":{"bufferView":)" +
                 std::to_string(value_view) + "}}}");
             const int n = document.vec3_accessor(testmodel::TRIANGLE_NORMALS);
             const int i =
                 document.index_accessor(std::vector<std::uint16_t>{0, 1, 2}, testmodel::UNSIGNED_SHORT);
             document.add_mesh(mesh_of(primitive(p, n, i)));
             return glb("sparse-zeros", document);
         },
         "",
         [](const Model& model) {
             // Index 2 receives (5, 6, 7) and index 0 receives (1, 2, 3), which leaves element 1
             // at zero.
             EXPECT_EQ(positions_of(model), (std::vector<Float3>{{1, 2, 3}, {0, 0, 0}, {5, 6, 7}}));
         }});
    table.push_back(
        {"node transform not applied",
         [] {
             Document document = testmodel::triangle();
             // Applied to the vertex (1, 0, 0), this node would scale it to (2, 0, 0), turn it a
             // quarter about z to (0, 2, 0) and move it to (5, 2, 0). The check expects (1, 0, 0),
             // so a transform that crept in would show.
             document.add_node(
                 R"({"mesh":0,"scale":[2,3,4],"rotation":[0,0,0.7071068,0.7071068],"translation":[5,0,0]})");
             document.set_scene_nodes("[0]");
             return glb("node-transform", document);
         },
         "", triangle_loads});
    table.push_back({"text file with the buffer as a data URI",
                     [] { return write_temp("data-uri.gltf", testmodel::triangle().gltf()); }, "",
                     triangle_loads});
    table.push_back({"text file with an external buffer",
                     [] {
                         // The buffer file goes into the same folder as the .gltf, because its
                         // relative name is resolved from there.
                         const Document document = testmodel::triangle();
                         write_temp("external.bin", document.bin());
                         return write_temp("external.gltf", document.gltf("external.bin"));
                     },
                     "", triangle_loads});
    table.push_back(
        {"undecodable image is never decoded",
         [] {
             Document document = testmodel::triangle();
             // Five bytes that form no PNG. Loading must succeed all the same, since the geometry
             // does not depend on the image.
             const int view =
                 document.add_view(document.add_bytes(std::vector<std::uint8_t>{1, 2, 3, 4, 5}), 5);
             document.add_image(R"({"bufferView":)" + std::to_string(view) + R"(,"mimeType":"image/png"})");
             return glb("image", document);
         },
         "", triangle_loads});
    table.push_back(
        {"accessors without elements give an empty model",
         [] {
             // A count of 0 is valid data and not a missing part, so the result is an empty Model
             // and no message. The one accessor without a view serves as both positions and
             // normals.
             Document document;
             const int view = document.add_view(document.add_bytes(std::vector<std::uint16_t>{0, 0}), 4);
             const int p = document.add_accessor(R"({"componentType":5126,"count":0,"type":"VEC3"})");
             const int i = document.add_accessor(R"({"bufferView":)" + std::to_string(view) +
                                                 R"(,"componentType":5123,"count":0,"type":"SCALAR"})");
             document.add_mesh(mesh_of(primitive(p, p, i)));
             return glb("empty", document);
         },
         "",
         [](const Model& model) {
             EXPECT_TRUE(model.vertices.empty());
             EXPECT_TRUE(model.indices.empty());
         }});

    // Unreachable or unusable data reads as absent, so the step that needed it names its message.
    const std::string no_position = "No position field on mesh!";
    // Four elements of 12 bytes need 48 bytes, and view 0 holds 36.
    table.push_back({"position accessor one element past its view",
                     [] {
                         return with_positions_accessor(
                             "past-view", R"({"bufferView":0,"componentType":5126,"count":4,"type":"VEC3"})");
                     },
                     no_position});
    table.push_back(
        {"position accessor offset past its view",
         [] {
             // The count fits by itself; the offset pushes the end to 4 + 36 = 40, past the view's
             // 36 bytes.
             return with_positions_accessor(
                 "offset-past-view",
                 R"({"bufferView":0,"byteOffset":4,"componentType":5126,"count":3,"type":"VEC3"})");
         },
         no_position});
    table.push_back({"view reaching past its buffer",
                     [] {
                         Document broken;
                         const int n = broken.vec3_accessor(testmodel::TRIANGLE_NORMALS);
                         const int i = broken.index_accessor(std::vector<std::uint16_t>{0, 1, 2},
                                                             testmodel::UNSIGNED_SHORT);
                         // The buffer holds 36 bytes of normals and 6 of indices, 42 in all, and
                         // the view claims 46. The accessor's own 36 bytes would lie inside the
                         // buffer, so it is the view's range that has to be checked.
                         const int bad_view = broken.add_view(0, broken.bin().size() + 4);
                         const int p =
                             broken.add_accessor(R"({"bufferView":)" + std::to_string(bad_view) +
                                                 R"(,"componentType":5126,"count":3,"type":"VEC3"})");
                         broken.add_mesh(mesh_of(primitive(p, n, i)));
                         return glb("view-past-buffer", broken);
                     },
                     no_position});
    table.push_back(
        {"element count whose byte range overflows 64 bits",
         [] {
             // The count is 2^62, and 2^62 * 12 is 3 * 2^64, which wraps to 0 in 64 bits.
             // Unchecked arithmetic would find that this range fits any view.
             return with_positions_accessor(
                 "overflow",
                 R"({"bufferView":0,"componentType":5126,"count":4611686018427387904,"type":"VEC3"})");
         },
         no_position});
    table.push_back({"zero-filled accessor beyond the element limit",
                     [] {
                         // The count is 2^40, about 13 terabytes of positions. Without a view
                         // there is no byte range to compare with, so a separate limit must stop
                         // it before memory is reserved.
                         return with_positions_accessor(
                             "huge-zeros", R"({"componentType":5126,"count":1099511627776,"type":"VEC3"})");
                     },
                     no_position});
    table.push_back({"positions that are not three floats",
                     [] {
                         // Four pairs of floats take 32 bytes and fit into the view's 36, so the
                         // range is fine and only the element type is wrong.
                         return with_positions_accessor(
                             "vec2", R"({"bufferView":0,"componentType":5126,"count":4,"type":"VEC2"})");
                     },
                     no_position});
    table.push_back(
        {"sparse index outside the accessor",
         [] {
             Document document;
             document.vec3_accessor(testmodel::TRIANGLE_POSITIONS); // view 0
             const int n = document.vec3_accessor(testmodel::TRIANGLE_NORMALS);
             const int i =
                 document.index_accessor(std::vector<std::uint16_t>{0, 1, 2}, testmodel::UNSIGNED_SHORT);
             // The accessor has 3 elements, so the valid indices are 0 to 2 and 3 is the first one
             // outside. Writing it unchecked would land just past the array.
             const int index_view = document.add_view(document.add_bytes(std::vector<std::uint8_t>{3}), 1);
             const int value_view = document.add_view(document.add_bytes(std::vector<Float3>{{1, 1, 1}}), 12);
             const int p = document.add_accessor(
                 R"({"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","sparse":{"count":1,"indices":{"bufferView":)" +
                 std::to_string(index_view) + R"(,"componentType":5121},"values":{"bufferView":)" +
                 std::to_string(value_view) + "}}}");
             document.add_mesh(mesh_of(primitive(p, n, i)));
             return glb("sparse-outside", document);
         },
         no_position});
    table.push_back(
        {"sparse values reaching past their view",
         [] {
             Document document;
             document.vec3_accessor(testmodel::TRIANGLE_POSITIONS); // view 0
             const int n = document.vec3_accessor(testmodel::TRIANGLE_NORMALS);
             const int i =
                 document.index_accessor(std::vector<std::uint16_t>{0, 1, 2}, testmodel::UNSIGNED_SHORT);
             const int index_view = document.add_view(document.add_bytes(std::vector<std::uint8_t>{0, 1}), 2);
             // Two replacements need 24 bytes of values and the view has 12. The index view does
             // hold both indices, so the fault lies with the values alone.
             const int value_view = document.add_view(document.add_bytes(std::vector<Float3>{{1, 1, 1}}), 12);
             const int p = document.add_accessor(
                 R"({"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","sparse":{"count":2,"indices":{"bufferView":)" +
                 std::to_string(index_view) + R"(,"componentType":5121},"values":{"bufferView":)" +
                 std::to_string(value_view) + "}}}");
             document.add_mesh(mesh_of(primitive(p, n, i)));
             return glb("sparse-values-past-view", document);
         },
         no_position});
    table.push_back({"normals one element past their view",
                     [] {
                         Document document;
                         const int p = document.vec3_accessor(testmodel::TRIANGLE_POSITIONS);
                         // Called only to create view 1; the accessor it returns is not used, as
                         // the next one claims 4 elements (48 bytes) of the same 36.
                         document.vec3_accessor(testmodel::TRIANGLE_NORMALS); // view 1
                         const int n = document.add_accessor(
                             R"({"bufferView":1,"componentType":5126,"count":4,"type":"VEC3"})");
                         const int i = document.index_accessor(std::vector<std::uint16_t>{0, 1, 2},
                                                               testmodel::UNSIGNED_SHORT);
                         document.add_mesh(mesh_of(primitive(p, n, i)));
                         return glb("normals-past-view", document);
                     },
                     "No normal field on mesh!"});
    table.push_back(
        {"indices one element past their view",
         [] {
             Document document;
             const int p = document.vec3_accessor(testmodel::TRIANGLE_POSITIONS);
             const int n = document.vec3_accessor(testmodel::TRIANGLE_NORMALS);
             // Three 16-bit indices fill 6 bytes, while the accessor below asks for four, or 8
             // bytes.
             const int view = document.add_view(document.add_bytes(std::vector<std::uint16_t>{0, 1, 2}), 6);
             const int i = document.add_accessor(R"({"bufferView":)" + std::to_string(view) +
                                                 R"(,"componentType":5123,"count":4,"type":"SCALAR"})");
             document.add_mesh(mesh_of(primitive(p, n, i)));
             return glb("indices-past-view", document);
         },
         "No vertex indices on mesh!"});
    table.push_back(
        {"indices of a type glTF does not allow",
         [] {
             Document document;
             const int p = document.vec3_accessor(testmodel::TRIANGLE_POSITIONS);
             const int n = document.vec3_accessor(testmodel::TRIANGLE_NORMALS);
             // The three floats fill their 12 bytes exactly, so the component type is the only
             // reason to reject them.
             const int view = document.add_view(document.add_bytes(std::vector<float>{0, 1, 2}), 12);
             const int i = document.add_accessor(R"({"bufferView":)" + std::to_string(view) +
                                                 R"(,"componentType":5126,"count":3,"type":"SCALAR"})");
             document.add_mesh(mesh_of(primitive(p, n, i)));
             return glb("float-indices", document);
         },
         "No vertex indices on mesh!"});
    return table;
}

// GoogleTest finds this overload through the namespace of LoadCase, so it has to stay beside the
// struct. Failure reports then show the case's name and not a dump of its bytes.
void PrintTo(const LoadCase& test, std::ostream* out) {
    *out << test.name;
}

class LoaderCase : public ::testing::TestWithParam<LoadCase> {};

// An open failure ends in text from the reader, so only its prefix is compared and the rest must
// not be empty. The other messages must match in full. A passing load returns early, since no
// message is left to check.
TEST_P(LoaderCase, GivesTheModelOrTheMessage) {
    const LoadCase& test = GetParam();
    auto result = model::read(test.file());
    if (test.failure.empty()) {
        // The streamed text is evaluated only if the assertion fails, and then the result does
        // hold a Failure.
        ASSERT_TRUE(std::holds_alternative<Model>(result)) << std::get<model::Failure>(result).message;
        test.check(std::get<Model>(result));
        return;
    }
    ASSERT_TRUE(std::holds_alternative<model::Failure>(result)) << "loaded a model";
    const std::string& message = std::get<model::Failure>(result).message;
    if (test.failure == OPEN_FAILURE) {
        EXPECT_THAT(message, ::testing::StartsWith(OPEN_FAILURE));
        EXPECT_GT(message.size(), test.failure.size()) << "the reader's description is missing";
    } else {
        EXPECT_EQ(message, test.failure);
    }
}

// GoogleTest allows only letters, digits and underscores in these names, so "8-bit 255 widened"
// becomes "8_bit_255_widened". The names must stay distinct after this: two cases that differ only
// in punctuation would clash.
INSTANTIATE_TEST_SUITE_P(Files, LoaderCase, ::testing::ValuesIn(cases()), [](const auto& info) {
    std::string name;
    for (char c : info.param.name) {
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
});

TEST(LoadDeath, PrintsTheMessageAndFails) {
    const auto missing = write_temp("exists.glb", "").parent_path() / "missing.glb";
    // The statement runs in a child process, because load ends the process on failure; the pattern
    // is matched against its standard error. At least one character must follow the first line,
    // which is the reader's description.
    EXPECT_EXIT(model::load(missing), ::testing::ExitedWithCode(1), "^Could not open GLTF!\n.+");
    Document document;
    document.vec3_accessor(testmodel::TRIANGLE_POSITIONS);
    const auto no_mesh = glb("death-no-mesh", document);
    // The closing anchor means that nothing may follow this message, unlike the open failure
    // above.
    EXPECT_EXIT(model::load(no_mesh), ::testing::ExitedWithCode(1), "^No mesh in GLTF file!\n$");
}

// The expected end is offset + stride * (count - 1) + element: the last element adds its own size
// and not a whole stride. No value means that the sum does not fit in 64 bits.
TEST(RangeEnd, AddsTheLastElementAndRefusesOverflow) {
    constexpr auto MAX = std::numeric_limits<std::uint64_t>::max();
    struct Row {
        std::uint64_t offset, stride, count, element;
        std::optional<std::uint64_t> end;
    };
    // In the second row 4 + 2 * 28 + 24 gives 84. A count of 0 ends at the offset itself and must
    // not compute 0 - 1. Two rows sit on either side of the limit: MAX - 12 + 12 is just MAX,
    // while MAX - 11 + 12 is one too many. The last two overflow in the product and in adding the
    // stride.
    const Row rows[] = {
        {0, 12, 1, 12, 12},
        {4, 28, 3, 24, 4 + 56 + 24},
        {8, 12, 0, 12, 8},
        {MAX - 12, 12, 1, 12, MAX},
        {MAX - 11, 12, 1, 12, std::nullopt},
        {0, 252, std::uint64_t{1} << 62, 12, std::nullopt},
        {MAX, 4, 2, 4, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.offset << " + " << row.stride << " x (" << row.count
                                          << " - 1) + " << row.element);
        EXPECT_EQ(model::range_end(row.offset, row.stride, row.count, row.element), row.end);
    }
}

// The depth is the highest number of brackets and braces open at one time, with those inside
// strings left out.
TEST(JsonNestingDepth, CountsArraysAndObjectsOutsideStrings) {
    struct Row {
        std::string_view json;
        std::size_t depth;
    };
    // The third text opens an object, an array, an object and an array inside each other, hence 4.
    // An escaped quote keeps the string open, so the brackets after it do not count; an escaped
    // backslash does not, so the string ends and the two brackets after the object give 2. Closers
    // without a partner must not take the depth below 0, or the last row would not reach 1.
    const Row rows[] = {
        {"", 0},
        {R"({"a":1})", 1},
        {R"({"a":[[1],{"b":[]}]})", 4},
        {R"({"s":"[[[{{{"})", 1},
        {R"({"s":"\"[[["})", 1},
        {R"({"s":"\\"}[[)", 2},
        {"]]]{", 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.json);
        EXPECT_EQ(model::json_nesting_depth(row.json), row.depth);
    }
    // With a limit of 10 the scan ends at the first depth beyond it, 11, and does not go on to
    // 1000.
    EXPECT_EQ(model::json_nesting_depth(std::string(1000, '['), 10), 11u) << "stops past the limit";
}

// The reader keeps an external image's name and never opens its file: nothing here looks at images.
TEST(ImageFiles, AreNeverOpened) {
    Document document = testmodel::triangle();
    document.add_image(R"({"uri":"picture.png"})");
    const auto model_path = write_temp("with-image.gltf", document.gltf());
    // Written before the watch is set, so that this write does not show up as an open. It lies
    // beside the .gltf, where the relative name would be found if the loader looked for it.
    const auto image_path = write_temp("picture.png", "the bytes of a picture");

    // Non-blocking, so that reading with no event pending fails at once and does not hang the
    // test.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0) << std::strerror(errno);
    ASSERT_GE(inotify_add_watch(watch, image_path.c_str(), IN_OPEN | IN_ACCESS), 0) << std::strerror(errno);
    // Each call takes the pending events out of the queue, so a later call reports only what has
    // happened since. The buffer is aligned for the event records that the kernel writes into it.
    const auto opened = [watch] {
        alignas(inotify_event) char events[4096];
        return read(watch, events, sizeof events) > 0;
    };

    const auto result = model::read(model_path);
    ASSERT_TRUE(std::holds_alternative<Model>(result)) << std::get<model::Failure>(result).message;
    EXPECT_FALSE(opened()) << "the import opened " << image_path;

    // A counter-check: the test opens and reads the picture itself, and the watch must notice.
    // Without this, a watch that saw nothing would let the check above pass for the wrong reason.
    std::ifstream(image_path).get();
    EXPECT_TRUE(opened()) << "the watch sees no open at all, so it could not have seen the import's";
    close(watch);
}

TEST(CollectVertices, PairsUpToTheShorterSequence) {
    const std::vector<Float3> three = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    const std::vector<Float3> five = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {2, 2, 2}, {3, 3, 3}};
    const std::vector<Float3> none;
    EXPECT_TRUE(model::collect_vertices(none, three).empty());
    EXPECT_TRUE(model::collect_vertices(three, none).empty());
    // Runs both ways round, so that the positions are the shorter list once and the normals once;
    // either way 3 pairs must come out, in order.
    for (const auto& [positions, normals] : {std::pair{three, five}, std::pair{five, three}}) {
        const auto vertices = model::collect_vertices(positions, normals);
        ASSERT_EQ(vertices.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(vertices[i].model_position, positions[i]);
            EXPECT_EQ(vertices[i].model_normal, normals[i]);
        }
    }
}

// Buffer 0 exists but has no data, and index 2 is one past the end. Both give an empty block, so a
// caller cannot tell them apart and needs only one check.
TEST(BufferLookup, GivesTheWholeBlockOrNothing) {
    std::vector<tinygltf::Buffer> buffers(2);
    buffers[1].data = {1, 2, 3, 4, 5};
    EXPECT_TRUE(model::buffer_lookup(buffers, 0).empty());
    EXPECT_THAT(model::buffer_lookup(buffers, 1), ::testing::ElementsAre(1, 2, 3, 4, 5));
    EXPECT_TRUE(model::buffer_lookup(buffers, 2).empty());
}

// Ties the layout to the vertex data: two vectors of three 32-bit floats make 2 * 12 = 24 bytes,
// with location 0 at offset 0 and location 1 at offset 12. A change to the vertex must be carried
// through to the layout, the shader locations and this test.
TEST(VertexLayout, MatchesTheVertex) {
    EXPECT_EQ(VERTEX_BUFFER_LAYOUT.arrayStride, 24u);
    EXPECT_EQ(VERTEX_BUFFER_LAYOUT.stepMode, WGPUVertexStepMode_Vertex);
    ASSERT_EQ(VERTEX_BUFFER_LAYOUT.attributeCount, 2u);
    for (std::uint32_t location = 0; location < 2; ++location) {
        const auto& attribute = VERTEX_BUFFER_LAYOUT.attributes[location];
        EXPECT_EQ(attribute.format, WGPUVertexFormat_Float32x3);
        EXPECT_EQ(attribute.offset, 12u * location);
        EXPECT_EQ(attribute.shaderLocation, location);
    }
}

TEST(DrawsAnything, NeedsInstancesIndicesAndBothBuffers) {
    struct Row {
        std::uint32_t instances, indices;
        std::uint64_t vertex_bytes, index_bytes;
        bool draws;
    };
    // The first row is a full triangle: 3 vertices of 24 bytes are 72, and 3 indices of 4 bytes
    // are 12. Each row that must not draw sets at least one of the quantities to zero, and the
    // last two empty one buffer while the counts still look drawable.
    const Row rows[] = {
        {5, 3, 72, 12, true}, {1, 1, 24, 4, true},  {0, 3, 72, 12, false},
        {5, 0, 72, 0, false}, {5, 3, 0, 12, false}, {5, 3, 72, 0, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.instances << " " << row.indices << " " << row.vertex_bytes
                                          << " " << row.index_bytes);
        EXPECT_EQ(model::draws_anything(row.instances, row.indices, row.vertex_bytes, row.index_bytes),
                  row.draws);
    }
}

} // namespace
