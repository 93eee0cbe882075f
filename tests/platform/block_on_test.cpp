// The blocking executor: polls, parking, and wakes from this and other threads.
#include "platform/block_on.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// A future that is ready on a chosen poll and, while pending, may wake itself before the park.
struct CountingFuture {
    using Output = int;
    int ready_on_poll;
    bool wake_before_park;
    int* polls;
    std::optional<int> poll(const exec::Waker& waker) {
        ++*polls;
        if (*polls >= ready_on_poll) {
            return 42;
        }
        if (wake_before_park) {
            waker.wake_by_ref();
        }
        return std::nullopt;
    }
};

// Wakes the test thread after a grace period, so a lost wake fails the test instead of hanging it.
class Watchdog {
  public:
    explicit Watchdog(const exec::Waker& waker, std::chrono::seconds grace = 3s)
        : thread_([this, grace, waker = waker.clone()]() mutable {
              std::unique_lock lock(mutex_);
              if (!done_cv_.wait_for(lock, grace, [this] { return done_; })) {
                  fired_ = true;
                  std::move(waker).wake();
              }
          }) {}
    bool finish() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        done_cv_.notify_one();
        thread_.join();
        return fired_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable done_cv_;
    bool done_ = false;
    bool fired_ = false;
    std::thread thread_;
};

TEST(BlockOn, ReadyAtFirstPollIsPolledOnceAndNeverParks) {
    const auto parks_before = exec::current_thread_waker().parker().parks();
    int polls = 0;
    EXPECT_EQ(exec::block_on(CountingFuture{1, false, &polls}), 42);
    EXPECT_EQ(polls, 1);
    EXPECT_EQ(exec::current_thread_waker().parker().parks(), parks_before);
}

TEST(BlockOn, WakeBetweenPollAndParkIsNotLost) {
    Watchdog watchdog{exec::current_thread_waker()};
    int polls = 0;
    EXPECT_EQ(exec::block_on(CountingFuture{2, true, &polls}), 42);
    EXPECT_EQ(polls, 2);
    EXPECT_FALSE(watchdog.finish()) << "the park waited for the watchdog: the early wake was lost";
}

// Pending until another thread delivers the answer through a Oneshot, as a GPU callback would.
exec::Task<int> wait_for(exec::Oneshot<int> slot) {
    co_return co_await slot + 1;
}

TEST(BlockOn, WakeFromAnotherThreadEndsThePark) {
    exec::Oneshot<int> slot;
    std::thread producer([slot] {
        std::this_thread::sleep_for(50ms);
        slot.set(6);
    });
    EXPECT_EQ(exec::block_on(wait_for(slot)), 7);
    producer.join();
}

// No delay on the producer: its answer races the consumer's await and park, which must never lose it.
TEST(BlockOn, AnswerRacingTheAwaitIsNeverLost) {
    Watchdog watchdog{exec::current_thread_waker(), 20s};
    for (int round = 0; round < 20000; ++round) {
        exec::Oneshot<int> slot;
        std::thread producer([slot, round] { slot.set(round); });
        const int answer = exec::block_on(wait_for(slot));
        producer.join();
        ASSERT_EQ(answer, round + 1);
    }
    EXPECT_FALSE(watchdog.finish()) << "a round waited for the watchdog: an answer's wake was lost";
}

TEST(BlockOn, AnswerBeforeTheAwaitDoesNotSuspend) {
    exec::Oneshot<int> slot;
    slot.set(1);
    const auto parks_before = exec::current_thread_waker().parker().parks();
    EXPECT_EQ(exec::block_on(wait_for(slot)), 2);
    EXPECT_EQ(exec::current_thread_waker().parker().parks(), parks_before);
}

exec::Task<int> twice_waited(exec::Oneshot<int> first, exec::Oneshot<int> second) {
    const int a = co_await wait_for(first);
    const int b = co_await wait_for(second);
    co_return a * 10 + b;
}

TEST(BlockOn, NestedTasksReadyAtOnceNeverPark) {
    exec::Oneshot<int> first;
    exec::Oneshot<int> second;
    first.set(1);
    second.set(2);
    const auto parks_before = exec::current_thread_waker().parker().parks();
    EXPECT_EQ(exec::block_on(twice_waited(first, second)), 23);
    EXPECT_EQ(exec::current_thread_waker().parker().parks(), parks_before);
}

TEST(BlockOn, NestedTaskSuspendsItsCallerUntilItsAnswerComes) {
    exec::Oneshot<int> first;
    exec::Oneshot<int> second;
    auto task = twice_waited(first, second);
    const auto& waker = exec::current_thread_waker();
    EXPECT_FALSE(task.poll(waker).has_value());
    first.set(4);
    EXPECT_FALSE(task.poll(waker).has_value()); // the second answer is still missing
    EXPECT_FALSE(task.poll(waker).has_value()); // and a spurious poll changes nothing
    std::thread producer([second] { second.set(5); });
    producer.join();
    EXPECT_EQ(task.poll(waker), 56);
}

TEST(BlockOn, SpuriousWakeDoesNotResumeBeforeTheAnswer) {
    exec::Oneshot<int> slot;
    auto task = wait_for(slot);
    const auto& waker = exec::current_thread_waker();
    EXPECT_FALSE(task.poll(waker).has_value());
    EXPECT_FALSE(task.poll(waker).has_value()); // nothing delivered yet
    slot.set(9);
    EXPECT_EQ(task.poll(waker), 10);
}

} // namespace
