// The show's frame without a window: the same device, renderer and per-frame work, drawn into an
// offscreen texture of the window's format and waited for every frame. Prints the frame rate.
// Usage: show_offscreen [--seconds S] [--warmup W]
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string_view>
#include <vector>

#include "main/camera.hpp"
#include "main/frame_logic.hpp"
#include "main/gpu_setup.hpp"
#include "pipeline/renderer.hpp"
#include "platform/block_on.hpp"
#include "surfaces/surfaces.hpp"

namespace {

constexpr std::uint32_t WIDTH = 1280;
constexpr std::uint32_t HEIGHT = 720;
// What the show's surface choice picks on lavapipe's X11 surface: its first sRGB format.
constexpr WGPUTextureFormat WINDOW_FORMAT = WGPUTextureFormat_BGRA8UnormSrgb;

struct Options {
    double seconds = 10.0;
    double warmup = 2.0;
};

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view name = argv[i];
        const double value = std::strtod(argv[i + 1], nullptr);
        if (name == "--seconds" && value > 0) {
            options.seconds = value;
        } else if (name == "--warmup" && value >= 0) {
            options.warmup = value;
        } else {
            std::cerr << "usage: show_offscreen [--seconds S] [--warmup W]\n";
            std::exit(2);
        }
    }
    if (argc % 2 == 0) {
        std::cerr << "usage: show_offscreen [--seconds S] [--warmup W]\n";
        std::exit(2);
    }
    return options;
}

double thread_cpu_seconds() {
    timespec now = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// What the show's state holds for a frame, with an offscreen texture in place of the window's image.
struct Scene {
    CameraPose camera;
    std::vector<Transform> instance_transforms;
    TargetTexture window_image;
    Renderer renderer;
    gpu::Queue queue;
    gpu::Device device;
};

// The frame road from the clock to the submission, then a wait so that frames do not pile up.
void draw_frame(Scene& scene, double position) {
    const float time = frame_time(position);
    camera_at(scene.camera, time);

    gpu::TextureView view{wgpuTextureCreateView(scene.window_image.texture.get(), nullptr)};
    const Uniforms uniforms = make_uniforms(time, WIDTH, HEIGHT);

    WGPUCommandEncoderDescriptor encoder_descriptor = {.label = gpu::sv("Render encoder")};
    gpu::CommandEncoder encoder{wgpuDeviceCreateCommandEncoder(scene.device.get(), &encoder_descriptor)};

    const FrameMatrices matrices = frame_matrices(scene.camera, uniforms.aspect_ratio);
    const std::vector<ModelInstance> records = instance_records(scene.instance_transforms, matrices);

    scene.renderer.update(scene.queue.get(), uniforms, records);
    scene.renderer.render(encoder.get(), view.get());

    WGPUCommandBufferDescriptor commands_descriptor = {};
    gpu::CommandBuffer commands{wgpuCommandEncoderFinish(encoder.get(), &commands_descriptor)};
    WGPUCommandBuffer submitted = commands.get();
    wgpuQueueSubmit(scene.queue.get(), 1, &submitted);
    wgpuDevicePoll(scene.device.get(), true, nullptr);
}

} // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);

    gpu::Instance instance = create_instance();
    Result<AdapterAndDevice> gpu = exec::block_on(request_adapter_and_device(instance.get(), nullptr));
    if (!gpu) {
        std::cerr << gpu.error() << '\n';
        return EXIT_FAILURE;
    }
    Renderer renderer = Renderer::create(gpu->device.get(), WINDOW_FORMAT);
    renderer.surfaces.resize(gpu->device.get(), WIDTH, HEIGHT);
    TargetTexture window_image =
        create_target(gpu->device.get(), WIDTH, HEIGHT, 1, WINDOW_FORMAT, false, 1, "Offscreen window image");
    gpu->adapter.reset();
    instance.reset();

    Scene scene{
        .camera = CameraPose{},
        .instance_transforms = {SETUP_INSTANCE},
        .window_image = std::move(window_image),
        .renderer = std::move(renderer),
        .queue = std::move(gpu->queue),
        .device = std::move(gpu->device),
    };

    // The clock runs from the first frame, as the music's position does in the show.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    while (elapsed() < options.warmup) {
        draw_frame(scene, elapsed());
    }
    const double measured_from = elapsed();
    const double cpu_from = thread_cpu_seconds();
    std::uint64_t frames = 0;
    while (elapsed() - measured_from < options.seconds) {
        draw_frame(scene, elapsed());
        ++frames;
    }
    const double seconds = elapsed() - measured_from;
    const double cpu = thread_cpu_seconds() - cpu_from;
    std::printf("frames %llu seconds %.3f fps %.3f thread_cpu_seconds %.3f\n",
                static_cast<unsigned long long>(frames), seconds, static_cast<double>(frames) / seconds, cpu);
    return EXIT_SUCCESS;
}
