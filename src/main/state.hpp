// The per-window state and its asynchronous set-up: GPU device, surface configuration, renderer, audio.
#pragma once

#include <memory>
#include <vector>

#include "main/camera.hpp"
#include "main/gpu_setup.hpp"
#include "main/start_audio.hpp"
#include "pipeline/renderer.hpp"
#include "platform/block_on.hpp"
#include "platform/error.hpp"
#include "platform/gpu.hpp"
#include "platform/window.hpp"

// The window's GPU surface with the second window handle it keeps: the surface goes before the window.
struct WindowSurface {
    std::shared_ptr<shell::Window> window;
    gpu::Surface surface;
};

class State {
  public:
    // Suspends while the adapter and the device are requested; run it with exec::block_on.
    static exec::Task<Result<State>> create(std::shared_ptr<shell::Window> window);

    // Plain camera values, written by camera_at at the start of every redraw.
    CameraPose camera;
    // Owned fields are released window, device, queue, configuration, surface, renderer, instances,
    // then audio; C++ destroys the last member first, so they are declared in reverse.
    Audio audio;
    std::vector<Transform> instance_transforms;
    Renderer renderer;
    WindowSurface surface;
    SurfaceConfig surface_config;
    gpu::Queue queue;
    gpu::Device device;
    std::shared_ptr<shell::Window> window;
};
