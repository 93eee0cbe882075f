// The per-thread waker of the blocking executor.
#include "platform/block_on.hpp"

namespace exec {

const Waker& current_thread_waker() {
    thread_local const Waker waker{std::make_shared<Parker>()};
    return waker;
}

} // namespace exec
