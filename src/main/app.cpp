// Resume handling and the window-event table.
#include "main/app.hpp"

#include <cstdlib>
#include <iostream>

namespace {

// std::exit does not unwind the stack, so the caller's local objects are not destroyed.
[[noreturn]] void fatal(const Error& error) {
    std::cerr << error << '\n';
    std::exit(EXIT_FAILURE);
}

void resize(State& state, shell::Resized size) {
    // A surface cannot be configured with a zero dimension, so the last valid size stays in force
    // until a usable one arrives.
    if (size.width == 0 || size.height == 0) {
        return;
    }
    state.surface_config.config.width = size.width;
    state.surface_config.config.height = size.height;
    // The window's surface and the renderer's surfaces take the same size in one event, so the
    // next redraw finds them in agreement.
    configure_surface(state.surface.surface.get(), state.surface_config);
    state.renderer.surfaces.resize(state.device.get(), size.width, size.height);
}

} // namespace

void App::resumed(shell::ActiveEventLoop& loop) {
    auto window = loop.create_window();
    if (!window) {
        fatal(window.error());
    }
    // Blocks the event loop until the state is built or has failed; a failure ends the program,
    // even if an older state exists.
    Result<State> next = exec::block_on(State::create(std::move(*window)));
    if (!next) {
        fatal(next.error());
    }
    // The new state is complete before the old one, with its window and music, goes.
    state.reset();
    state.emplace(std::move(*next));
}

void App::window_event(shell::ActiveEventLoop& loop, shell::WindowId, const shell::WindowEvent& event) {
    // Without a state there is nothing to resize or draw, so events before the first resume are
    // dropped, close requests included.
    if (!state) {
        return;
    }
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, shell::Resized>) {
                resize(*state, e);
            } else if constexpr (std::is_same_v<E, shell::CloseRequested>) {
                loop.exit();
            } else if constexpr (std::is_same_v<E, shell::KeyboardInput>) {
                // The scancode names the key's position, independent of keyboard layout.
                if (e.physical_key == SDL_SCANCODE_ESCAPE && e.pressed) {
                    loop.exit();
                }
            } else if constexpr (std::is_same_v<E, shell::RedrawRequested>) {
                redraw(*state, loop);
            }
        },
        event);
}
