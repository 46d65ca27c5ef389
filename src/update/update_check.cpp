/*
 * Runs one release check on a background SDL thread and reports a newer release as an SDL event.
 * UpdateCheck_Start validates its inputs and the settings from UpdateCheck_Configure, then hands
 * the thread a heap copy of all of them. The thread fetches and evaluates the answer. If the
 * release is newer, it pushes an event of the caller's type whose data1 is an UpdateInfo that the
 * receiver releases with UpdateCheck_Free. UpdateCheck_Stop and the thread coordinate only through
 * three atomic flags.
 */
#include "update/update_check.h"

#include "update/update_query.h"

#include <SDL3/SDL_atomic.h>
#include <SDL3/SDL_events.h>
#include <SDL3/SDL_log.h>
#include <SDL3/SDL_stdinc.h>
#include <SDL3/SDL_thread.h>
#include <SDL3/SDL_timer.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// Handed to the thread, which owns and frees it. The settings are copied so
// that the thread shares nothing with the main thread but the flags below.
struct UpdateRequest
{
    // 128 bytes hold any name UpdateCheck_ValidRepository accepts (up to 127 bytes), so the copy
    // in Start is never cut.
    char repository[128];
    int32_t major;
    int32_t minor;
    int32_t patch;
    uint32_t eventType;
    UpdateSettings settings;
};

// Set and cleared only by Start and Stop; the check thread never reads it.
static SDL_Thread* s_thread;
// Read by the thread only after the fetch returns, so a stop cannot interrupt a request in
// progress; it only suppresses the log lines and the event.
static SDL_AtomicInt s_stopping;
// Tells Stop whether the thread has finished, so that it can choose between joining and detaching.
static SDL_AtomicInt s_done;
// Threads not yet finished, including one detached by UpdateCheck_Stop. A new
// check is refused until then: that thread would otherwise read the new check's cleared
// s_stopping and announce its answer after all.
static SDL_AtomicInt s_live;

static UpdateSettings& currentSettings()
{
    static UpdateSettings s_settings = UpdateCheck_DefaultSettings();
    return s_settings;
}

bool UpdateCheck_Configure(const UpdateSettings& settings)
{
    // On a failed check the previous settings stay in force.
    UpdateSettings copy = updateNormalized(settings);
    if (!updateValidSettings(copy)) return false;
    currentSettings() = copy;
    return true;
}

static int SDLCALL CheckThread(void* data)
{
    UpdateRequest* request = static_cast<UpdateRequest*>(data);
    size_t size = 0;
    char* body = updateFetchLatest(request->repository, request->settings, &size, nullptr, 0);
    if (SDL_GetAtomicInt(&s_stopping) == 0)
    {
        const UpdateVersion running{request->major, request->minor, request->patch};
        UpdateInfo found;
        const UpdateAnswer answer =
            body == nullptr ? UpdateAnswer::NoAnswer
                            : updateEvaluate(body, size, request->repository,
                                             request->settings.webOrigin.c_str(), running, &found);
        if (answer == UpdateAnswer::NoAnswer)
            SDL_Log("TansyLauncher: update check: no answer");
        else
            SDL_Log("TansyLauncher: update check: the latest release is %s%s", found.tag,
                    answer == UpdateAnswer::Newer ? ", newer" : "");
        if (answer == UpdateAnswer::Newer)
        {
            // The event outlives this thread, so the info is copied to the heap. SDL_calloc pairs
            // with the SDL_free in UpdateCheck_Free.
            UpdateInfo* info = static_cast<UpdateInfo*>(SDL_calloc(1, sizeof(UpdateInfo)));
            if (info != nullptr)
            {
                memcpy(info, &found, sizeof(found));
                SDL_Event event;
                SDL_zero(event);
                event.type = request->eventType;
                event.user.data1 = info;
                // Once pushed, the receiver owns the info; if the push fails, nobody else holds
                // it, so it is freed here.
                if (!SDL_PushEvent(&event)) SDL_free(info);
            }
        }
    }
    free(body);
    delete request;
    // s_done is set before s_live drops, so a Stop that sees s_done joins a thread that has
    // nothing left to touch but s_live.
    SDL_SetAtomicInt(&s_done, 1);
    SDL_AddAtomicInt(&s_live, -1);
    return 0;
}

bool UpdateCheck_Start(const char* repository, const char* version, uint32_t eventType)
{
    // s_thread refuses a second check while one is owned, and s_live refuses one while a detached
    // thread is still running.
    if (repository == nullptr || *repository == '\0' || s_thread != nullptr) return false;
    if (SDL_GetAtomicInt(&s_live) != 0) return false;
    if (!UpdateCheck_ValidRepository(repository)) return false;
    UpdateVersion running;
    if (!UpdateCheck_ParseVersion(version, &running)) return false;
    // The build settings are checked here too: they never reach the thread
    // unless they are secure origins.
    const UpdateSettings& settings = currentSettings();
    if (!updateValidSettings(settings)) return false;

    UpdateRequest* request = new (std::nothrow) UpdateRequest{};
    if (request == nullptr) return false;
    SDL_strlcpy(request->repository, repository, sizeof(request->repository));
    request->major = running.major;
    request->minor = running.minor;
    request->patch = running.patch;
    request->eventType = eventType;
    request->settings = settings;

    // The flags are reset before the thread exists. Setting s_live first means the thread's
    // decrement can never come before it.
    SDL_SetAtomicInt(&s_stopping, 0);
    SDL_SetAtomicInt(&s_done, 0);
    SDL_SetAtomicInt(&s_live, 1);
    s_thread = SDL_CreateThread(CheckThread, "update check", request);
    if (s_thread == nullptr)
    {
        // The thread never ran, so its count and its request are undone here.
        SDL_SetAtomicInt(&s_live, 0);
        delete request;
        return false;
    }
    return true;
}

void UpdateCheck_Stop()
{
    if (s_thread == nullptr) return;
    SDL_SetAtomicInt(&s_stopping, 1);
    // Waits at most about half a second (50 steps of 10 ms) before giving up on the thread.
    for (int i = 0; i < 50 && SDL_GetAtomicInt(&s_done) == 0; ++i) SDL_Delay(10);
    if (SDL_GetAtomicInt(&s_done) == 1)
        SDL_WaitThread(s_thread, nullptr);
    else
        SDL_DetachThread(s_thread);
    s_thread = nullptr;
}

void UpdateCheck_Free(UpdateInfo* info)
{
    SDL_free(info);
}

bool UpdateCheck_Running()
{
    // Also true while a thread detached by UpdateCheck_Stop is still finishing.
    return SDL_GetAtomicInt(&s_live) != 0;
}
