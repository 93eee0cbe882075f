// The window and input shell over SDL2: an event loop that drives an application through callbacks.
#pragma once

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include <SDL2/SDL_scancode.h>

#include "platform/error.hpp"

struct SDL_Window;
union SDL_Event;

namespace shell {

// Keeps SDL's video subsystem up while the loop or any window needs it.
class VideoSubsystem;

struct Resized {
    std::uint32_t width; // physical pixels
    std::uint32_t height;
};
struct CloseRequested {};
struct KeyboardInput {
    SDL_Scancode physical_key; // the key's position, whatever the layout makes of it
    bool pressed;
    bool repeat;
};
struct RedrawRequested {};
struct OtherEvent {};
using WindowEvent = std::variant<Resized, CloseRequested, KeyboardInput, RedrawRequested, OtherEvent>;

using WindowId = std::uint32_t;

struct XlibHandles {
    void* display;
    std::uint64_t window;
};
struct WaylandHandles {
    void* display;
    void* surface;
};
using NativeHandles = std::variant<XlibHandles, WaylandHandles>;

class Window {
  public:
    Window(SDL_Window* window, std::shared_ptr<VideoSubsystem> video);
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    ~Window();

    WindowId id() const;
    // The next loop iteration delivers one RedrawRequested for this window.
    void request_redraw() { redraw_requested_ = true; }
    Resized inner_size() const;
    Result<NativeHandles> native_handles() const;

  private:
    friend class EventLoop;
    SDL_Window* window_;
    std::shared_ptr<VideoSubsystem> video_;
    bool redraw_requested_ = false;
};

class EventLoop;

// What an application may do while the loop runs.
class ActiveEventLoop {
  public:
    // A window with the shell's default attributes: title "show", 800 x 600, resizable.
    Result<std::shared_ptr<Window>> create_window();
    void exit();

  private:
    friend class EventLoop;
    explicit ActiveEventLoop(EventLoop& loop) : loop_(loop) {}
    EventLoop& loop_;
};

class ApplicationHandler {
  public:
    virtual ~ApplicationHandler() = default;
    virtual void resumed(ActiveEventLoop& loop) = 0;
    virtual void window_event(ActiveEventLoop& loop, WindowId id, const WindowEvent& event) = 0;
};

class EventLoop {
  public:
    // SDL picks Wayland or X11 itself; fails when no display can be reached.
    static Result<EventLoop> create();

    // Calls `resumed` once, then dispatches window events until an exit is requested.
    Result<void> run(ApplicationHandler& app);

  private:
    friend class ActiveEventLoop;
    explicit EventLoop(std::shared_ptr<VideoSubsystem> video) : video_(std::move(video)) {}
    std::shared_ptr<Window> find(WindowId id) const;
    void dispatch(ActiveEventLoop& active, ApplicationHandler& app, const SDL_Event& event);
    void deliver_initial_sizes(ActiveEventLoop& active, ApplicationHandler& app);
    void deliver_redraws(ActiveEventLoop& active, ApplicationHandler& app);

    std::shared_ptr<VideoSubsystem> video_;
    std::vector<std::weak_ptr<Window>> windows_;
    std::vector<std::pair<WindowId, Resized>> initial_sizes_;
    bool exit_requested_ = false;
};

} // namespace shell
