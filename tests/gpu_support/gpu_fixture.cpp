// The shared headless GPU context of the GPU tests.
#include "gpu_fixture.hpp"

#include <cstring>
#include <stdexcept>

namespace testgpu {
namespace {

// Keeps the one headless context that the GPU tests share, and the helpers that carry bytes to and
// from its textures and buffers. The instance and adapter are built once, and the device and queue
// are added while the device handle is still empty; the helpers that need them ask context(), so
// whichever runs first may create them. Readback takes one path: copy into a mappable staging
// buffer, submit, wait, map, then copy out into a vector. Errors that no call returns arrive in
// this callback, which appends them to the Context passed as user data.
void on_uncaptured_error(WGPUDevice const*, WGPUErrorType, WGPUStringView message, void* userdata, void*) {
    static_cast<Context*>(userdata)->errors.emplace_back(gpu::to_string_view(message));
}

// Leaves the device and queue empty: their creation registers the Context's address, which has to
// be that of the lasting storage.
Context make_context() {
    Context ctx;
    WGPUInstanceExtras extras = {.chain = {.sType = static_cast<WGPUSType>(WGPUSType_InstanceExtras)},
                                 .backends = WGPUInstanceBackend_Primary};
    WGPUInstanceDescriptor instance_desc = {.nextInChain = &extras.chain};
    ctx.instance = gpu::Instance{wgpuCreateInstance(&instance_desc)};

    WGPURequestAdapterOptions options = {.powerPreference = WGPUPowerPreference_HighPerformance};
    // Null stands for failure below, because the callback writes here only on success.
    // AllowSpontaneous lets the callback run inside the request itself, so the result is tested at
    // once with no event processing in between.
    WGPUAdapter adapter = nullptr;
    wgpuInstanceRequestAdapter(
        ctx.instance.get(), &options,
        WGPURequestAdapterCallbackInfo{
            .mode = WGPUCallbackMode_AllowSpontaneous,
            .callback =
                [](WGPURequestAdapterStatus status, WGPUAdapter a, WGPUStringView, void* out, void*) {
                    if (status == WGPURequestAdapterStatus_Success) {
                        *static_cast<WGPUAdapter*>(out) = a;
                    }
                },
            .userdata1 = &adapter});
    if (adapter == nullptr) {
        throw std::runtime_error("no GPU adapter: is lavapipe (mesa-vulkan-drivers) installed?");
    }
    ctx.adapter = gpu::Adapter{adapter};
    return ctx;
}

// The function-local static gives the Context one address for the rest of the program, which the
// error callback relies on. If make_context throws, the static stays uninitialized and the next
// call tries again.
Context& context_storage() {
    static Context ctx = make_context();
    return ctx;
}

} // namespace

// The device handle is assigned only after a successful request, so a call that throws leaves it
// empty and a later call asks again.
Context& context() {
    Context& ctx = context_storage();
    if (!ctx.device) {
        WGPUDeviceDescriptor desc = {
            .label = gpu::sv("Test device"),
            .uncapturedErrorCallbackInfo = {.callback = on_uncaptured_error, .userdata1 = &ctx},
        };
        WGPUDevice device = nullptr;
        wgpuAdapterRequestDevice(
            ctx.adapter.get(), &desc,
            WGPURequestDeviceCallbackInfo{
                .mode = WGPUCallbackMode_AllowSpontaneous,
                .callback =
                    [](WGPURequestDeviceStatus status, WGPUDevice d, WGPUStringView, void* out, void*) {
                        if (status == WGPURequestDeviceStatus_Success) {
                            *static_cast<WGPUDevice*>(out) = d;
                        }
                    },
                .userdata1 = &device});
        if (device == nullptr) {
            throw std::runtime_error("could not create the test device");
        }
        ctx.device = gpu::Device{device};
        ctx.queue = gpu::Queue{wgpuDeviceGetQueue(device)};
    }
    return ctx;
}

// Passing true makes the poll block until the submitted work has finished; it also runs callbacks
// that have become due.
void wait_idle() {
    wgpuDevicePoll(context().device.get(), true, nullptr);
}

void submit_and_wait(WGPUCommandEncoder encoder) {
    WGPUCommandBufferDescriptor desc = {};
    // The wrapper holds the finished command buffer until after the submission. The encoder handle
    // stays with the caller, but it can record nothing more once finished.
    gpu::CommandBuffer commands{wgpuCommandEncoderFinish(encoder, &desc)};
    WGPUCommandBuffer raw = commands.get();
    wgpuQueueSubmit(context().queue.get(), 1, &raw);
    wait_idle();
}

namespace {

// Needs a buffer with MapRead usage and a size that is a multiple of 4, as WebGPU asks of mapped
// ranges; both callers round up for this.
std::vector<std::uint8_t> map_and_copy(WGPUBuffer buffer, std::uint64_t size) {
    bool done = false;
    WGPUMapAsyncStatus result = WGPUMapAsyncStatus_Error;
    // The callback writes through pointers into this stack frame, so the function must not return
    // before done is set.
    struct Answer {
        bool* done;
        WGPUMapAsyncStatus* result;
    } answer{&done, &result};
    wgpuBufferMapAsync(
        buffer, WGPUMapMode_Read, 0, size,
        WGPUBufferMapCallbackInfo{.mode = WGPUCallbackMode_AllowProcessEvents,
                                  .callback =
                                      [](WGPUMapAsyncStatus status, WGPUStringView, void* a, void*) {
                                          auto* ans = static_cast<Answer*>(a);
                                          *ans->result = status;
                                          *ans->done = true;
                                      },
                                  .userdata1 = &answer});
    while (!done) {
        wgpuDevicePoll(context().device.get(), true, nullptr);
    }
    if (result != WGPUMapAsyncStatus_Success) {
        throw std::runtime_error("buffer map failed");
    }
    std::vector<std::uint8_t> bytes(size);
    // The mapped pointer is valid only until the unmap, so the bytes are copied out first.
    std::memcpy(bytes.data(), wgpuBufferGetConstMappedRange(buffer, 0, size), size);
    wgpuBufferUnmap(buffer);
    return bytes;
}

gpu::Buffer staging(std::uint64_t size) {
    WGPUBufferDescriptor desc = {.label = gpu::sv("Readback"),
                                 .usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst,
                                 .size = size};
    return gpu::Buffer{wgpuDeviceCreateBuffer(context().device.get(), &desc)};
}

gpu::CommandEncoder encoder() {
    WGPUCommandEncoderDescriptor desc = {};
    return gpu::CommandEncoder{wgpuDeviceCreateCommandEncoder(context().device.get(), &desc)};
}

} // namespace

std::vector<std::uint8_t> read_texture(WGPUTexture texture, std::uint32_t width, std::uint32_t height,
                                       std::uint32_t bytes_per_texel, std::uint32_t mip_level,
                                       WGPUTextureAspect aspect) {
    const std::uint32_t row = width * bytes_per_texel;
    // Texture-to-buffer copies need rows aligned to 256 bytes. A row of 100 texels of 4 bytes is
    // 400 bytes and becomes 655 / 256 * 256 = 512; a row of exactly 256 stays 256.
    const std::uint32_t padded = (row + 255) / 256 * 256;
    gpu::Buffer buffer = staging(std::uint64_t{padded} * height);
    gpu::CommandEncoder enc = encoder();
    WGPUTexelCopyTextureInfo source = {.texture = texture, .mipLevel = mip_level, .aspect = aspect};
    WGPUTexelCopyBufferInfo destination = {
        .layout = {.offset = 0, .bytesPerRow = padded, .rowsPerImage = height}, .buffer = buffer.get()};
    WGPUExtent3D extent = {width, height, 1};
    wgpuCommandEncoderCopyTextureToBuffer(enc.get(), &source, &destination, &extent);
    submit_and_wait(enc.get());
    std::vector<std::uint8_t> padded_bytes = map_and_copy(buffer.get(), std::uint64_t{padded} * height);
    std::vector<std::uint8_t> bytes(std::size_t{row} * height);
    // Drops the alignment padding: row y is read at y * padded and written at y * row.
    for (std::uint32_t y = 0; y < height; ++y) {
        std::memcpy(bytes.data() + std::size_t{y} * row, padded_bytes.data() + std::size_t{y} * padded, row);
    }
    return bytes;
}

std::vector<std::uint8_t> read_buffer(WGPUBuffer buffer, std::uint64_t size) {
    // Buffer copies work in multiples of 4 bytes, so 5 becomes 8 and the source must hold those 8.
    // A size of 0 skips the copy but still maps a 4-byte staging buffer; the final resize cuts the
    // surplus.
    const std::uint64_t rounded = (size + 3) / 4 * 4;
    gpu::Buffer copy = staging(rounded == 0 ? 4 : rounded);
    gpu::CommandEncoder enc = encoder();
    if (rounded > 0) {
        wgpuCommandEncoderCopyBufferToBuffer(enc.get(), buffer, 0, copy.get(), 0, rounded);
    }
    submit_and_wait(enc.get());
    std::vector<std::uint8_t> bytes = map_and_copy(copy.get(), rounded == 0 ? 4 : rounded);
    bytes.resize(size);
    return bytes;
}

gpu::Texture make_texture(std::uint32_t width, std::uint32_t height, WGPUTextureFormat format,
                          WGPUTextureUsage usage, std::uint32_t sample_count, std::uint32_t mips) {
    // CopySrc is added for single-sampled textures only, since a multisampled texture cannot be
    // copied to a buffer; resolve it into a single-sampled one before reading it back.
    WGPUTextureDescriptor desc = {
        .label = gpu::sv("Test texture"),
        .usage = usage | (sample_count == 1 ? WGPUTextureUsage_CopySrc : WGPUTextureUsage_None),
        .dimension = WGPUTextureDimension_2D,
        .size = {width, height, 1},
        .format = format,
        .mipLevelCount = mips,
        .sampleCount = sample_count,
    };
    return gpu::Texture{wgpuDeviceCreateTexture(context().device.get(), &desc)};
}

void write_texture(WGPUTexture texture, std::uint32_t width, std::uint32_t height,
                   std::uint32_t bytes_per_texel, const std::vector<std::uint8_t>& bytes) {
    WGPUTexelCopyTextureInfo destination = {.texture = texture, .aspect = WGPUTextureAspect_All};
    // Queue writes accept any row length, so no 256-byte padding is needed here, unlike in
    // read_texture.
    WGPUTexelCopyBufferLayout layout = {.bytesPerRow = width * bytes_per_texel, .rowsPerImage = height};
    WGPUExtent3D extent = {width, height, 1};
    wgpuQueueWriteTexture(context().queue.get(), &destination, bytes.data(), bytes.size(), &layout, &extent);
}

} // namespace testgpu
