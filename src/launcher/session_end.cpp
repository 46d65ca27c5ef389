#include "launcher/session_end.h"

#include "extract/extract_job.h"
#include "launcher/dialog_end.h"
#include "launcher/drive_watch.h"
#include "launcher/popup_langexport.h"
#include "launcher/source_check.h"

#include <SDL3/SDL.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#ifndef _WIN32
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#endif

void SessionEnd_StopWorkers()
{
    Extract_Shutdown();
    PopupLangExport_Shutdown();
    Launcher_StopArchiveCheck();
    DriveWatch_Shutdown();
}

static void stopWorkersAtExit()
{
    static bool s_registered = false;
    if (!s_registered) s_registered = std::atexit(SessionEnd_StopWorkers) == 0;
}

#ifndef _WIN32

static const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
static struct sigaction s_previous[3];
static bool s_caught[3];
// The handler may only write; a thread of its own turns the byte into the
// window's quit event. A 0 byte ends that thread.
static int s_pipe[2] = {-1, -1};
static SDL_Thread* s_watcher = nullptr;
static std::atomic<int> s_signalsSeen{0};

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

// A second signal while the first is still being honoured (a long
// export's take-back, a slow drive) ends the process as soon as no
// worker is left with temporary files, without waiting for the rest.
static void endNow(int signal)
{
    SDL_Log("TansyLauncher: signal %d again: ending once the work is taken back", signal);
    Extract_Cancel();
    PopupLangExport_Cancel();
    while (Extract_Running() || PopupLangExport_Busy()) SDL_Delay(10);
    DialogEnd_Shutdown();
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    _exit(128 + signal);
}

static int SDLCALL watchSignals(void*)
{
    char byte = 0;
    while (read(s_pipe[0], &byte, 1) == 1 && byte != 0)
    {
        if (s_signalsSeen.fetch_add(1) > 0) endNow((int)byte);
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
    stopWorkersAtExit();
    if (s_watcher || pipe2(s_pipe, O_CLOEXEC) != 0) return;
    fcntl(s_pipe[1], F_SETFL, O_NONBLOCK);
    s_signalsSeen.store(0);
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
    // A signal the launcher was started ignoring stays ignored: under
    // `nohup` a closed terminal must not end an install.
    for (int i = 0; i < 3; ++i)
    {
        s_caught[i] = false;
        if (sigaction(kSignals[i], nullptr, &s_previous[i]) != 0 || s_previous[i].sa_handler == SIG_IGN)
            continue;
        s_caught[i] = sigaction(kSignals[i], &action, nullptr) == 0;
    }
}

void SessionEnd_Unwatch()
{
    if (!s_watcher) return;
    for (int i = 0; i < 3; ++i)
        if (s_caught[i]) sigaction(kSignals[i], &s_previous[i], nullptr);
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
    stopWorkersAtExit();
}

void SessionEnd_Unwatch() {}

#endif
