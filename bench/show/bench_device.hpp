// The show's adapter and device requests, for the programs that measure it on the same stack.
#pragma once

#include "platform/error.hpp"
#include "platform/gpu.hpp"

struct BenchDevice {
    gpu::Adapter adapter;
    gpu::Device device;
    gpu::Queue queue;
};

// The show's adapter options and device descriptor; compatible_surface may be null (no window).
// Runs the asynchronous requests to completion on the calling thread, as the show's set-up does.
Result<BenchDevice> request_bench_device(WGPUInstance instance, WGPUSurface compatible_surface);
