#include "launcher/display_lost.h"

#include "launcher/dialog_end.h"
#include "launcher/session_end.h"

#include <SDL3/SDL.h>

#ifndef _WIN32

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>

namespace
{
// Xlib's handler, without Xlib's headers: the launcher reaches Xlib only
// through SDL, which loads it when its X11 driver starts.
struct XlibDisplay;
using IOErrorHandler = int (*)(XlibDisplay*);
using SetIOErrorHandler = IOErrorHandler (*)(IOErrorHandler);

std::atomic<bool> s_ending{false};

// Must not return: Xlib would call exit() after it.
int onDisplayLost(XlibDisplay*)
{
    if (s_ending.exchange(true))
    {
        // Another thread ends the process; this one holds nothing it needs.
        for (;;) pause();
    }
    SDL_Log("TansyLauncher: the display connection was lost: ending");
    SessionEnd_StopWorkers();
    DialogEnd_Shutdown();
    _exit(1);
}
} // namespace

void DisplayLost_Watch()
{
    // Only a library already loaded: the handle is kept, so that the
    // handler stays set in it for the rest of the process.
    void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!xlib) return;
    if (auto set = reinterpret_cast<SetIOErrorHandler>(dlsym(xlib, "XSetIOErrorHandler"))) set(onDisplayLost);
}

#else

void DisplayLost_Watch() {}

#endif
