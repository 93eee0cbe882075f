// A small blocking executor: polls a future on the calling thread and parks the thread between polls.
#pragma once

#include <atomic>
#include <concepts>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace exec {

// Parks and unparks one thread. An unpark that comes before the park leaves a token, so it is not lost.
class Parker {
  public:
    void park() {
        parks_.fetch_add(1, std::memory_order_relaxed);
        while (token_.exchange(0, std::memory_order_acquire) == 0) {
            token_.wait(0, std::memory_order_acquire);
        }
    }
    void unpark() {
        token_.store(1, std::memory_order_release);
        token_.notify_one();
    }
    std::uint64_t parks() const { return parks_.load(std::memory_order_relaxed); }

  private:
    std::atomic<std::uint32_t> token_{0};
    std::atomic<std::uint64_t> parks_{0};
};

// A reference-counted handle of one thread's parker; waking unparks that thread from any thread.
class Waker {
  public:
    explicit Waker(std::shared_ptr<Parker> parker) : parker_(std::move(parker)) {}
    Waker clone() const { return *this; }
    void wake() && {
        parker_->unpark();
        parker_.reset();
    }
    void wake_by_ref() const { parker_->unpark(); }
    const Parker& parker() const { return *parker_; }

  private:
    std::shared_ptr<Parker> parker_;
};

// The calling thread's waker, created at its first use and kept until the thread ends.
const Waker& current_thread_waker();

// Anything that can be polled with a waker: empty while pending, the output once ready.
template <class F>
concept Future = requires(F f, const Waker& waker) {
    { f.poll(waker) } -> std::same_as<std::optional<typename F::Output>>;
};

template <Future F> typename F::Output block_on(F future) {
    const Waker& waker = current_thread_waker();
    while (true) {
        if (auto output = future.poll(waker)) {
            return std::move(*output);
        }
        const_cast<Parker&>(waker.parker()).park();
    }
}

// What a suspended Task waits on, seen without its value type.
class Pending {
  public:
    virtual ~Pending() = default;
    virtual bool ready() const = 0;
    // Leaves the waker to be woken when the answer comes; true when it is already there.
    virtual bool wait_with(const Waker& waker) = 0;
};

// A shared slot for an answer delivered by a callback, perhaps on another thread; awaiting it suspends
// until the answer is there. One producer sets it once; one consumer waits on it and takes it.
template <class T> class Oneshot {
    // The state's bits publish the value and the waiter, so neither side ever needs a lock.
    static constexpr unsigned HAS_VALUE = 1;
    static constexpr unsigned HAS_WAITER = 2;

    struct Shared final : Pending {
        std::optional<T> value;
        std::optional<Waker> waiter;
        std::atomic<unsigned> state{0};

        bool ready() const override { return (state.load(std::memory_order_acquire) & HAS_VALUE) != 0; }
        bool wait_with(const Waker& waker) override {
            // Withdraw any earlier waiter first, so the producer never reads it while it is replaced.
            if ((state.fetch_and(~HAS_WAITER, std::memory_order_acq_rel) & HAS_VALUE) != 0) {
                return true;
            }
            waiter = waker.clone();
            // An answer that came in between found no waiter to wake: then it is ready now.
            return (state.fetch_or(HAS_WAITER, std::memory_order_acq_rel) & HAS_VALUE) != 0;
        }
    };

  public:
    Oneshot() : shared_(std::make_shared<Shared>()) {}

    // Called by the producer (a GPU layer callback) with the answer; wakes the waiting task, if any.
    void set(T value) const {
        shared_->value = std::move(value);
        if ((shared_->state.fetch_or(HAS_VALUE, std::memory_order_acq_rel) & HAS_WAITER) != 0) {
            shared_->waiter->wake_by_ref();
        }
    }
    bool ready() const { return shared_->ready(); }
    T take() const { return std::move(*shared_->value); }
    std::shared_ptr<Pending> pending() const { return shared_; }

  private:
    std::shared_ptr<Shared> shared_;
};

// A lazily started coroutine that is a Future: each poll resumes it until it waits on a pending Oneshot.
template <class T> class Task {
  public:
    using Output = T;

    struct promise_type {
        std::optional<T> output;
        std::exception_ptr exception;
        std::shared_ptr<Pending> awaited;
        const Waker* waker = nullptr;

        Task get_return_object() { return Task{std::coroutine_handle<promise_type>::from_promise(*this)}; }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_value(T value) { output = std::move(value); }
        void unhandled_exception() { exception = std::current_exception(); }
    };

    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    Task& operator=(Task&&) = delete;
    ~Task() {
        if (handle_) {
            handle_.destroy();
        }
    }

    std::optional<T> poll(const Waker& waker) {
        auto& promise = handle_.promise();
        // A spurious wake-up must not resume the coroutine before its answer is there.
        if (promise.awaited && !promise.awaited->wait_with(waker)) {
            return std::nullopt;
        }
        promise.awaited.reset();
        promise.waker = &waker;
        handle_.resume();
        if (!handle_.done()) {
            return std::nullopt;
        }
        if (promise.exception) {
            std::rethrow_exception(promise.exception);
        }
        return std::move(promise.output);
    }

  private:
    explicit Task(std::coroutine_handle<promise_type> handle) : handle_(handle) {}
    std::coroutine_handle<promise_type> handle_;
};

// `co_await slot` inside a Task: no suspension when the answer came before the await.
template <class T> struct OneshotAwaiter {
    const Oneshot<T>& slot;
    bool await_ready() const { return slot.ready(); }
    // Suspends only if the answer has still not come once the waker is in place.
    template <class P> bool await_suspend(std::coroutine_handle<P> handle) const {
        handle.promise().awaited = slot.pending();
        return !slot.pending()->wait_with(*handle.promise().waker);
    }
    T await_resume() const { return slot.take(); }
};

template <class T> OneshotAwaiter<T> operator co_await(const Oneshot<T>& slot) {
    return {slot};
}

// A Task awaited by another Task: each poll of the outer one polls the inner one.
template <class T> class NestedTask final : public Pending {
  public:
    explicit NestedTask(Task<T> task) : task_(std::move(task)) {}
    bool ready() const override { return output_.has_value(); }
    bool wait_with(const Waker& waker) override {
        if (!output_) {
            output_ = task_.poll(waker);
        }
        return output_.has_value();
    }
    T take() { return std::move(*output_); }

  private:
    Task<T> task_;
    std::optional<T> output_;
};

// `co_await task()` inside a Task: no suspension when the inner task completes at its first poll.
template <class T> struct TaskAwaiter {
    std::shared_ptr<NestedTask<T>> nested;
    bool await_ready() const { return false; }
    template <class P> bool await_suspend(std::coroutine_handle<P> handle) const {
        handle.promise().awaited = nested;
        return !nested->wait_with(*handle.promise().waker);
    }
    T await_resume() const { return nested->take(); }
};

template <class T> TaskAwaiter<T> operator co_await(Task<T>&& task) {
    return {std::make_shared<NestedTask<T>>(std::move(task))};
}

} // namespace exec
