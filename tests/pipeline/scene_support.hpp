// Small GPU helpers for the scene tests: buffers, compute runs over program texts, stencil readback, models.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>

#include "gpu_fixture.hpp"
#include "model/model.hpp"
#include "platform/gpu.hpp"

namespace scene_test {

// The program text from the first occurrence of `marker` to its end; fails the test if it is missing.
std::string text_from(std::string_view text, std::string_view marker);

// `text` with its one occurrence of `from` replaced; fails the test unless there is exactly one.
std::string replace_once(std::string_view text, std::string_view from, std::string_view to);

// A buffer of the given usage (COPY_DST and COPY_SRC added) holding `bytes`, or zeros of `size`.
gpu::Buffer make_buffer(WGPUBufferUsage usage, std::span<const std::byte> bytes);
gpu::Buffer make_buffer(WGPUBufferUsage usage, std::uint64_t size);

template <class T> gpu::Buffer make_buffer_of(WGPUBufferUsage usage, std::span<const T> values) {
    return make_buffer(usage, std::as_bytes(values));
}

template <class T> std::vector<T> read_values(WGPUBuffer buffer, std::size_t count) {
    const std::vector<std::uint8_t> bytes = testgpu::read_buffer(buffer, count * sizeof(T));
    std::vector<T> values(count);
    std::memcpy(values.data(), bytes.data(), bytes.size());
    return values;
}

gpu::TextureView make_view(WGPUTexture texture, WGPUTextureAspect aspect = WGPUTextureAspect_All);

gpu::BindGroup make_bind_group(WGPUBindGroupLayout layout, std::initializer_list<WGPUBindGroupEntry> entries);

// Runs the one compute entry point of `wgsl` over `invocations` x 1 x 1 with group 0 bound to `entries`.
void run_compute(std::string_view wgsl, std::initializer_list<WGPUBindGroupEntry> entries,
                 std::uint32_t invocations);

// A four-sample depth-stencil target that can also be read as a texture.
gpu::Texture make_depth_stencil(std::uint32_t width, std::uint32_t height);

// Clears depth and stencil of every sample.
void clear_depth_stencil(WGPUTextureView view, float depth, std::uint32_t stencil);

// Writes `stencil` into the samples of pixel column x whose bit is set in masks[x], through the pipeline's
// sample mask, and leaves every other sample as it was.
void mark_stencil_samples(WGPUTextureView view, std::uint32_t height, std::uint32_t stencil,
                          std::span<const std::uint32_t> masks);

// The stencil of every sample of a four-sample depth-stencil texture, as [(y * width + x) * 4 + sample].
std::vector<std::uint32_t> read_stencil_samples(WGPUTexture depth_stencil, std::uint32_t width,
                                                std::uint32_t height);

// A closed box centred on the origin, outward normals, faces counter-clockwise seen from outside.
Model box_model(glm::vec3 half_extent);

// Appends a quad over the rectangle [x0, x1] x [y0, y1] at height z with one normal for its four corners;
// counter-clockwise seen from +z unless `clockwise`.
void add_quad(Model& model, float x0, float x1, float y0, float y1, float z, glm::vec3 normal,
              bool clockwise);

} // namespace scene_test
