// Times the post-processing chain at 1280 x 720 on the default adapter (lavapipe here) and prints it as a
// ratio to one full-screen blit, so the figure does not depend on the machine's speed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "surfaces/surfaces.hpp"

namespace {

constexpr std::uint32_t WIDTH = 1280;
constexpr std::uint32_t HEIGHT = 720;
// Submitted and drained before the clock starts, so first-use costs stay out of the figure.
constexpr int WARM_UP_FRAMES = 5;
constexpr int FRAMES = 60;

// Members are destroyed in reverse order, so the queue goes first and the instance last; keep the
// declaration order when adding one.
struct Gpu {
    gpu::Instance instance;
    gpu::Adapter adapter;
    gpu::Device device;
    gpu::Queue queue;
};

Gpu open_gpu() {
    Gpu g;
    // The extras travel as a chained struct: the descriptor points only at `chain`, and sType
    // tells the library which struct surrounds it. Both are locals and need to live only until
    // wgpuCreateInstance returns.
    WGPUInstanceExtras extras = {.chain = {.sType = static_cast<WGPUSType>(WGPUSType_InstanceExtras)},
                                 .backends = WGPUInstanceBackend_Primary};
    WGPUInstanceDescriptor instance_desc = {.nextInChain = &extras.chain};
    g.instance = gpu::Instance{wgpuCreateInstance(&instance_desc)};
    WGPURequestAdapterOptions options = {.powerPreference = WGPUPowerPreference_HighPerformance};
    // The callback ignores the status and just stores the handle through userdata1, so a null left
    // here is the sign of failure tested below. It writes to this local, so it must have run
    // before the function goes on.
    WGPUAdapter adapter = nullptr;
    // Both requests answer before they return on this GPU layer.
    wgpuInstanceRequestAdapter(g.instance.get(), &options,
                               {.mode = WGPUCallbackMode_AllowSpontaneous,
                                .callback = [](WGPURequestAdapterStatus, WGPUAdapter a, WGPUStringView,
                                               void* out, void*) { *static_cast<WGPUAdapter*>(out) = a; },
                                .userdata1 = &adapter});
    g.adapter = gpu::Adapter{adapter};
    if (!g.adapter) {
        std::fputs("no GPU adapter\n", stderr);
        std::exit(1);
    }
    WGPUDeviceDescriptor device_desc = {.label = gpu::sv("Bench device")};
    WGPUDevice device = nullptr;
    wgpuAdapterRequestDevice(adapter, &device_desc,
                             {.mode = WGPUCallbackMode_AllowSpontaneous,
                              .callback = [](WGPURequestDeviceStatus, WGPUDevice d, WGPUStringView, void* out,
                                             void*) { *static_cast<WGPUDevice*>(out) = d; },
                              .userdata1 = &device});
    g.device = gpu::Device{device};
    if (!g.device) {
        std::fputs("no GPU device\n", stderr);
        std::exit(1);
    }
    g.queue = gpu::Queue{wgpuDeviceGetQueue(device)};
    return g;
}

// Records one command buffer through the callback and queues it without waiting for the GPU; the
// wait is left to time_frames. The raw copy exists because wgpuQueueSubmit takes the address of an
// array of handles, here of length one.
void submit(const Gpu& g, const std::function<void(WGPUCommandEncoder)>& record) {
    WGPUCommandEncoderDescriptor encoder_desc = {.label = gpu::sv("Bench encoder")};
    const gpu::CommandEncoder encoder{wgpuDeviceCreateCommandEncoder(g.device.get(), &encoder_desc)};
    record(encoder.get());
    WGPUCommandBufferDescriptor buffer_desc = {};
    const gpu::CommandBuffer commands{wgpuCommandEncoderFinish(encoder.get(), &buffer_desc)};
    WGPUCommandBuffer raw = commands.get();
    wgpuQueueSubmit(g.queue.get(), 1, &raw);
}

// Milliseconds per frame: `frames` submissions, then a wait until the GPU has run them all.
double time_frames(const Gpu& g, int frames, const std::function<void(WGPUCommandEncoder)>& record) {
    for (int i = 0; i < WARM_UP_FRAMES; ++i) {
        submit(g, record);
    }
    // Waits for the warm-up work, which would otherwise still be running on the GPU inside the
    // timed span.
    wgpuDevicePoll(g.device.get(), true, nullptr);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) {
        submit(g, record);
    }
    // Without this wait the span would cover little more than recording and queueing on the CPU.
    wgpuDevicePoll(g.device.get(), true, nullptr);
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    // An average over the whole batch, not a per-frame timing: 60 frames in 120 ms give 2.0.
    // `frames` must be above zero.
    return elapsed.count() / frames;
}

} // namespace

int main() {
    const Gpu g = open_gpu();
    constexpr WGPUTextureFormat FORMAT = WGPUTextureFormat_BGRA8Unorm;
    // The pipelines are created for the same FORMAT as the window texture below, since WebGPU
    // requires a pipeline's colour format to match its attachment.
    Surfaces surfaces = Surfaces::create(g.device.get(), FORMAT);
    surfaces.resize(g.device.get(), WIDTH, HEIGHT);
    // Stands in for the window image: same size and format, drawn into the same way.
    const TargetTexture window =
        create_target(g.device.get(), WIDTH, HEIGHT, 1, FORMAT, false, 1, "Bench Window Texture");
    const Targets& t = *surfaces.targets;

    // The baseline goes through the same submit path and target as the chain, so both figures
    // include one encoder and one submission per frame.
    const double blit_ms = time_frames(g, FRAMES, [&](WGPUCommandEncoder encoder) {
        blit_render_pass(encoder, window.view.get(), t.blit_bind_group.get(), surfaces.blit_pipeline.get());
    });
    const double chain_ms = time_frames(
        g, FRAMES, [&](WGPUCommandEncoder encoder) { surfaces.post_process(encoder, window.view.get()); });

    std::printf("post-processing at %u x %u, %d frames each\n", WIDTH, HEIGHT, FRAMES);
    std::printf("one full-screen blit: %8.3f ms/frame\n", blit_ms);
    std::printf("post_process chain:   %8.3f ms/frame (%zu passes)\n", chain_ms,
                post_process_plan(t.blur_bind_groups.size()).count);
    // For example, 6 ms for the chain over 1.5 ms for the blit prints 4.00.
    std::printf("ratio chain / blit:   %8.2f\n", chain_ms / blit_ms);
    return 0;
}
