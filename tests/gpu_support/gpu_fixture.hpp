// A headless GPU device on lavapipe for the GPU tests: any error the GPU layer reports fails the test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gpu.hpp"

namespace testgpu {

struct Context {
    gpu::Instance instance;
    gpu::Adapter adapter;
    gpu::Device device;
    gpu::Queue queue;
    std::vector<std::string> errors; // filled by the uncaptured-error callback
};

// One device for the whole test program; created on first use, on the primary (Vulkan) back end.
Context& context();

// Submits the encoder's commands alone and waits until the GPU has run them.
void submit_and_wait(WGPUCommandEncoder encoder);
void wait_idle();

// Bytes of one mip level of a 2D texture, rows tightly packed (width x bytes_per_texel each).
std::vector<std::uint8_t> read_texture(WGPUTexture texture, std::uint32_t width, std::uint32_t height,
                                       std::uint32_t bytes_per_texel, std::uint32_t mip_level = 0,
                                       WGPUTextureAspect aspect = WGPUTextureAspect_All);

// Bytes of a buffer that has COPY_SRC usage.
std::vector<std::uint8_t> read_buffer(WGPUBuffer buffer, std::uint64_t size);

// A texture with the given usage (COPY_SRC is always added so it can be read back).
gpu::Texture make_texture(std::uint32_t width, std::uint32_t height, WGPUTextureFormat format,
                          WGPUTextureUsage usage, std::uint32_t sample_count = 1, std::uint32_t mips = 1);

// Fills mip level 0 of a texture with tightly packed rows.
void write_texture(WGPUTexture texture, std::uint32_t width, std::uint32_t height,
                   std::uint32_t bytes_per_texel, const std::vector<std::uint8_t>& bytes);

// Fixture base: clears the error list before each test and fails the test on any error it left.
class GpuTest : public ::testing::Test {
  protected:
    void SetUp() override { context().errors.clear(); }
    void TearDown() override {
        wait_idle();
        for (const auto& error : context().errors) {
            ADD_FAILURE() << "GPU error: " << error;
        }
        context().errors.clear();
    }
    WGPUDevice device() const { return context().device.get(); }
    WGPUQueue queue() const { return context().queue.get(); }
};

} // namespace testgpu
