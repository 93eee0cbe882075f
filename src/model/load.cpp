// The glTF loader: imports a file with tinygltf, takes the first primitive of the first mesh and
// turns it into a Model, or names the first missing piece.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <system_error>

#include "model/glb.hpp"
#include "model/json_depth.hpp"
#include "model/model.hpp"
#include "model/primitive_reader.hpp"

namespace model {

namespace {

// The loader never looks at images, so they are not decoded.
bool skip_image(tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int,
                void*) {
    return true;
}

// File access for the import: regular files up to 4 GiB only, so a referenced directory, pipe or
// device cannot make the reader block or size its read from a meaningless length.
constexpr std::uintmax_t MAX_FILE_BYTES = std::numeric_limits<unsigned int>::max();

bool regular_file_exists(const std::string& path, void*) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

std::string keep_path(const std::string& path, void*) {
    return path;
}

bool read_regular_file(std::vector<unsigned char>* out, std::string* err, const std::string& path, void*) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        *err += "Not a readable regular file : " + path + "\n";
        return false;
    }
    const auto size = std::filesystem::file_size(path, error);
    std::ifstream file(path, std::ios::binary);
    if (error || !file) {
        *err += "File open error : " + path + "\n";
        return false;
    }
    if (size > MAX_FILE_BYTES) {
        *err += "File larger than 4 GiB : " + path + "\n";
        return false;
    }
    out->resize(size);
    if (size != 0 && !file.read(reinterpret_cast<char*>(out->data()), static_cast<std::streamsize>(size))) {
        *err += "File read error : " + path + "\n";
        return false;
    }
    return true;
}

bool refuse_write(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
    *err += "The loader writes no files\n";
    return false;
}

bool is_ascii_gltf(const std::filesystem::path& path) {
    auto extension = path.extension().string();
    for (auto& c : extension) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return extension == ".gltf";
}

Failure open_failure(std::string description) {
    while (!description.empty() && description.back() == '\n') {
        description.pop_back();
    }
    return Failure{"Could not open GLTF!\n" + description};
}

// Imports the document with its buffers. The file is read here (through the same regular-file
// access the reader uses for external buffers) so that a binary container's lengths are checked and
// its JSON nesting is bounded before tinygltf parses it from memory, with the file's folder as the base of
// relative references. tinygltf's own failures, thrown ones included, become the first message.
std::variant<tinygltf::Model, Failure> import(const std::filesystem::path& path) {
    const bool ascii = is_ascii_gltf(path);
    std::vector<unsigned char> bytes;
    std::string error;
    std::string warning;
    tinygltf::Model document;
    try {
        if (!read_regular_file(&bytes, &error, path.string(), nullptr)) {
            return open_failure(error);
        }
        if (bytes.empty()) {
            return open_failure("File is empty : " + path.string());
        }
        std::string_view json(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (!ascii) {
            auto container = read_glb(bytes);
            if (const auto* fault = std::get_if<std::string>(&container)) {
                return open_failure(*fault + " : " + path.string());
            }
            const auto chunk = std::get<GlbChunks>(container).json;
            json = {reinterpret_cast<const char*>(chunk.data()), chunk.size()};
        }
        if (json_nesting_depth(json) > MAX_JSON_DEPTH) {
            return open_failure("JSON nested deeper than " + std::to_string(MAX_JSON_DEPTH) +
                                " levels : " + path.string());
        }
        tinygltf::TinyGLTF reader;
        reader.SetImageLoader(&skip_image, nullptr);
        reader.SetFsCallbacks({.FileExists = &regular_file_exists,
                               .ExpandFilePath = &keep_path,
                               .ReadWholeFile = &read_regular_file,
                               .WriteWholeFile = &refuse_write,
                               .user_data = nullptr});
        const auto size = static_cast<unsigned int>(bytes.size());
        const std::string base = path.parent_path().string();
        const bool imported =
            ascii ? reader.LoadASCIIFromString(&document, &error, &warning,
                                               reinterpret_cast<const char*>(bytes.data()), size, base)
                  : reader.LoadBinaryFromMemory(&document, &error, &warning, bytes.data(), size, base);
        if (!imported) {
            return open_failure(error);
        }
    } catch (const std::exception& thrown) {
        return open_failure(error + thrown.what());
    }
    return document;
}

} // namespace

std::vector<Vertex> collect_vertices(std::span<const Float3> positions, std::span<const Float3> normals) {
    const std::size_t count = std::min(positions.size(), normals.size());
    std::vector<Vertex> vertices;
    vertices.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        vertices.push_back(Vertex{.model_position = positions[i], .model_normal = normals[i]});
    }
    return vertices;
}

ReadResult read(const std::filesystem::path& path) {
    auto imported = import(path);
    if (auto* failure = std::get_if<Failure>(&imported)) {
        return std::move(*failure);
    }
    auto& document = std::get<tinygltf::Model>(imported);
    document.images.clear();

    // The first mesh in the document, whatever the scenes show.
    if (document.meshes.empty()) {
        return Failure{"No mesh in GLTF file!"};
    }
    const tinygltf::Mesh& mesh = document.meshes.front();
    if (mesh.primitives.empty()) {
        return Failure{"Mesh does not have any primitives!"};
    }
    const PrimitiveReader reader(document, mesh.primitives.front(), [&document](std::size_t index) {
        return buffer_lookup(document.buffers, index);
    });

    const auto positions = reader.positions();
    if (!positions) {
        return Failure{"No position field on mesh!"};
    }
    const auto normals = reader.normals();
    if (!normals) {
        return Failure{"No normal field on mesh!"};
    }
    Model model{.vertices = collect_vertices(*positions, *normals)};
    const auto indices = reader.indices();
    if (!indices) {
        return Failure{"No vertex indices on mesh!"};
    }
    model.indices = widen_indices(*indices);
    return model;
}

Model load(const std::filesystem::path& path) {
    auto result = read(path);
    if (auto* failure = std::get_if<Failure>(&result)) {
        std::fprintf(stderr, "%s\n", failure->message.c_str());
        std::exit(EXIT_FAILURE);
    }
    return std::move(std::get<Model>(result));
}

} // namespace model
