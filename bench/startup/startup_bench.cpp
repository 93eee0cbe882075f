// Times the show's start-up step by step with the show's own functions, in the order the show takes them:
// window, GPU bring-up, renderer, then the music's engine, decode and first output callback.
// Usage: startup_bench [--runs N] [--raw]      N fresh set-ups in this process (default 1)
//        startup_bench --summarise FILE [HOW]  the figures of record lines gathered from separate runs
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <SDL2/SDL.h>

#include "main/gpu_setup.hpp"
#include "main/start_audio.hpp"
#include "main/state.hpp"
#include "main/surface_choice.hpp"
#include "pipeline/renderer.hpp"
#include "platform/block_on.hpp"
#include "platform/window.hpp"
#include "summary.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// The output thread's first callback comes within one device buffer; this only catches a dead device.
constexpr auto FIRST_CALLBACK_TIMEOUT = std::chrono::seconds(10);

double ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// What the GPU bring-up hands on. Instance and adapter are kept until the set-up ends, as the show does.
struct Gpu {
    gpu::Instance instance;
    gpu::Surface surface;
    gpu::Adapter adapter;
    gpu::Device device;
    gpu::Queue queue;
    WGPUTextureFormat format = WGPUTextureFormat_Undefined;
};

exec::Task<Result<Gpu>> bring_up_gpu(const shell::Window& window) {
    gpu::Instance instance = create_instance();
    auto surface = create_surface(instance.get(), window);
    if (!surface) {
        co_return std::unexpected(surface.error());
    }

    auto requested = co_await request_adapter_and_device(instance.get(), surface->get());
    if (!requested) {
        co_return std::unexpected(requested.error());
    }
    gpu::Adapter adapter = std::move(requested->adapter);
    gpu::Device device = std::move(requested->device);
    gpu::Queue queue = std::move(requested->queue);

    // The show reads the capabilities and makes all three choices before it builds the renderer.
    SurfaceCapabilities capabilities;
    wgpuSurfaceGetCapabilities(surface->get(), adapter.get(), &capabilities.lists);
    const auto format = choose_format({capabilities.lists.formats, capabilities.lists.formatCount});
    if (!format) {
        co_return std::unexpected(Error{"The window's surface offers no texture format"});
    }
    [[maybe_unused]] const WGPUPresentMode present_mode =
        choose_present_mode({capabilities.lists.presentModes, capabilities.lists.presentModeCount});
    if (!choose_alpha_mode({capabilities.lists.alphaModes, capabilities.lists.alphaModeCount})) {
        co_return std::unexpected(Error{"The window's surface offers no alpha mode"});
    }

    co_return Gpu{.instance = std::move(instance),
                  .surface = std::move(*surface),
                  .adapter = std::move(adapter),
                  .device = std::move(device),
                  .queue = std::move(queue),
                  .format = *format};
}

// Everything one set-up built, released as the show's state releases it: the last member first.
struct Setup {
    Audio audio;
    std::vector<Transform> instance_transforms;
    Renderer renderer;
    WindowSurface surface;
    gpu::Queue queue;
    gpu::Device device;
    std::shared_ptr<shell::Window> window;
};

// Runs the set-up from inside the loop's resume, as the show does, then asks the loop to stop.
class StartupApp final : public shell::ApplicationHandler {
  public:
    explicit StartupApp(Clock::time_point start) : start_(start) {}

    void resumed(shell::ActiveEventLoop& loop) override {
        result_ = set_up(loop);
        loop.exit();
    }
    void window_event(shell::ActiveEventLoop&, shell::WindowId, const shell::WindowEvent&) override {}

    Result<StepTimes> times() const {
        if (!result_) {
            return std::unexpected(result_.error());
        }
        return times_;
    }
    const std::string& audio_note() const { return audio_note_; }

  private:
    Result<void> set_up(shell::ActiveEventLoop& loop) {
        auto window = loop.create_window();
        if (!window) {
            return std::unexpected(window.error());
        }
        const Clock::time_point shown = Clock::now();
        times_[WINDOW] = ms_between(start_, shown);
        // The shell creates its windows shown, and SDL's X11 back end returns once the map has happened.
        const Uint32 flags = SDL_GetWindowFlags(SDL_GetWindowFromID((*window)->id()));
        if ((flags & SDL_WINDOW_SHOWN) == 0 || (flags & SDL_WINDOW_HIDDEN) != 0) {
            return std::unexpected(Error{"The window was not shown on creation"});
        }

        Clock::time_point mark = Clock::now();
        Result<Gpu> gpu = exec::block_on(bring_up_gpu(**window));
        if (!gpu) {
            return std::unexpected(gpu.error());
        }
        times_[GPU] = ms_between(mark, Clock::now());

        mark = Clock::now();
        Renderer renderer = Renderer::create(gpu->device.get(), gpu->format);
        times_[RENDERER] = ms_between(mark, Clock::now());

        std::vector<Transform> instance_transforms = {Transform{
            .rotation = {0.0f, 0.0f, 0.0f, 1.0f}, .translation = {0.0f, 0.0f, 0.0f}, .scale = 0.2f}};

        auto audio = start_timed_audio();
        if (!audio) {
            return std::unexpected(audio.error());
        }
        gpu->adapter.reset();
        gpu->instance.reset();
        times_[TOTAL] = ms_between(start_, Clock::now());

        setup_.emplace(Setup{.audio = std::move(*audio),
                             .instance_transforms = std::move(instance_transforms),
                             .renderer = std::move(renderer),
                             .surface = WindowSurface{.window = *window, .surface = std::move(gpu->surface)},
                             .queue = std::move(gpu->queue),
                             .device = std::move(gpu->device),
                             .window = std::move(*window)});
        return {};
    }

    // The steps of start_audio in its order, with the decode timed apart from the engine and the play.
    Result<Audio> start_timed_audio() {
        Clock::time_point mark = Clock::now();
        auto engine = audio::Engine::create();
        if (!engine) {
            return std::unexpected(engine.error());
        }
        times_[ENGINE_CREATE] = ms_between(mark, Clock::now());

        mark = Clock::now();
        auto music = audio::decode_mp3(embedded::MUSIC);
        if (!music) {
            return std::unexpected(music.error());
        }
        times_[DECODE] = ms_between(mark, Clock::now());
        note_audio(engine->device_spec(), *music);

        mark = Clock::now();
        if (auto looped = music->set_loop_region({.start = 0, .end = music->frame_count()}); !looped) {
            return std::unexpected(looped.error());
        }
        auto handle = engine->play(std::move(*music));
        if (!handle) {
            return std::unexpected(handle.error());
        }
        // The engine offers no first-callback flag: the position leaves 0 once the output thread has mixed
        // the music, in the first callback after the play (the engine's own silent callbacks come before).
        while (handle->position() <= 0.0) {
            if (Clock::now() - mark > FIRST_CALLBACK_TIMEOUT) {
                return std::unexpected(Error{"The audio output thread never called back"});
            }
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        times_[FIRST_CALLBACK] = ms_between(mark, Clock::now());
        times_[AUDIO_START] = times_[ENGINE_CREATE] + times_[FIRST_CALLBACK];
        return Audio{.music = std::move(*handle), .engine = std::move(*engine)};
    }

    void note_audio(const audio::DeviceSpec& device, const audio::SoundData& music) {
        const double seconds = static_cast<double>(music.frame_count()) /
                               static_cast<double>(std::max<std::size_t>(music.sample_rate, 1));
        char note[160];
        std::snprintf(note, sizeof note,
                      "# audio device %d Hz, %d ch, %d-frame buffer; track %zu Hz, %zu ch, %.2f s",
                      device.sample_rate, device.channels, device.buffer_frames, music.sample_rate,
                      music.channels, seconds);
        audio_note_ = note;
    }

    Clock::time_point start_;
    StepTimes times_{};
    Result<void> result_ = std::unexpected(Error{"The event loop never resumed"});
    std::string audio_note_;
    std::optional<Setup> setup_;
};

struct RunOutcome {
    StepTimes times;
    std::string audio_note;
};

// One whole set-up from a fresh event loop; everything it built is released before it returns.
Result<RunOutcome> run_once() {
    const Clock::time_point start = Clock::now();
    std::optional<shell::EventLoop> loop;
    if (auto created = shell::EventLoop::create()) {
        loop.emplace(std::move(*created));
    } else {
        return std::unexpected(created.error());
    }
    StartupApp app{start};
    if (Result<void> ran = loop->run(app); !ran) {
        return std::unexpected(ran.error());
    }
    // The loop goes first, then the application with its state, as in the show.
    loop.reset();
    auto times = app.times();
    if (!times) {
        return std::unexpected(times.error());
    }
    return RunOutcome{.times = *times, .audio_note = app.audio_note()};
}

int summarise(const char* path, std::string_view how) {
    std::ifstream in{path};
    if (!in) {
        std::cerr << "Cannot read " << path << '\n';
        return EXIT_FAILURE;
    }
    std::vector<StepTimes> runs;
    std::string note;
    for (std::string line; std::getline(in, line);) {
        if (auto times = parse_record(line)) {
            runs.push_back(*times);
        } else if (note.empty() && line.starts_with("# ")) {
            note = line;
        }
    }
    if (runs.empty()) {
        std::cerr << "No run records in " << path << '\n';
        return EXIT_FAILURE;
    }
    if (!note.empty()) {
        std::cout << note << '\n';
    }
    print_summary(std::cout, runs, how);
    return EXIT_SUCCESS;
}

std::optional<int> positive(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < 1) {
        return std::nullopt;
    }
    return value;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.size() >= 2 && args[0] == "--summarise") {
        return summarise(argv[2], args.size() >= 3 ? args[2] : "gathered runs");
    }
    int runs = 1;
    bool raw = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--raw") {
            raw = true;
        } else if (args[i] == "--runs" && i + 1 < args.size() && positive(args[i + 1])) {
            runs = *positive(args[++i]);
        } else {
            std::cerr << "usage: startup_bench [--runs N] [--raw] | --summarise FILE [HOW]\n";
            return 2;
        }
    }

    std::vector<StepTimes> all;
    for (int run = 0; run < runs; ++run) {
        auto outcome = run_once();
        if (!outcome) {
            std::cerr << "Error: " << outcome.error() << '\n';
            return EXIT_FAILURE;
        }
        if (run == 0) {
            std::cout << outcome->audio_note << '\n';
        }
        std::cout << record_line(outcome->times) << '\n';
        all.push_back(outcome->times);
    }
    if (!raw) {
        print_summary(std::cout, all, "fresh set-ups in one process");
    }
    return EXIT_SUCCESS;
}
