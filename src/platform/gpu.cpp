// Helpers for the GPU layer's descriptors.
#include "platform/gpu.hpp"

namespace gpu {

// The source struct, chained in as an extension, and the descriptor both live on this stack frame,
// so their pointers hold for the call alone.
ShaderModule create_shader_module(WGPUDevice device, std::string_view label, std::string_view wgsl) {
    WGPUShaderSourceWGSL source = {.chain = {.sType = WGPUSType_ShaderSourceWGSL}, .code = sv(wgsl)};
    WGPUShaderModuleDescriptor descriptor = {.nextInChain = &source.chain, .label = sv(label)};
    return ShaderModule{wgpuDeviceCreateShaderModule(device, &descriptor)};
}

} // namespace gpu
