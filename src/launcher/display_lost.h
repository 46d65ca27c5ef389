// The display connection lost (the X server gone: a logout, a server that
// crashed or was stopped) is learnt inside whichever X call comes next, on
// whichever thread makes it. Xlib's own handler then calls exit(), which runs
// the exit handlers and every static and library destructor while that call
// is half done and the other threads still run. And SDL makes X calls on two
// connections: the frame loop's, and its own second one, on which any thread
// that posts an event (the signal watcher, for a logout's SIGTERM) wakes the
// loop while it sleeps. Both fail together, and two threads running exit()
// at once take the process down with a segmentation fault or an abort.
//
// So the first thread to learn of it takes the work back as Quit does (the
// install cancelled, its temporary files removed, the workers joined), ends
// the native dialogs' helpers and ends the process without running any
// destructor; any other thread that learns of it waits for that. The exit
// status stays 1, as with Xlib's own handler.
#pragma once

// Once SDL has opened the display; nothing where Xlib is not loaded (another
// video driver, another system).
void DisplayLost_Watch();
