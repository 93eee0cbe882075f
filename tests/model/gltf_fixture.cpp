// Assembles the test documents into .glb and .gltf bytes.
#include "gltf_fixture.hpp"

#include <fstream>
#include <unistd.h>

namespace testmodel {

namespace {

// Turns the JSON pieces and the binary buffer gathered in a Document into complete file bytes,
// then puts such bytes on disk. Adding a piece gives its index, which later pieces quote, so views
// come before accessors, accessors before meshes and meshes before nodes. Both output forms share
// one JSON writer: the binary form wraps its text and the buffer in chunks, while the text form
// refers to the buffer by URI. Nothing checks the pieces, which lets tests describe broken files
// on purpose.
std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const auto& item : items) {
        text += (text.empty() ? "" : ",") + item;
    }
    return text;
}

// Writes the lowest byte first whatever the host's byte order, as GLB requires: 0x46546C67 comes
// out as 67 6C 54 46, the letters glTF.
void append_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

std::string base64(const std::vector<std::uint8_t>& bytes) {
    static constexpr char DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Packs three bytes into 24 bits and reads them back as four 6-bit digits. Missing bytes
        // count as zero and their digits become '=', so a single byte 1 gives "AQ==".
        const std::uint32_t n = (std::uint32_t{bytes[i]} << 16) |
                                (i + 1 < bytes.size() ? std::uint32_t{bytes[i + 1]} << 8 : 0) |
                                (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        text += DIGITS[(n >> 18) & 63];
        text += DIGITS[(n >> 12) & 63];
        text += i + 1 < bytes.size() ? DIGITS[(n >> 6) & 63] : '=';
        text += i + 2 < bytes.size() ? DIGITS[n & 63] : '=';
    }
    return text;
}

} // namespace

// A stride of 0 leaves byteStride out, which in glTF means tightly packed elements. Offset and
// length are written as given, even when they reach past the buffer.
int Document::add_view(std::size_t offset, std::size_t length, std::size_t stride) {
    std::string view = R"({"buffer":0,"byteOffset":)" + std::to_string(offset) + R"(,"byteLength":)" +
                       std::to_string(length);
    if (stride != 0) {
        view += R"(,"byteStride":)" + std::to_string(stride);
    }
    return add(views_, view + "}");
}

int Document::vec3_accessor(const std::vector<model::Float3>& values) {
    const int view = add_view(add_bytes(values), values.size() * sizeof(model::Float3));
    return add_accessor(R"({"bufferView":)" + std::to_string(view) + R"(,"componentType":5126,"count":)" +
                        std::to_string(values.size()) + R"(,"type":"VEC3"})");
}

std::string Document::json(const std::string& buffer_uri, bool with_uri) const {
    // SIZE_MAX marks that no length was declared. Any other value replaces the real size and also
    // forces the buffers entry out when there are no bytes.
    const std::size_t length = declared_length_ != SIZE_MAX ? declared_length_ : bin_.size();
    std::string text = R"({"asset":{"version":"2.0"})";
    if (!bin_.empty() || declared_length_ != SIZE_MAX) {
        text += R"(,"buffers":[{"byteLength":)" + std::to_string(length);
        if (with_uri) {
            text += R"(,"uri":")" + buffer_uri + "\"";
        }
        text += "}]";
    }
    // An empty list is left out entirely, because glTF does not allow empty top-level arrays.
    const auto list = [&text](const char* name, const std::vector<std::string>& items) {
        if (!items.empty()) {
            text += ",\"" + std::string(name) + "\":[" + joined(items) + "]";
        }
    };
    list("bufferViews", views_);
    list("accessors", accessors_);
    list("meshes", meshes_);
    list("nodes", nodes_);
    list("images", images_);
    if (!scene_nodes_.empty()) {
        text += R"(,"scenes":[{"nodes":)" + scene_nodes_ + R"(}],"scene":0)";
    }
    return text + "}";
}

std::vector<std::uint8_t> Document::glb() const {
    std::string text = json("", false);
    // GLB chunks must end on a 4-byte boundary, JSON padded with spaces and binary data with
    // zeros. The buffer's byteLength in the JSON keeps the unpadded size: 78 bytes are declared
    // while the chunk holds 80.
    text.resize((text.size() + 3) / 4 * 4, ' ');
    std::vector<std::uint8_t> body = bin_;
    body.resize((body.size() + 3) / 4 * 4, 0);

    std::vector<std::uint8_t> out;
    append_u32(out, 0x46546C67); // "glTF"
    append_u32(out, 2);
    // The total counts the 12-byte file header, 8 bytes of header for each chunk and the padded
    // contents, so both paddings must be done before this point.
    append_u32(out, static_cast<std::uint32_t>(12 + 8 + text.size() + (body.empty() ? 0 : 8 + body.size())));
    append_u32(out, static_cast<std::uint32_t>(text.size()));
    append_u32(out, 0x4E4F534A); // "JSON"
    out.insert(out.end(), text.begin(), text.end());
    if (!body.empty()) {
        append_u32(out, static_cast<std::uint32_t>(body.size()));
        append_u32(out, 0x004E4942); // "BIN"
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}

std::string Document::gltf(const std::string& buffer_uri) const {
    return json(buffer_uri.empty() ? "data:application/octet-stream;base64," + base64(bin_) : buffer_uri,
                true);
}

std::string primitive(int position, int normal, int indices) {
    std::string attributes;
    if (position >= 0) {
        attributes += R"("POSITION":)" + std::to_string(position);
    }
    if (normal >= 0) {
        if (!attributes.empty()) {
            attributes += ',';
        }
        attributes += R"("NORMAL":)";
        attributes += std::to_string(normal);
    }
    std::string text = R"({"attributes":{)" + attributes + "}";
    if (indices >= 0) {
        text += R"(,"indices":)" + std::to_string(indices);
    }
    return text + "}";
}

std::string mesh_of(const std::string& primitive) {
    return R"({"primitives":[)" + primitive + "]}";
}

Document triangle() {
    Document document;
    const int position = document.vec3_accessor(TRIANGLE_POSITIONS);
    const int normal = document.vec3_accessor(TRIANGLE_NORMALS);
    const int indices = document.index_accessor(std::vector<std::uint16_t>{0, 1, 2}, UNSIGNED_SHORT);
    document.add_mesh(mesh_of(primitive(position, normal, indices)));
    return document;
}

namespace {

// The process's own folder of fixture files, removed when the process ends; not by the children
// that death tests fork, which exit while the parent still needs the files.
struct TempFolder {
    TempFolder()
        : owner(getpid()),
          path(std::filesystem::temp_directory_path() / ("model-tests-" + std::to_string(owner))) {
        std::filesystem::create_directories(path);
    }
    ~TempFolder() {
        if (getpid() == owner) {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    }
    // Must stay declared before path: members are initialised in declaration order, and path's
    // initialiser reads owner.
    pid_t owner;
    std::filesystem::path path;
};

} // namespace

std::filesystem::path write_temp(const std::string& name, std::string_view bytes) {
    // Created on the first call and shared by all later ones, so files written by separate calls
    // lie side by side and can refer to each other by bare name.
    static const TempFolder folder;
    const auto path = folder.path / name;
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

std::filesystem::path write_temp(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    return write_temp(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

} // namespace testmodel
