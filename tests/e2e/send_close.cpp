// Asks a window to close the way a window manager does: a WM_PROTOCOLS client message carrying
// WM_DELETE_WINDOW, sent to the window with XSendEvent. Usage: send_close WINDOW_ID (display from DISPLAY).
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

// A window manager sends the request only to windows that take part in the protocol.
bool takes_delete_window(Display* display, Window window, Atom delete_window) {
    Atom* protocols = nullptr;
    int count = 0;
    if (XGetWMProtocols(display, window, &protocols, &count) == 0) {
        return false;
    }
    bool found = false;
    for (int i = 0; i < count; ++i) {
        found = found || protocols[i] == delete_window;
    }
    XFree(protocols);
    return found;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s WINDOW_ID\n", argv[0]);
        return 2;
    }
    char* end = nullptr;
    const Window window = std::strtoul(argv[1], &end, 0);
    if (*end != '\0' || window == 0) {
        std::fprintf(stderr, "send_close: not a window id: %s\n", argv[1]);
        return 2;
    }
    std::unique_ptr<Display, DisplayCloser> display{XOpenDisplay(nullptr)};
    if (!display) {
        std::fprintf(stderr, "send_close: cannot open display %s\n", XDisplayName(nullptr));
        return 1;
    }
    const Atom protocols = XInternAtom(display.get(), "WM_PROTOCOLS", False);
    const Atom delete_window = XInternAtom(display.get(), "WM_DELETE_WINDOW", False);
    if (!takes_delete_window(display.get(), window, delete_window)) {
        std::fprintf(stderr, "send_close: window 0x%lx does not list WM_DELETE_WINDOW in WM_PROTOCOLS\n",
                     window);
        return 1;
    }
    XEvent event{};
    event.xclient = {
        .type = ClientMessage,
        .display = display.get(),
        .window = window,
        .message_type = protocols,
        .format = 32,
    };
    event.xclient.data.l[0] = static_cast<long>(delete_window);
    event.xclient.data.l[1] = CurrentTime;
    if (XSendEvent(display.get(), window, False, NoEventMask, &event) == 0) {
        std::fprintf(stderr, "send_close: XSendEvent failed\n");
        return 1;
    }
    XSync(display.get(), False);
    return 0;
}
