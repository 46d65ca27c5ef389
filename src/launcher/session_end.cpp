#include "launcher/session_end.h"

#include "extract/extract_job.h"
#include "launcher/drive_watch.h"
#include "launcher/popup_langexport.h"

#include <SDL3/SDL.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

static void stopWorkers()
{
    Extract_Shutdown();
    PopupLangExport_Shutdown();
    DriveWatch_Shutdown();
}

#ifndef _WIN32

static const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
static struct sigaction s_previous[3];
// The handler may only write; a thread of its own turns the byte into the
// window's quit event. A 0 byte ends that thread.
static int s_pipe[2] = {-1, -1};
static SDL_Thread* s_watcher = nullptr;

extern "C" void onSessionSignal(int signal)
{
    const int saved = errno;
    const char byte = (char)signal;
    if (write(s_pipe[1], &byte, 1) < 0)
    {
        // Full pipe: a quit is already on its way.
    }
    errno = saved;
}

static int SDLCALL watchSignals(void*)
{
    char byte = 0;
    while (read(s_pipe[0], &byte, 1) == 1 && byte != 0)
    {
        SDL_Log("TansyLauncher: signal %d: closing", (int)byte);
        SDL_Event event;
        SDL_zero(event);
        event.type = SDL_EVENT_QUIT;
        SDL_PushEvent(&event);
    }
    return 0;
}

void SessionEnd_Watch()
{
    static bool exitHandler = false;
    if (!exitHandler) exitHandler = std::atexit(stopWorkers) == 0;
    if (s_watcher || pipe(s_pipe) != 0) return;
    fcntl(s_pipe[0], F_SETFD, FD_CLOEXEC);
    fcntl(s_pipe[1], F_SETFD, FD_CLOEXEC);
    fcntl(s_pipe[1], F_SETFL, O_NONBLOCK);
    s_watcher = SDL_CreateThread(watchSignals, "signals", nullptr);
    if (!s_watcher)
    {
        SDL_Log("TansyLauncher: signals: %s", SDL_GetError());
        close(s_pipe[0]);
        close(s_pipe[1]);
        s_pipe[0] = s_pipe[1] = -1;
        return;
    }
    struct sigaction action = {};
    action.sa_handler = onSessionSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &action, &s_previous[i]);
}

void SessionEnd_Unwatch()
{
    if (!s_watcher) return;
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &s_previous[i], nullptr);
    const char stop = 0;
    while (write(s_pipe[1], &stop, 1) < 0 && errno == EAGAIN) SDL_Delay(1);
    SDL_WaitThread(s_watcher, nullptr);
    s_watcher = nullptr;
    close(s_pipe[0]);
    close(s_pipe[1]);
    s_pipe[0] = s_pipe[1] = -1;
}

#else

void SessionEnd_Watch()
{
    static bool exitHandler = false;
    if (!exitHandler) exitHandler = std::atexit(stopWorkers) == 0;
}

void SessionEnd_Unwatch() {}

#endif
