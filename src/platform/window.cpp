// The SDL2 window shell: translates SDL's events into the application's window events.
#include "platform/window.hpp"

#include <algorithm>
#include <utility>

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

namespace shell {

// Runs an SDL event loop that turns SDL events into callbacks on the application.
// EventLoop::create starts SDL, and run calls resumed, then repeats: new windows' first sizes,
// queued events, then requested redraws. The loop holds its windows only weakly, so the
// application's shared pointers keep them open. The loop and each window share one VideoSubsystem,
// whose destructor shuts SDL's video down once the last of them is gone.
class VideoSubsystem {
  public:
    VideoSubsystem() = default;
    VideoSubsystem(const VideoSubsystem&) = delete;
    VideoSubsystem& operator=(const VideoSubsystem&) = delete;
    ~VideoSubsystem() { SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS); }
};

namespace {

Error sdl_error(const char* what) {
    return Error{what, {SDL_GetError()}};
}

} // namespace

Window::Window(SDL_Window* window, std::shared_ptr<VideoSubsystem> video)
    : window_(window), video_(std::move(video)) {}

// The body runs before video_ is released, so the window is destroyed while the video subsystem is
// still up.
Window::~Window() {
    SDL_DestroyWindow(window_);
}

WindowId Window::id() const {
    return SDL_GetWindowID(window_);
}

Resized Window::inner_size() const {
    int width = 0;
    int height = 0;
    SDL_GetWindowSizeInPixels(window_, &width, &height);
    // A negative value is raised to 0 before the cast, since -1 would otherwise become 4294967295.
    return Resized{static_cast<std::uint32_t>(std::max(width, 0)),
                   static_cast<std::uint32_t>(std::max(height, 0))};
}

Result<NativeHandles> Window::native_handles() const {
    SDL_SysWMinfo info;
    // SDL reads the version the caller was built with from this field, so it must be filled in
    // before the query.
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window_, &info) != SDL_TRUE) {
        return std::unexpected(sdl_error("Could not read the window's native handles"));
    }
    switch (info.subsystem) {
    case SDL_SYSWM_X11:
        return XlibHandles{info.info.x11.display, static_cast<std::uint64_t>(info.info.x11.window)};
    case SDL_SYSWM_WAYLAND:
        return WaylandHandles{info.info.wl.display, info.info.wl.surface};
    default:
        return std::unexpected(Error{"The window system is neither X11 nor Wayland", {}});
    }
}

Result<std::shared_ptr<Window>> ActiveEventLoop::create_window() {
    SDL_Window* raw = SDL_CreateWindow("show", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 800, 600,
                                       SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (raw == nullptr) {
        return std::unexpected(sdl_error("Could not create the window"));
    }
    auto window = std::make_shared<Window>(raw, loop_.video_);
    loop_.windows_.push_back(window);
    // A new window reports its size once, as it would after any resize, and is drawn once on its
    // own: the first frame must not wait for an expose event, which SDL's Wayland driver never
    // sends when libdecor finds no decoration plugin.
    loop_.initial_sizes_.emplace_back(window->id(), window->inner_size());
    window->request_redraw();
    return window;
}

// Only raises a flag: the running callback finishes first, and run checks the flag before taking
// each further event or redraw.
void ActiveEventLoop::exit() {
    loop_.exit_requested_ = true;
}

Result<EventLoop> EventLoop::create() {
    // SDL would turn Ctrl-C and kill into a quit event that nothing here ends on; keep their default.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // SDL reads the signal hint while it starts up, so the hint has to be set before this call.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        return std::unexpected(sdl_error("Could not start the window system"));
    }
    // Only a window's own close request ends anything; the quit event SDL adds is not one.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_EventState(SDL_QUIT, SDL_IGNORE);
    // Created only after the start succeeded, so its destructor balances exactly one
    // SDL_InitSubSystem.
    return EventLoop{std::make_shared<VideoSubsystem>()};
}

std::shared_ptr<Window> EventLoop::find(WindowId id) const {
    for (const auto& weak : windows_) {
        if (auto window = weak.lock(); window && window->id() == id) {
            return window;
        }
    }
    return nullptr;
}

void EventLoop::dispatch(ActiveEventLoop& active, ApplicationHandler& app, const SDL_Event& event) {
    switch (event.type) {
    case SDL_WINDOWEVENT: {
        const WindowId id = event.window.windowID;
        switch (event.window.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            // SDL reports sizes in points; the surface wants physical pixels.
            if (auto window = find(id)) {
                app.window_event(active, id, window->inner_size());
            }
            break;
        case SDL_WINDOWEVENT_CLOSE:
            app.window_event(active, id, CloseRequested{});
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            // Joins any pending request, so a window is drawn at most once per loop iteration.
            if (auto window = find(id)) {
                window->request_redraw();
            }
            break;
        default:
            app.window_event(active, id, OtherEvent{});
            break;
        }
        break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        app.window_event(active, event.key.windowID,
                         KeyboardInput{.physical_key = event.key.keysym.scancode,
                                       .pressed = event.key.state == SDL_PRESSED,
                                       .repeat = event.key.repeat != 0});
        break;
    default:
        break;
    }
}

void EventLoop::deliver_initial_sizes(ActiveEventLoop& active, ApplicationHandler& app) {
    for (auto [id, size] : std::exchange(initial_sizes_, {})) {
        app.window_event(active, id, size);
    }
}

void EventLoop::deliver_redraws(ActiveEventLoop& active, ApplicationHandler& app) {
    // A window made while events were dispatched reports its size before it is first drawn.
    deliver_initial_sizes(active, app);
    std::erase_if(windows_, [](const std::weak_ptr<Window>& weak) { return weak.expired(); });
    // Windows made by these redraws wait for the next turn, their size first.
    const std::size_t count = windows_.size();
    for (std::size_t i = 0; i < count && !exit_requested_; ++i) {
        if (auto window = windows_[i].lock(); window && window->redraw_requested_) {
            window->redraw_requested_ = false;
            app.window_event(active, window->id(), RedrawRequested{});
        }
    }
}

Result<void> EventLoop::run(ApplicationHandler& app) {
    ActiveEventLoop active{*this};
    app.resumed(active);
    while (!exit_requested_) {
        deliver_initial_sizes(active, app);
        const bool redraw_pending = std::ranges::any_of(windows_, [](const std::weak_ptr<Window>& weak) {
            auto window = weak.lock();
            return window && window->redraw_requested_;
        });
        SDL_Event event;
        // Wait for events only when nothing is due; a pending redraw keeps the loop turning.
        if (!redraw_pending && !exit_requested_) {
            if (SDL_WaitEvent(&event) == 0) {
                return std::unexpected(sdl_error("Waiting for window events failed"));
            }
            dispatch(active, app, event);
        }
        while (!exit_requested_ && SDL_PollEvent(&event) != 0) {
            dispatch(active, app, event);
        }
        if (!exit_requested_) {
            deliver_redraws(active, app);
        }
    }
    return {};
}

} // namespace shell
