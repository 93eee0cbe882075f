// The adapter and device requests as the show makes them, through its own answer slots.
#include "bench_device.hpp"

#include "main/gpu_setup.hpp"
#include "platform/block_on.hpp"

namespace {

// Requests an adapter, then a device from it, suspending on an answer slot after each request
// until its callback has delivered. The first failure ends the coroutine with that error, and
// request_bench_device blocks on it to give callers a plain result.
exec::Task<Result<BenchDevice>> request(WGPUInstance instance, WGPUSurface compatible_surface) {
    const WGPURequestAdapterOptions adapter_options = adapter_options_for(compatible_surface);
    AdapterAnswer adapter_answer;
    wgpuInstanceRequestAdapter(instance, &adapter_options, deliver_to(adapter_answer));
    Result<gpu::Adapter> adapter = co_await adapter_answer;
    if (!adapter) {
        co_return std::unexpected(adapter.error());
    }

    const WGPUDeviceDescriptor device_descriptor = main_device_descriptor();
    DeviceAnswer device_answer;
    wgpuAdapterRequestDevice(adapter->get(), &device_descriptor, deliver_to(device_answer));
    Result<gpu::Device> device = co_await device_answer;
    if (!device) {
        co_return std::unexpected(device.error());
    }
    // Fetched while device still owns the handle, since the return below moves it out.
    gpu::Queue queue{wgpuDeviceGetQueue(device->get())};
    co_return BenchDevice{
        .adapter = std::move(*adapter), .device = std::move(*device), .queue = std::move(queue)};
}

} // namespace

// The descriptors and answer slots live in the coroutine, which block_on runs to its end before
// returning.
Result<BenchDevice> request_bench_device(WGPUInstance instance, WGPUSurface compatible_surface) {
    return exec::block_on(request(instance, compatible_surface));
}
