// The application object: builds a State on every resume and routes window events to it.
#pragma once

#include <optional>

#include "main/state.hpp"
#include "platform/window.hpp"

class App final : public shell::ApplicationHandler {
  public:
    void resumed(shell::ActiveEventLoop& loop) override;
    void window_event(shell::ActiveEventLoop& loop, shell::WindowId id,
                      const shell::WindowEvent& event) override;

    std::optional<State> state;
};

// One redraw: clock, camera, acquisition, uniforms, matrices, upload, recording, submission, present.
void redraw(State& state, shell::ActiveEventLoop& loop);
