// However the launcher is ended from outside while it works, the work is
// stopped the way Quit stops it: a running installation is cancelled (its
// temporary files removed, the complete files kept) and the workers joined
// before the process goes.
//
// - SIGINT, SIGTERM and SIGHUP (a terminal's Ctrl-C, a logout, a closed
//   terminal) ask the window to close, as the desktop's close button does.
// - The display connection lost ends the process from inside Xlib (exit),
//   and a joinable worker at exit would abort it: an exit handler cancels
//   and joins the workers first.
#pragma once

// From the start of the frame loop to its end.
void SessionEnd_Watch();
void SessionEnd_Unwatch();
