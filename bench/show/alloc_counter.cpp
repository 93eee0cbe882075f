// Preloaded into a program under measurement: counts heap allocations into the file named by
// SHOW_BENCH_ALLOCS and tells apart those made by the program's own code (the main executable).
// Slots: 0 every allocation; 1 those whose caller is the executable, directly or through the C or C++
// runtime; 2 the share of slot 1 that went through a runtime function; 3 queue submissions; then one
// slot per loaded object (by immediate caller), names listed in SHOW_BENCH_ALLOCS.names.
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <webgpu.h>

#include "counter_file.hpp"

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

constexpr std::size_t TOTAL = 0;
constexpr std::size_t OWN = 1;
constexpr std::size_t OWN_THROUGH_RUNTIME = 2;
constexpr std::size_t SUBMITS = 3;
constexpr std::size_t FIRST_OBJECT = 4;
constexpr std::size_t MAX_OBJECTS = 160;
constexpr std::size_t UNKNOWN_CALLER = FIRST_OBJECT + MAX_OBJECTS;
constexpr std::size_t SLOTS = UNKNOWN_CALLER + 1;

enum class Kind : std::uint8_t { Other, Executable, Runtime, Self };

struct Segment {
    std::uintptr_t begin;
    std::uintptr_t end;
    std::uint32_t object;
    Kind kind;
};

// The executable segments of every loaded object. Rebuilt into the idle copy, then published, so a
// lookup on another thread always reads a whole table. Left to zero-initialisation on purpose: a
// dynamic initialiser could run after the constructor below has filled a table.
struct SegmentTable {
    Segment segments[4 * MAX_OBJECTS];
    std::size_t count;
};
SegmentTable tables[2];
std::atomic<int> current_table{-1};
std::atomic_flag rebuilding = ATOMIC_FLAG_INIT;

probe::CounterFile<SLOTS>& counters() {
    static probe::CounterFile<SLOTS> file("SHOW_BENCH_ALLOCS");
    return file;
}

// Set while the probe itself runs, so its own calls (the unwinder's first allocations) are not walked.
thread_local bool inside_probe __attribute__((tls_model("initial-exec"))) = false;

Kind kind_of(const char* name, bool first) {
    if (first) {
        return Kind::Executable;
    }
    if (std::strstr(name, "libstdc++") != nullptr || std::strstr(name, "/libc.so") != nullptr ||
        std::strstr(name, "libgcc_s") != nullptr) {
        return Kind::Runtime;
    }
    if (std::strstr(name, "alloc_counter") != nullptr) {
        return Kind::Self;
    }
    return Kind::Other;
}

struct Collecting {
    SegmentTable* table;
    std::uint32_t objects;
    int names_fd;
};

int add_object(dl_phdr_info* info, std::size_t, void* data) {
    auto& collecting = *static_cast<Collecting*>(data);
    if (collecting.objects >= MAX_OBJECTS) {
        return 1;
    }
    const bool first = collecting.objects == 0;
    const char* name = first ? "(executable)" : info->dlpi_name;
    const std::uint32_t object = collecting.objects++;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type == PT_LOAD && (header.p_flags & PF_X) != 0 &&
            collecting.table->count < std::size(collecting.table->segments)) {
            const std::uintptr_t begin = info->dlpi_addr + header.p_vaddr;
            collecting.table->segments[collecting.table->count++] = {.begin = begin,
                                                                     .end = begin + header.p_memsz,
                                                                     .object = object,
                                                                     .kind = kind_of(name, first)};
        }
    }
    if (collecting.names_fd >= 0) {
        char line[600];
        const int length = std::snprintf(line, sizeof line, "%u %s\n", object, name);
        if (length > 0 && write(collecting.names_fd, line, static_cast<std::size_t>(length)) < 0) {
            return 1;
        }
    }
    return 0;
}

void rebuild_table() {
    if (rebuilding.test_and_set(std::memory_order_acquire)) {
        return;
    }
    const int next = current_table.load(std::memory_order_relaxed) == 0 ? 1 : 0;
    char names[512] = {};
    int names_fd = -1;
    if (const char* path = std::getenv("SHOW_BENCH_ALLOCS")) {
        std::snprintf(names, sizeof names, "%s.names", path);
        names_fd = open(names, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    }
    Collecting collecting{.table = &tables[next], .objects = 0, .names_fd = names_fd};
    tables[next].count = 0;
    dl_iterate_phdr(add_object, &collecting);
    if (names_fd >= 0) {
        close(names_fd);
    }
    current_table.store(next, std::memory_order_release);
    rebuilding.clear(std::memory_order_release);
}

const Segment* find(const void* address) {
    const int index = current_table.load(std::memory_order_acquire);
    if (index < 0) {
        return nullptr;
    }
    const SegmentTable& table = tables[index];
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    for (std::size_t i = 0; i < table.count; ++i) {
        if (at >= table.segments[i].begin && at < table.segments[i].end) {
            return &table.segments[i];
        }
    }
    return nullptr;
}

// A caller inside the C or C++ runtime (a string built out of line, a strdup) is followed up the
// stack to the first frame outside the runtime and the probe.
bool runtime_call_from_executable() {
    void* frames[12];
    const int depth = backtrace(frames, static_cast<int>(std::size(frames)));
    for (int i = 1; i < depth; ++i) {
        const Segment* segment = find(frames[i]);
        if (segment == nullptr) {
            return false;
        }
        if (segment->kind == Kind::Executable) {
            return true;
        }
        if (segment->kind == Kind::Other) {
            return false;
        }
    }
    return false;
}

void count(const void* caller) {
    auto& file = counters();
    file.add(TOTAL);
    if (inside_probe) {
        return;
    }
    inside_probe = true;
    const Segment* segment = find(caller);
    if (segment == nullptr) {
        file.add(UNKNOWN_CALLER);
    } else {
        file.add(FIRST_OBJECT + segment->object);
        if (segment->kind == Kind::Executable) {
            file.add(OWN);
        } else if (segment->kind == Kind::Runtime && runtime_call_from_executable()) {
            file.add(OWN);
            file.add(OWN_THROUGH_RUNTIME);
        }
    }
    inside_probe = false;
}

void* checked(void* pointer) {
    if (pointer == nullptr) {
        throw std::bad_alloc();
    }
    return pointer;
}

// The objects loaded before main; the unwinder loads its library now rather than inside a count.
__attribute__((constructor)) void start() {
    inside_probe = true;
    counters();
    rebuild_table();
    void* frames[2];
    backtrace(frames, 2);
    inside_probe = false;
}

} // namespace

extern "C" {

void* malloc(std::size_t size) {
    count(__builtin_return_address(0));
    return __libc_malloc(size);
}

void* calloc(std::size_t count_of, std::size_t size) {
    count(__builtin_return_address(0));
    return __libc_calloc(count_of, size);
}

void* realloc(void* pointer, std::size_t size) {
    if (size != 0 || pointer == nullptr) {
        count(__builtin_return_address(0));
    }
    return __libc_realloc(pointer, size);
}

void* memalign(std::size_t alignment, std::size_t size) {
    count(__builtin_return_address(0));
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
    count(__builtin_return_address(0));
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    count(__builtin_return_address(0));
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) {
        return EINVAL;
    }
    void* pointer = __libc_memalign(alignment, size);
    if (pointer == nullptr) {
        return ENOMEM;
    }
    *out = pointer;
    return 0;
}

// Libraries loaded later (the Vulkan driver) join the table at the next submissions; the table is
// rebuilt on the first submission and every 64th after it.
void wgpuQueueSubmit(WGPUQueue queue, std::size_t command_count, const WGPUCommandBuffer* commands) {
    static const auto real = [] {
        void* symbol = dlsym(RTLD_NEXT, "wgpuQueueSubmit");
        if (symbol == nullptr) {
            std::fputs("alloc_counter: cannot find the real wgpuQueueSubmit\n", stderr);
            std::abort();
        }
        return reinterpret_cast<decltype(&wgpuQueueSubmit)>(symbol);
    }();
    static std::atomic<std::uint64_t> submits{0};
    if (submits.fetch_add(1, std::memory_order_relaxed) % 64 == 0) {
        inside_probe = true;
        rebuild_table();
        inside_probe = false;
    }
    counters().add(SUBMITS);
    real(queue, command_count, commands);
}

} // extern "C"

// The C++ allocation functions, so that a container's allocation is seen from the code that grows it.
void* operator new(std::size_t size) {
    count(__builtin_return_address(0));
    return checked(__libc_malloc(size == 0 ? 1 : size));
}
void* operator new[](std::size_t size) {
    count(__builtin_return_address(0));
    return checked(__libc_malloc(size == 0 ? 1 : size));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    count(__builtin_return_address(0));
    return __libc_malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    count(__builtin_return_address(0));
    return __libc_malloc(size == 0 ? 1 : size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    count(__builtin_return_address(0));
    return checked(__libc_memalign(static_cast<std::size_t>(alignment), size == 0 ? 1 : size));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    count(__builtin_return_address(0));
    return checked(__libc_memalign(static_cast<std::size_t>(alignment), size == 0 ? 1 : size));
}
