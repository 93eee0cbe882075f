// The model path next to the running executable.
#include "pipeline/model_path.hpp"

#include <cstdlib>
#include <iostream>
#include <system_error>

#include "pipeline/renderer.hpp"

std::filesystem::path model_path_for(const std::filesystem::path& executable) {
    return std::filesystem::path{executable}.replace_filename(MODEL_FILE_NAME);
}

std::filesystem::path model_path() {
    // The link's target, so a symbolic link through which the program was started is resolved.
    std::error_code error;
    std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        std::cerr << error.message() << '\n';
        std::exit(EXIT_FAILURE);
    }
    return model_path_for(executable);
}
