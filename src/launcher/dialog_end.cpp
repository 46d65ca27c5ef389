#include "launcher/dialog_end.h"

#include <chrono>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#ifdef __linux__
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace
{
struct Posted
{
    unsigned serial;
    int code;
    std::string path;
};

// Shared with the threads that answer.
struct Mailbox
{
    std::mutex lock;
    std::deque<Posted> answers;
    std::vector<unsigned> awaited; // the native dialogs that have not answered
    bool ending = false;
};

// Never freed: a dialog's thread may still answer while the process exits.
Mailbox& mailbox()
{
    static Mailbox* s_box = new Mailbox;
    return *s_box;
}

// The dialog open now; only the frame loop reads and writes it.
struct OpenDialog
{
    bool active = false;
    unsigned serial = 0;
    Uint64 since = 0, nextLook = 0, goneSince = 0;
    bool helperSeen = false;
};
OpenDialog s_open;
unsigned s_lastSerial = 0;
Uint64 s_graceNs = kDialogGraceNs;
Uint64 s_timeoutNs = kDialogTimeoutNs;

// The serial rides in the callback's pointer beside the dialog's code.
constexpr unsigned kSerialMax = 0x7fffff;
// Looking for the helper reads a few files of /proc: a few times a second.
constexpr Uint64 kLookEveryNs = SDL_NS_PER_SECOND / 4;

#ifdef __linux__

using Clock = std::chrono::steady_clock;

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const Clock::time_point deadline = Clock::now() + limit;
    while (!done())
    {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

struct Helper
{
    pid_t pid;
    bool ended; // a zombie, not collected yet
};

// The processes the launcher started: each thread lists the ones it started
// (SDL starts a dialog's helper on a thread of that dialog's). A kernel that
// keeps no such lists leaves every process to be looked at.
std::vector<pid_t> childCandidates()
{
    std::vector<pid_t> pids;
    bool listed = false;
    if (DIR* tasks = opendir("/proc/self/task"))
    {
        while (dirent* task = readdir(tasks))
        {
            if (task->d_name[0] == '.') continue;
            char path[300];
            snprintf(path, sizeof path, "/proc/self/task/%s/children", task->d_name);
            FILE* file = fopen(path, "re");
            if (!file) continue;
            listed = true;
            int pid = 0;
            while (fscanf(file, "%d", &pid) == 1) pids.push_back(pid);
            fclose(file);
        }
        closedir(tasks);
    }
    if (listed) return pids;
    if (DIR* all = opendir("/proc"))
    {
        while (dirent* entry = readdir(all))
            if (const int pid = atoi(entry->d_name); pid > 0) pids.push_back(pid);
        closedir(all);
    }
    return pids;
}

// The launcher's children still in its own process group and session: the
// helpers that show its native dialogs. The game is started in a session of
// its own and is never one of them.
std::vector<Helper> dialogHelpers()
{
    std::vector<Helper> helpers;
    const pid_t self = getpid(), group = getpgrp(), session = getsid(0);
    for (const pid_t pid : childCandidates())
    {
        char path[64];
        snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
        FILE* file = fopen(path, "re");
        if (!file) continue;
        char line[1024];
        const bool read = fgets(line, sizeof line, file) != nullptr;
        fclose(file);
        // The name in parentheses may hold anything, parentheses too; the
        // fields follow the last one.
        const char* name = read ? strrchr(line, ')') : nullptr;
        char state = 0;
        int parent = 0, itsGroup = 0, itsSession = 0;
        if (!name || sscanf(name + 1, " %c %d %d %d", &state, &parent, &itsGroup, &itsSession) != 4) continue;
        if (parent == self && itsGroup == group && itsSession == session)
            helpers.push_back({pid, state == 'Z' || state == 'X'});
    }
    return helpers;
}

bool helperRunning()
{
    for (const Helper& helper : dialogHelpers())
        if (!helper.ended) return true;
    return false;
}

bool anyRunning(const std::vector<pid_t>& pids)
{
    for (const Helper& helper : dialogHelpers())
        for (const pid_t pid : pids)
            if (helper.pid == pid && !helper.ended) return true;
    return false;
}

#else

bool helperRunning()
{
    return false;
}

#endif

void atExit()
{
    DialogEnd_Shutdown();
}
} // namespace

unsigned DialogEnd_Opened(bool native)
{
    s_lastSerial = s_lastSerial % kSerialMax + 1;
    const Uint64 now = SDL_GetTicksNS();
    s_open = OpenDialog{true, s_lastSerial, now, now, 0, false};
    if (native)
    {
        // Xlib ends the process from inside when the display goes: the
        // helpers are ended then too.
        static const bool s_atExit = std::atexit(atExit) == 0;
        (void)s_atExit;
        Mailbox& box = mailbox();
        std::lock_guard<std::mutex> hold(box.lock);
        box.awaited.push_back(s_lastSerial);
    }
    return s_lastSerial;
}

bool DialogEnd_Post(unsigned serial, int code, const char* path)
{
    Mailbox& box = mailbox();
    std::lock_guard<std::mutex> hold(box.lock);
    if (serial) std::erase(box.awaited, serial);
    if (box.ending) return false;
    // SDL calls from C: nothing may be thrown back into it.
    try
    {
        box.answers.push_back({serial, code, path ? path : ""});
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    return true;
}

bool DialogEnd_Take(DialogAnswer& answer)
{
    Posted posted;
    {
        Mailbox& box = mailbox();
        std::lock_guard<std::mutex> hold(box.lock);
        if (box.answers.empty()) return false;
        posted = std::move(box.answers.front());
        box.answers.pop_front();
    }
    answer.code = posted.code;
    answer.path = std::move(posted.path);
    answer.closesDialog = posted.serial == 0 || (s_open.active && posted.serial == s_open.serial);
    if (answer.closesDialog) s_open.active = false;
    return true;
}

bool DialogEnd_GivenUp()
{
    if (!s_open.active) return false;
    const Uint64 now = SDL_GetTicksNS();
    if (now >= s_open.nextLook)
    {
        s_open.nextLook = now + SDL_min(kLookEveryNs, s_graceNs / 4);
        // A helper never seen (a portal answers over D-Bus, with none of
        // ours) leaves only the long wait.
        if (helperRunning())
            s_open.helperSeen = true, s_open.goneSince = 0;
        else if (s_open.helperSeen && !s_open.goneSince)
            s_open.goneSince = now;
    }
    const bool gone = s_open.goneSince && now - s_open.goneSince >= s_graceNs;
    if (!gone && now - s_open.since < s_timeoutNs) return false;
    SDL_Log("TansyLauncher: file dialog: %s; taken as cancelled",
            gone ? "its helper ended without an answer" : "no answer for too long");
    s_open.active = false;
    return true;
}

void DialogEnd_Shutdown()
{
    Mailbox& box = mailbox();
    bool awaited = false;
    {
        std::lock_guard<std::mutex> hold(box.lock);
        if (box.ending) return;
        box.ending = true;
        awaited = !box.awaited.empty();
    }
#ifdef __linux__
    if (!awaited) return;
    auto answered = [&box]
    {
        std::lock_guard<std::mutex> hold(box.lock);
        return box.awaited.empty();
    };
    std::vector<pid_t> signalled;
    for (const Helper& helper : dialogHelpers())
        if (!helper.ended && kill(helper.pid, SIGTERM) == 0) signalled.push_back(helper.pid);
    // SDL starts the helpers on threads that block the session's signals,
    // and the helpers keep them blocked: SIGTERM may not end them.
    if (!waitFor([&] { return !anyRunning(signalled); }, std::chrono::milliseconds(250)))
    {
        for (const Helper& helper : dialogHelpers())
            for (const pid_t pid : signalled)
                if (helper.pid == pid && !helper.ended) kill(pid, SIGKILL);
        waitFor([&] { return !anyRunning(signalled); }, std::chrono::milliseconds(250));
    }
    // SDL collects each helper and answers on the dialog's thread; waited
    // for, so that no answer runs into SDL_Quit.
    waitFor(answered, std::chrono::seconds(1));
    for (const pid_t pid : signalled) waitpid(pid, nullptr, WNOHANG);
#else
    // Elsewhere the dialogs belong to the system, which closes them with
    // the window.
    (void)awaited;
#endif
}

void DialogEnd_SetLimits(Uint64 graceNs, Uint64 timeoutNs)
{
    s_graceNs = graceNs;
    s_timeoutNs = timeoutNs;
}
