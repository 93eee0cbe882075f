// Where the model file lies: next to the running executable, whatever the working directory.
#pragma once

#include <filesystem>

// The executable's path with MODEL_FILE_NAME in place of its file name.
std::filesystem::path model_path_for(const std::filesystem::path& executable);

// The model path of the running executable; stops the program with the system's error if the
// executable's path cannot be obtained.
std::filesystem::path model_path();
