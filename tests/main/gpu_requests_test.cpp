// The adapter and device requests against a GPU layer that keeps each callback mode's promise to the
// letter. Nothing in the show processes GPU events, so its requests must complete at their first poll.
// This executable defines the request entry points itself; they take precedence over the real library's.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "main/gpu_setup.hpp"

namespace {

// Where a fake handle points; never dereferenced.
std::uint8_t fake_object;

// What a mode promises: only AllowSpontaneous may call back inside the request itself. Any other
// callback would wait for wgpuInstanceProcessEvents or wgpuInstanceWaitAny, which the show never calls.
struct StrictLayer {
    std::vector<std::function<void()>> waiting_for_events;
    std::vector<WGPUCallbackMode> modes;

    void deliver(WGPUCallbackMode mode, std::function<void()> callback) {
        modes.push_back(mode);
        if (mode == WGPUCallbackMode_AllowSpontaneous) {
            callback();
        } else {
            waiting_for_events.push_back(std::move(callback));
        }
    }
} layer;

} // namespace

extern "C" {

WGPUFuture wgpuInstanceRequestAdapter(WGPUInstance, const WGPURequestAdapterOptions*,
                                      WGPURequestAdapterCallbackInfo info) {
    layer.deliver(info.mode, [info] {
        info.callback(WGPURequestAdapterStatus_Success, reinterpret_cast<WGPUAdapter>(&fake_object),
                      WGPU_STRING_VIEW_INIT, info.userdata1, info.userdata2);
    });
    return {};
}

WGPUFuture wgpuAdapterRequestDevice(WGPUAdapter, const WGPUDeviceDescriptor*,
                                    WGPURequestDeviceCallbackInfo info) {
    layer.deliver(info.mode, [info] {
        info.callback(WGPURequestDeviceStatus_Success, reinterpret_cast<WGPUDevice>(&fake_object),
                      WGPU_STRING_VIEW_INIT, info.userdata1, info.userdata2);
    });
    return {};
}

WGPUQueue wgpuDeviceGetQueue(WGPUDevice) {
    return reinterpret_cast<WGPUQueue>(&fake_object);
}

void wgpuAdapterRelease(WGPUAdapter) {}
void wgpuDeviceRelease(WGPUDevice) {}
void wgpuQueueRelease(WGPUQueue) {}

} // extern "C"

TEST(GpuRequests, CompleteAtTheFirstPollWithoutEventProcessing) {
    auto task = request_adapter_and_device(reinterpret_cast<WGPUInstance>(&fake_object), nullptr);
    const auto output = task.poll(exec::current_thread_waker());

    EXPECT_EQ(layer.modes.size(), 2U) << "both the adapter and the device must have been requested";
    EXPECT_TRUE(layer.waiting_for_events.empty())
        << layer.waiting_for_events.size() << " callback(s) wait for event processing that never comes";
    ASSERT_TRUE(output.has_value()) << "the requests are still pending after the first poll";
    EXPECT_TRUE(output->has_value());
}
