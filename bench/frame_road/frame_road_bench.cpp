// The frame road's own CPU work per frame (clock, camera, matrices, records, uniforms) and its heap use.
// `frame_road_bench` runs the benchmarks; `frame_road_bench --frames N --transforms K` runs N bare frames
// (for callgrind: --toggle-collect='*run_frames*') and prints the allocations per frame.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "main/camera.hpp"
#include "main/frame_logic.hpp"

namespace {

// Every global operator new below counts here; the benchmark process has no other use for it.
std::atomic<std::size_t> allocations{0};

void* counted_allocation(std::size_t size, std::size_t alignment) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    void* p = alignment > alignof(std::max_align_t)
                  ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                  : std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

} // namespace

void* operator new(std::size_t size) {
    return counted_allocation(size, 0);
}
void* operator new[](std::size_t size) {
    return counted_allocation(size, 0);
}
void* operator new(std::size_t size, std::align_val_t al) {
    return counted_allocation(size, static_cast<std::size_t>(al));
}
void* operator new[](std::size_t size, std::align_val_t al) {
    return counted_allocation(size, static_cast<std::size_t>(al));
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}

namespace {

constexpr double LOOP_SECONDS = 7.152;
constexpr double FRAME_SECONDS = 1.0 / 60.0;
constexpr std::uint32_t WIDTH = 1920;
constexpr std::uint32_t HEIGHT = 1080;

// What the frame road keeps between frames: the clock the audio thread writes, the camera, the instances.
struct Road {
    std::atomic<double> clock{0.0};
    CameraPose camera;
    std::vector<Transform> transforms;

    explicit Road(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            const float f = static_cast<float>(i);
            transforms.push_back(
                {.rotation = {0.0f, 0.1f * f, 0.0f, 1.0f}, .translation = {f, 0, 0}, .scale = 0.2f});
        }
    }

    // Stands in for the audio thread: one frame's worth of music further, looping.
    void advance() {
        double next = clock.load(std::memory_order_relaxed) + FRAME_SECONDS;
        clock.store(next >= LOOP_SECONDS ? next - LOOP_SECONDS : next, std::memory_order_relaxed);
    }

    // The frame road's CPU work for one drawn frame, in its order; the records go to the renderer.
    void frame() {
        const float time = frame_time(clock.load(std::memory_order_relaxed));
        camera_at(camera, time);
        const Uniforms uniforms = make_uniforms(time, WIDTH, HEIGHT);
        const FrameMatrices matrices = frame_matrices(camera, uniforms.aspect_ratio);
        const std::vector<ModelInstance> records = instance_records(transforms, matrices);
        benchmark::DoNotOptimize(uniforms);
        benchmark::DoNotOptimize(records.data());
        benchmark::ClobberMemory();
    }
};

void BM_Frame(benchmark::State& state) {
    Road road(static_cast<std::size_t>(state.range(0)));
    road.frame(); // steady state: nothing left to set up on first use
    const std::size_t before = allocations.load();
    for (auto _ : state) {
        road.advance();
        road.frame();
    }
    state.counters["allocs_per_frame"] =
        static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Frame)->Arg(0)->Arg(1)->Arg(64);

void BM_Clock(benchmark::State& state) {
    Road road(0);
    for (auto _ : state) {
        road.advance();
        benchmark::DoNotOptimize(frame_time(road.clock.load(std::memory_order_relaxed)));
    }
}
BENCHMARK(BM_Clock);

void BM_CameraAt(benchmark::State& state) {
    CameraPose pose;
    float t = 0.0f;
    for (auto _ : state) {
        t = t >= 7.152f ? 0.0f : t + 1.0f / 60.0f;
        camera_at(pose, t);
        benchmark::DoNotOptimize(pose);
    }
}
BENCHMARK(BM_CameraAt);

void BM_FrameMatrices(benchmark::State& state) {
    CameraPose pose;
    camera_at(pose, 1.0f);
    for (auto _ : state) {
        benchmark::DoNotOptimize(pose);
        benchmark::DoNotOptimize(frame_matrices(pose, 16.0f / 9.0f));
    }
}
BENCHMARK(BM_FrameMatrices);

void BM_InstanceRecords(benchmark::State& state) {
    Road road(static_cast<std::size_t>(state.range(0)));
    camera_at(road.camera, 1.0f);
    const FrameMatrices matrices = frame_matrices(road.camera, 16.0f / 9.0f);
    for (auto _ : state) {
        const std::vector<ModelInstance> records = instance_records(road.transforms, matrices);
        benchmark::DoNotOptimize(records.data());
    }
}
BENCHMARK(BM_InstanceRecords)->Arg(1)->Arg(64);

void BM_MakeUniforms(benchmark::State& state) {
    std::uint32_t width = WIDTH;
    for (auto _ : state) {
        benchmark::DoNotOptimize(width);
        benchmark::DoNotOptimize(make_uniforms(1.0f, width, HEIGHT));
    }
}
BENCHMARK(BM_MakeUniforms);

// Kept out of line so callgrind can collect exactly these frames.
[[gnu::noinline]] void run_frames(Road& road, long frames) {
    for (long i = 0; i < frames; ++i) {
        road.advance();
        road.frame();
    }
}

// Steady-state heap allocations per frame: one (the record list) with instances, none without.
bool report_allocations(std::size_t transforms, long frames) {
    Road road(transforms);
    run_frames(road, 1);
    const std::size_t before = allocations.load();
    run_frames(road, frames);
    const double per_frame = static_cast<double>(allocations.load() - before) / static_cast<double>(frames);
    const double expected = transforms == 0 ? 0.0 : 1.0;
    std::printf("%zu transforms: %.3f heap allocations per frame over %ld frames (expected %.0f)\n",
                transforms, per_frame, frames, expected);
    return per_frame == expected;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--frames") == 0 && std::strcmp(argv[3], "--transforms") == 0) {
        const long frames = std::stol(argv[2]);
        const auto transforms = static_cast<std::size_t>(std::stoul(argv[4]));
        return report_allocations(transforms, frames) ? EXIT_SUCCESS : EXIT_FAILURE;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return EXIT_FAILURE;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bool ok = true;
    for (const std::size_t transforms : {0, 1, 64}) {
        ok = report_allocations(transforms, 10000) && ok;
    }
    return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}
