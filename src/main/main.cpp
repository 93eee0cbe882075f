// The show's entry point: one window, one event loop, until close, Escape or a lost surface.
#include <cstdlib>
#include <iostream>
#include <optional>

#include "main/app.hpp"

int main() {
    std::optional<shell::EventLoop> loop;
    if (auto created = shell::EventLoop::create()) {
        loop.emplace(std::move(*created));
    } else {
        std::cerr << created.error() << '\n';
        return EXIT_FAILURE;
    }
    App app;
    Result<void> result = loop->run(app);
    // The loop goes first, then the application with its state.
    loop.reset();
    if (!result) {
        std::cerr << "Error: " << result.error() << '\n';
        return 1;
    }
    return 0;
}
