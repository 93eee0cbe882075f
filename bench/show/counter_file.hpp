// Counters that a preloaded probe shares with the script that watches it: a small file mapped into
// memory, one 64-bit slot each, so a reader sees every increment without the process writing anything.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace probe {

template <std::size_t Slots> class CounterFile {
  public:
    // Without the variable, or when the file cannot be mapped, the counters count into nothing.
    explicit CounterFile(const char* variable) {
        const char* path = std::getenv(variable);
        if (path == nullptr) {
            return;
        }
        const int fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            return;
        }
        if (ftruncate(fd, sizeof(std::uint64_t) * Slots) == 0) {
            void* mapped =
                mmap(nullptr, sizeof(std::uint64_t) * Slots, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (mapped != MAP_FAILED) {
                slots_ = static_cast<std::uint64_t*>(mapped);
            }
        }
        close(fd);
    }
    CounterFile(const CounterFile&) = delete;
    CounterFile& operator=(const CounterFile&) = delete;
    // The mapping stays until the process ends: other threads may still count during exit.

    void add(std::size_t slot) {
        if (slots_ != nullptr) {
            std::atomic_ref<std::uint64_t>(slots_[slot]).fetch_add(1, std::memory_order_relaxed);
        }
    }

  private:
    std::uint64_t* slots_ = nullptr;
};

} // namespace probe
