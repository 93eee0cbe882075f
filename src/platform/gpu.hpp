// Owning handles over the GPU layer's objects and the few helpers every descriptor needs.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

#include <webgpu.h>
#include <wgpu.h>

namespace gpu {

// One move-only owner per handle type; moving nulls the source, the destructor releases what is not null.
template <class T, void (*Release)(T)> class Handle {
  public:
    Handle() = default;
    explicit Handle(T raw) : raw_(raw) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : raw_(std::exchange(other.raw_, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset();
            raw_ = std::exchange(other.raw_, nullptr);
        }
        return *this;
    }
    ~Handle() { reset(); }

    T get() const { return raw_; }
    explicit operator bool() const { return raw_ != nullptr; }
    // Hands the object over to a call that consumes it.
    T release() { return std::exchange(raw_, nullptr); }
    void reset() {
        if (raw_ != nullptr) {
            Release(std::exchange(raw_, nullptr));
        }
    }

  private:
    T raw_ = nullptr;
};

using Instance = Handle<WGPUInstance, wgpuInstanceRelease>;
using Surface = Handle<WGPUSurface, wgpuSurfaceRelease>;
using Adapter = Handle<WGPUAdapter, wgpuAdapterRelease>;
using Device = Handle<WGPUDevice, wgpuDeviceRelease>;
using Queue = Handle<WGPUQueue, wgpuQueueRelease>;
using Buffer = Handle<WGPUBuffer, wgpuBufferRelease>;
using Texture = Handle<WGPUTexture, wgpuTextureRelease>;
using TextureView = Handle<WGPUTextureView, wgpuTextureViewRelease>;
using Sampler = Handle<WGPUSampler, wgpuSamplerRelease>;
using ShaderModule = Handle<WGPUShaderModule, wgpuShaderModuleRelease>;
using BindGroupLayout = Handle<WGPUBindGroupLayout, wgpuBindGroupLayoutRelease>;
using BindGroup = Handle<WGPUBindGroup, wgpuBindGroupRelease>;
using PipelineLayout = Handle<WGPUPipelineLayout, wgpuPipelineLayoutRelease>;
using RenderPipeline = Handle<WGPURenderPipeline, wgpuRenderPipelineRelease>;
using CommandEncoder = Handle<WGPUCommandEncoder, wgpuCommandEncoderRelease>;
using CommandBuffer = Handle<WGPUCommandBuffer, wgpuCommandBufferRelease>;
using RenderPassEncoder = Handle<WGPURenderPassEncoder, wgpuRenderPassEncoderRelease>;

// The three blends the show's pipelines use; each channel is src x source factor + dst x destination factor.
constexpr WGPUBlendState ALPHA_BLENDING = {
    .color = {.operation = WGPUBlendOperation_Add,
              .srcFactor = WGPUBlendFactor_SrcAlpha,
              .dstFactor = WGPUBlendFactor_OneMinusSrcAlpha},
    .alpha = {.operation = WGPUBlendOperation_Add,
              .srcFactor = WGPUBlendFactor_One,
              .dstFactor = WGPUBlendFactor_OneMinusSrcAlpha},
};
constexpr WGPUBlendState REPLACE = {
    .color = {.operation = WGPUBlendOperation_Add,
              .srcFactor = WGPUBlendFactor_One,
              .dstFactor = WGPUBlendFactor_Zero},
    .alpha = {.operation = WGPUBlendOperation_Add,
              .srcFactor = WGPUBlendFactor_One,
              .dstFactor = WGPUBlendFactor_Zero},
};
constexpr WGPUBlendState ADDITIVE = {
    .color = {.operation = WGPUBlendOperation_Add,
              .srcFactor = WGPUBlendFactor_One,
              .dstFactor = WGPUBlendFactor_One},
    .alpha = {.operation = WGPUBlendOperation_Add,
              .srcFactor = WGPUBlendFactor_One,
              .dstFactor = WGPUBlendFactor_One},
};

// The API's string view of a text that outlives the call.
inline WGPUStringView sv(std::string_view text) {
    return WGPUStringView{text.data(), text.size()};
}

// Strings coming back from the GPU layer are sized, not NUL-terminated; an absent one reads as empty.
inline std::string_view to_string_view(WGPUStringView view) {
    if (view.data == nullptr) {
        return {};
    }
    return view.length == WGPU_STRLEN ? std::string_view{view.data}
                                      : std::string_view{view.data, view.length};
}

// A shader module from the complete WGSL text of one program.
ShaderModule create_shader_module(WGPUDevice device, std::string_view label, std::string_view wgsl);

// The header's non-zero defaults for a colour attachment, so passes only name what they set.
inline WGPURenderPassColorAttachment color_attachment(WGPUTextureView view, WGPULoadOp load,
                                                      WGPUColor clear = {}) {
    return WGPURenderPassColorAttachment{.view = view,
                                         .depthSlice = WGPU_DEPTH_SLICE_UNDEFINED,
                                         .loadOp = load,
                                         .storeOp = WGPUStoreOp_Store,
                                         .clearValue = clear};
}

} // namespace gpu
