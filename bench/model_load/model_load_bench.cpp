// Times model::read on the committed model against reading the same file's bytes, in one run, and
// prints the ratio: the cost of the glTF import and the primitive reader over the disk read.
// Usage: bench_model_load [path] [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "model/model.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::size_t read_bytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    std::vector<char> bytes(static_cast<std::size_t>(file.tellg()));
    file.seekg(0);
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<std::size_t>(file.gcount());
}

template <class F> double seconds(F&& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : SHOW_MODEL_FILE;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;
    std::vector<double> reads, loads;
    std::size_t bytes = 0, vertices = 0, indices = 0;
    // Alternate the two so that both see the same cache and clock conditions.
    for (int round = 0; round < rounds; ++round) {
        reads.push_back(seconds([&] { bytes = read_bytes(path); }));
        loads.push_back(seconds([&] {
            const auto result = model::read(path);
            if (const auto* model = std::get_if<Model>(&result)) {
                vertices = model->vertices.size();
                indices = model->indices.size();
            } else {
                std::fprintf(stderr, "%s\n", std::get<model::Failure>(result).message.c_str());
                std::exit(EXIT_FAILURE);
            }
        }));
    }
    const double read = median(reads), load = median(loads);
    std::printf("model: %s (%zu bytes, %zu vertices, %zu indices), %d rounds\n", path.c_str(), bytes,
                vertices, indices, rounds);
    std::printf("read bytes: %.3f ms  load: %.3f ms  ratio load/read: %.1f\n", read * 1e3, load * 1e3,
                load / read);
    return 0;
}
