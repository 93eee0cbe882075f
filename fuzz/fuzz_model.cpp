// Any bytes, read as the show reads its model file: they must end in a Model or one of the loader's
// six messages, never in a crash, a hang or a read out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>

#include "model/model.hpp"

namespace {

bool is_loader_message(const std::string& message) {
    constexpr std::string_view OPEN_FAILURE = "Could not open GLTF!\n";
    constexpr std::string_view OTHERS[] = {"No mesh in GLTF file!", "Mesh does not have any primitives!",
                                           "No position field on mesh!", "No normal field on mesh!",
                                           "No vertex indices on mesh!"};
    if (message.starts_with(OPEN_FAILURE)) {
        return true;
    }
    for (const auto other : OTHERS) {
        if (message == other) {
            return true;
        }
    }
    return false;
}

const std::filesystem::path& folder() {
    static const std::filesystem::path path = [] {
        auto made = std::filesystem::temp_directory_path() / ("fuzz-model-" + std::to_string(getpid()));
        std::filesystem::create_directories(made);
        return made;
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The binary form starts with its magic; anything else goes to the text reader.
    const bool binary = size >= 4 && std::memcmp(data, "glTF", 4) == 0;
    const auto path = folder() / (binary ? "input.glb" : "input.gltf");
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    const auto result = model::read(path);
    if (const auto* failure = std::get_if<model::Failure>(&result); failure != nullptr) {
        if (!is_loader_message(failure->message)) {
            std::abort();
        }
    }
    return 0;
}
