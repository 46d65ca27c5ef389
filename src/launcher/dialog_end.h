// How a native file dialog ends. Its answer comes on a thread of the
// dialog's own (or inside the call that opened it) and waits here until the
// frame loop takes it: the event sent with it only wakes the loop, so an
// answer outlives an event that could not be queued. A dialog that never
// answers does not hold the window for good: once the helper process that
// showed it is gone, or after a long wait, it counts as cancelled, and an
// answer that comes after all is taken as any other choice. When the
// launcher ends, the helpers still showing its dialogs end with it.
#pragma once

#include <SDL3/SDL.h>

#include <string>

struct DialogAnswer
{
    int code = 0;
    std::string path; // empty for a cancel
    // Whether it answers the dialog open now; not one given up on earlier.
    bool closesDialog = false;
};

// A dialog opens: the serial its answer carries (never 0). A native one is
// shown by a helper of the desktop; the launcher waits a moment at its end
// for the answers of those, so that none comes once SDL has gone.
unsigned DialogEnd_Opened(bool native);
// From any thread: a dialog's answer (path empty or null for a cancel).
// Serial 0 answers whichever dialog is open (a choice made in the window
// itself). False once the launcher is ending: the answer is dropped.
bool DialogEnd_Post(unsigned serial, int code, const char* path);
// The frame loop: the oldest answer not yet taken.
bool DialogEnd_Take(DialogAnswer& answer);
// The frame loop, while a dialog is open: true (once) when the dialog is
// to count as cancelled, its helper gone or the wait too long.
bool DialogEnd_GivenUp();
// At the launcher's end, before SDL_Quit (and again at exit, for an end that
// does not come back through the frame loop): ends the helper processes of
// the dialogs still open, and drops every answer from then on.
void DialogEnd_Shutdown();

// How long an answer may take once the helper has gone (SDL reads what it
// wrote, then answers), and how long a dialog may stay open at all.
constexpr Uint64 kDialogGraceNs = 2 * SDL_NS_PER_SECOND;
constexpr Uint64 kDialogTimeoutNs = 30 * 60 * SDL_NS_PER_SECOND;
// For tests, which cannot wait that long.
void DialogEnd_SetLimits(Uint64 graceNs, Uint64 timeoutNs);
