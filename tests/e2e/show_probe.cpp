// Preloaded into the show by the end-to-end tests: watches the show's calls into the GPU layer and SDL audio.
//   SHOW_PROBE_PRESENTS: the running count of successful presents, 8 bytes (host order) at offset 0.
//   SHOW_PROBE_LOG:      one line per milestone, in call order: "device", "buffer LABEL",
//                        "audio-init OK|FAILED", "audio-open RATE CHANNELS FORMAT" or "audio-open FAILED".
// Faults on request, each named by a variable that is set:
//   SHOW_PROBE_REFUSE_INSTANCE:   instance creation gives NULL.
//   SHOW_PROBE_LOSE_SURFACE:      every acquisition after the first present reports a lost surface.
//   SHOW_PROBE_CRASH_AT_TEARDOWN: releasing a device aborts the process.
#include <SDL2/SDL.h>
#include <webgpu.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

template <class F> F next_symbol(const char* name) {
    void* symbol = dlsym(RTLD_NEXT, name);
    if (symbol == nullptr) {
        std::fprintf(stderr, "show_probe: cannot find the real %s\n", name);
        std::abort();
    }
    return reinterpret_cast<F>(symbol);
}

int open_named(const char* variable, int flags) {
    const char* path = std::getenv(variable);
    return path == nullptr ? -1 : open(path, O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0644);
}

// Opened (and emptied) once per process, at the first line.
int log_fd() {
    static const int fd = open_named("SHOW_PROBE_LOG", O_APPEND | O_TRUNC);
    return fd;
}

// Each line is one write to an O_APPEND file, so lines from different threads never interleave.
template <class... Args> void log_line(const char* format, Args... args) {
    if (const int fd = log_fd(); fd >= 0) {
        char line[512];
        const int length = std::snprintf(line, sizeof line, format, args...);
        if (length > 0 && write(fd, line, static_cast<std::size_t>(length)) < 0) {
            std::perror("show_probe: write");
        }
    }
}

bool fault_requested(const char* variable) {
    return std::getenv(variable) != nullptr;
}

std::atomic<bool> presented_once{false};

// The probe lives as long as the process; the count is atomic so that no caller's threading matters.
struct PresentCount {
    int fd = open_named("SHOW_PROBE_PRESENTS", O_TRUNC);
    std::atomic<std::uint64_t> count{0};

    void add_one() {
        const std::uint64_t now = count.fetch_add(1) + 1;
        if (fd >= 0 && pwrite(fd, &now, sizeof now, 0) != sizeof now) {
            std::perror("show_probe: pwrite");
        }
    }
};

std::string_view label_of(WGPUStringView label) {
    if (label.data == nullptr) {
        return {};
    }
    return label.length == WGPU_STRLEN ? std::string_view{label.data}
                                       : std::string_view{label.data, label.length};
}

void log_audio_init(Uint32 flags, int result) {
    if ((flags & SDL_INIT_AUDIO) != 0) {
        log_line("audio-init %s\n", result == 0 ? "OK" : "FAILED");
    }
}

void log_audio_open(bool opened, const SDL_AudioSpec& spec) {
    if (opened) {
        log_line("audio-open %d %d %d\n", spec.freq, static_cast<int>(spec.channels),
                 static_cast<int>(spec.format));
    } else {
        log_line("audio-open FAILED\n");
    }
}

} // namespace

extern "C" {

WGPUStatus wgpuSurfacePresent(WGPUSurface surface) {
    static const auto real = next_symbol<decltype(&wgpuSurfacePresent)>("wgpuSurfacePresent");
    static PresentCount presents;
    const WGPUStatus status = real(surface);
    if (status == WGPUStatus_Success) {
        presents.add_one();
        presented_once = true;
    }
    return status;
}

void wgpuSurfaceGetCurrentTexture(WGPUSurface surface, WGPUSurfaceTexture* surface_texture) {
    static const auto real =
        next_symbol<decltype(&wgpuSurfaceGetCurrentTexture)>("wgpuSurfaceGetCurrentTexture");
    static const bool lose = fault_requested("SHOW_PROBE_LOSE_SURFACE");
    real(surface, surface_texture);
    if (lose && presented_once) {
        // The texture stays with the caller, who releases it as after any acquisition.
        surface_texture->status = WGPUSurfaceGetCurrentTextureStatus_Lost;
    }
}

WGPUInstance wgpuCreateInstance(const WGPUInstanceDescriptor* descriptor) {
    static const auto real = next_symbol<decltype(&wgpuCreateInstance)>("wgpuCreateInstance");
    return fault_requested("SHOW_PROBE_REFUSE_INSTANCE") ? nullptr : real(descriptor);
}

void wgpuDeviceRelease(WGPUDevice device) {
    static const auto real = next_symbol<decltype(&wgpuDeviceRelease)>("wgpuDeviceRelease");
    if (fault_requested("SHOW_PROBE_CRASH_AT_TEARDOWN")) {
        std::abort();
    }
    real(device);
}

WGPUFuture wgpuAdapterRequestDevice(WGPUAdapter adapter, const WGPUDeviceDescriptor* descriptor,
                                    WGPURequestDeviceCallbackInfo callback_info) {
    static const auto real = next_symbol<decltype(&wgpuAdapterRequestDevice)>("wgpuAdapterRequestDevice");
    log_line("device\n");
    return real(adapter, descriptor, callback_info);
}

WGPUBuffer wgpuDeviceCreateBuffer(WGPUDevice device, const WGPUBufferDescriptor* descriptor) {
    static const auto real = next_symbol<decltype(&wgpuDeviceCreateBuffer)>("wgpuDeviceCreateBuffer");
    WGPUBuffer buffer = real(device, descriptor);
    if (buffer != nullptr && descriptor != nullptr) {
        const std::string_view label = label_of(descriptor->label);
        log_line("buffer %.*s\n", static_cast<int>(label.size()), label.data());
    }
    return buffer;
}

int SDL_Init(Uint32 flags) {
    static const auto real = next_symbol<decltype(&SDL_Init)>("SDL_Init");
    const int result = real(flags);
    log_audio_init(flags, result);
    return result;
}

int SDL_InitSubSystem(Uint32 flags) {
    static const auto real = next_symbol<decltype(&SDL_InitSubSystem)>("SDL_InitSubSystem");
    const int result = real(flags);
    log_audio_init(flags, result);
    return result;
}

SDL_AudioDeviceID SDL_OpenAudioDevice(const char* device, int iscapture, const SDL_AudioSpec* desired,
                                      SDL_AudioSpec* obtained, int allowed_changes) {
    static const auto real = next_symbol<decltype(&SDL_OpenAudioDevice)>("SDL_OpenAudioDevice");
    SDL_AudioSpec local{};
    SDL_AudioSpec* spec = obtained != nullptr ? obtained : &local;
    const SDL_AudioDeviceID id = real(device, iscapture, desired, spec, allowed_changes);
    if (iscapture == 0) {
        log_audio_open(id != 0, *spec);
    }
    return id;
}

int SDL_OpenAudio(SDL_AudioSpec* desired, SDL_AudioSpec* obtained) {
    static const auto real = next_symbol<decltype(&SDL_OpenAudio)>("SDL_OpenAudio");
    const int result = real(desired, obtained);
    log_audio_open(result == 0, obtained != nullptr ? *obtained : *desired);
    return result;
}

} // extern "C"
