#pragma once

// A left click as the X server delivers it to a plug-in's embedded window, for
// the editor tests that run on a private X server.

#include <X11/Xlib.h>

#include <functional>

// Sends the press and the release at (x, y) of `target`, and lets the caller's
// event loop run (`pump`) after each.
inline void sendLeftClick (Display* display, Window target, int x, int y, const std::function<void()>& pump)
{
    for (const bool press : { true, false })
    {
        XEvent event {};
        event.xbutton.type = press ? ButtonPress : ButtonRelease;
        event.xbutton.display = display;
        event.xbutton.window = target;
        event.xbutton.root = DefaultRootWindow (display);
        event.xbutton.time = CurrentTime;
        event.xbutton.x = x;
        event.xbutton.y = y;
        event.xbutton.button = Button1;
        event.xbutton.state = press ? 0 : Button1Mask;
        event.xbutton.same_screen = True;
        XSendEvent (display, target, True, press ? ButtonPressMask : ButtonReleaseMask, &event);
        XSync (display, False);
        pump();
    }
}
