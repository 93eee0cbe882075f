// Preloaded into a program under measurement: counts its successful presents into the file named by
// SHOW_BENCH_PRESENTS (one 64-bit count). It resolves the real function at run time.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include <webgpu.h>

#include "counter_file.hpp"

extern "C" WGPUStatus wgpuSurfacePresent(WGPUSurface surface) {
    static const auto real = [] {
        void* symbol = dlsym(RTLD_NEXT, "wgpuSurfacePresent");
        if (symbol == nullptr) {
            std::fputs("present_counter: cannot find the real wgpuSurfacePresent\n", stderr);
            std::abort();
        }
        return reinterpret_cast<decltype(&wgpuSurfacePresent)>(symbol);
    }();
    static probe::CounterFile<1> presents("SHOW_BENCH_PRESENTS");
    const WGPUStatus status = real(surface);
    if (status == WGPUStatus_Success) {
        presents.add(0);
    }
    return status;
}
