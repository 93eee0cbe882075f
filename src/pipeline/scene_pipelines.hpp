// The scene's bind-group layouts, pipeline layouts and four render pipelines, one small builder each.
#pragma once

#include <initializer_list>
#include <string_view>

#include "platform/gpu.hpp"
#include "surfaces/surfaces.hpp"

// A layout with one buffer at binding 0; no dynamic offset and no minimum size.
gpu::BindGroupLayout create_buffer_layout(WGPUDevice device, std::string_view label,
                                          WGPUShaderStage visibility, WGPUBufferBindingType type);

// A "Pipeline Layout" with the given groups in order and no immediate data.
gpu::PipelineLayout create_pipeline_layout(WGPUDevice device,
                                           std::initializer_list<WGPUBindGroupLayout> groups);

// Strips draw with 32-bit strip indices, lists with none.
WGPUIndexFormat strip_index_format(WGPUPrimitiveTopology topology);

// The fan in colour, blended over the shaded image.
gpu::RenderPipeline create_wedge_pipeline(WGPUDevice device, WGPUPipelineLayout layout,
                                          WGPUShaderModule wedge_vertex, WGPUShaderModule wedge_fragment,
                                          WGPUTextureFormat surface_format);

// The fan into the stencil only: writes the reference wherever it covers.
gpu::RenderPipeline create_wedge_stencil_pipeline(WGPUDevice device, WGPUPipelineLayout layout,
                                                  WGPUShaderModule wedge_vertex);

// The mesh's faces counted in the stencil: back faces up, front faces down, with wrap-around.
gpu::RenderPipeline create_object_pipeline(WGPUDevice device, WGPUPipelineLayout layout,
                                           WGPUShaderModule objects);

// The lit mesh: back faces only (the stencil test culls front faces), the nearest surface wins.
gpu::RenderPipeline create_shaded_object_pipeline(WGPUDevice device, WGPUPipelineLayout layout,
                                                  WGPUShaderModule shaded_objects,
                                                  WGPUTextureFormat surface_format);
