// Ctrl-C, a logout (SIGTERM) and a closed terminal (SIGHUP) while a command
// holds a copy it must not leave behind: the disc image it took out of an
// archive into $TMPDIR, or a language pack half written.
#include "commands.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace
{
const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t s_signal = 0;
void (*volatile s_cancel)() = nullptr;
// The files of the folder and then the folder: made while the handler does
// not look at them, and never freed, as a signal may come while the process
// exits.
std::vector<std::string>* s_removals = nullptr;
std::atomic<bool> s_removeArmed{false};

static_assert(std::atomic<bool>::is_always_lock_free, "the handler reads whether it removes");

extern "C" void onStopSignal(int signal)
{
    s_signal = signal;
    if (s_removeArmed.load())
    {
        // Nothing would stop what reads the copy: it goes now, with the
        // calls a handler may make, and the process with it.
        for (const std::string& path : *s_removals)
            if (::unlink(path.c_str()) != 0) ::rmdir(path.c_str());
        _exit(128 + signal);
    }
    if (s_cancel) s_cancel();
}
} // namespace

void Cli_CatchStopSignals(void (*cancel)())
{
    s_cancel = cancel;
    // A signal the command was started ignoring stays ignored: under
    // `nohup` a closed terminal ends nothing.
    // Asked before the handler is set, so that no such signal comes in
    // between and is taken.
    for (int signal : kStopSignals)
    {
        struct sigaction now = {};
        if (sigaction(signal, nullptr, &now) == 0 && now.sa_handler != SIG_IGN)
            std::signal(signal, onStopSignal);
    }
}

int Cli_StopSignal()
{
    return s_signal;
}

void Cli_RemoveOnStop(const std::filesystem::path* folder)
{
    s_removeArmed.store(false);
    if (!folder) return;
    if (!s_removals) s_removals = new std::vector<std::string>();
    s_removals->clear();
    std::error_code ec;
    for (std::filesystem::directory_iterator it(*folder, ec), end; !ec && it != end; it.increment(ec))
        s_removals->push_back(it->path().string());
    s_removals->push_back(folder->string());
    s_removeArmed.store(true);
}
