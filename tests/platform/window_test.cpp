// The window shell's event order on SDL's offscreen video driver, which needs no display and sends no
// expose event of its own: a new window reports its size, then is drawn once, without any expose.
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "platform/window.hpp"

namespace {

void push_window_event(shell::WindowId id, SDL_WindowEventID kind) {
    SDL_Event event = {};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = id;
    event.window.event = static_cast<Uint8>(kind);
    SDL_PushEvent(&event);
}

// Records the first turns of a loop with one window; a close request ends it. A redraw asks for the
// close, so the turn that draws is the last; a watchdog closes a loop that never draws.
class Recorder final : public shell::ApplicationHandler {
  public:
    explicit Recorder(bool expose_at_once) : expose_at_once_(expose_at_once) {}

    void resumed(shell::ActiveEventLoop& loop) override {
        auto window = loop.create_window();
        ASSERT_TRUE(window.has_value()) << window.error();
        window_ = *window;
        if (expose_at_once_) {
            push_window_event(window_->id(), SDL_WINDOWEVENT_EXPOSED);
        }
        watchdog_ = std::thread([this, id = window_->id()] {
            std::unique_lock lock(mutex_);
            if (!drawn_.wait_for(lock, std::chrono::seconds(5), [this] { return drawn_once_; })) {
                push_window_event(id, SDL_WINDOWEVENT_CLOSE);
            }
        });
    }

    void window_event(shell::ActiveEventLoop& loop, shell::WindowId,
                      const shell::WindowEvent& event) override {
        if (const auto* size = std::get_if<shell::Resized>(&event)) {
            events.push_back("resized " + std::to_string(size->width) + "x" + std::to_string(size->height));
        } else if (std::holds_alternative<shell::RedrawRequested>(event)) {
            events.push_back("redraw");
            push_window_event(window_->id(), SDL_WINDOWEVENT_CLOSE);
            std::lock_guard lock(mutex_);
            drawn_once_ = true;
            drawn_.notify_one();
        } else if (std::holds_alternative<shell::CloseRequested>(event)) {
            events.push_back("close");
            loop.exit();
        }
    }

    ~Recorder() override {
        {
            std::lock_guard lock(mutex_);
            drawn_once_ = true;
            drawn_.notify_one();
        }
        if (watchdog_.joinable()) {
            watchdog_.join();
        }
    }

    std::vector<std::string> events;

  private:
    bool expose_at_once_;
    std::shared_ptr<shell::Window> window_;
    std::thread watchdog_;
    std::mutex mutex_;
    std::condition_variable drawn_;
    bool drawn_once_ = false;
};

std::vector<std::string> first_turns(bool expose_at_once) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    auto loop = shell::EventLoop::create();
    EXPECT_TRUE(loop.has_value()) << (loop ? "" : loop.error().message);
    if (!loop) {
        return {};
    }
    Recorder recorder(expose_at_once);
    const auto ran = loop->run(recorder);
    EXPECT_TRUE(ran.has_value());
    return recorder.events;
}

TEST(WindowShell, NewWindowReportsItsSizeThenIsDrawnWithoutAnExpose) {
    const std::vector<std::string> expected = {"resized 800x600", "redraw", "close"};
    EXPECT_EQ(first_turns(false), expected);
}

TEST(WindowShell, ExposeJoinsThePendingRedraw) {
    const std::vector<std::string> expected = {"resized 800x600", "redraw", "close"};
    EXPECT_EQ(first_turns(true), expected);
}

} // namespace
