// Asks an X window to close the way a window manager's close button does:
// a WM_DELETE_WINDOW client message. Used by the scripts and end-to-end tests,
// which run the viewer under Xvfb without a window manager.
//
// Usage: xclose <window id>   (decimal or 0x hex, as xdotool prints it)
//        xclose --prepare       (once per fresh X server, before the viewer starts)
//
// The engine looks the WM_DELETE_WINDOW atom up without creating it, so on a
// fresh X server with no window manager its window would list no close
// protocol at all; --prepare creates the atom so the window registers for it.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: xclose <window id>\n");
        return 2;
    }
    if (std::string(argv[1]) == "--prepare")
    {
        Display* display = XOpenDisplay(nullptr);
        if (!display)
        {
            std::fprintf(stderr, "xclose: cannot open display\n");
            return 1;
        }
        XInternAtom(display, "WM_DELETE_WINDOW", False);
        XSync(display, False);
        XCloseDisplay(display);
        return 0;
    }
    char* end = nullptr;
    const Window window = std::strtoul(argv[1], &end, 0);
    if (!end || *end != '\0' || window == 0)
    {
        std::fprintf(stderr, "xclose: not a window id: %s\n", argv[1]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display)
    {
        std::fprintf(stderr, "xclose: cannot open display\n");
        return 1;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", True);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
    return sent ? 0 : 1;
}
