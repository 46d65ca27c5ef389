// However the launcher is ended from outside while it works, the work is
// stopped the way Quit stops it: a running installation is cancelled (its
// temporary files removed, the complete files kept) and the workers joined
// before the process goes.
//
// - SIGINT, SIGTERM and SIGHUP (a terminal's Ctrl-C, a logout, a closed
//   terminal) ask the window to close, as the desktop's close button does.
// - A signal the launcher was started ignoring (`nohup`) stays ignored.
// - A second signal while the first is honoured ends the process as soon as
//   no worker holds temporary files any more.
// - The display connection lost stops the workers and ends the process at
//   once (display_lost.h). Any other exit() while a worker runs (a joinable
//   worker at exit would abort it) goes through an exit handler that cancels
//   and joins the workers first.
#pragma once

// From the start of the frame loop to its end. The exit handler that stops
// the workers runs after the destructors of every static built later (the
// C++ runtime's order), so nothing a worker may still read at exit may have
// a destructor: such tables are built once and never freed.
void SessionEnd_Watch();
void SessionEnd_Unwatch();

// Cancels the install and the export and waits for their workers (the
// temporary files removed), then stops the drive watch. On the frame loop's
// thread, or on the one thread that ends the process.
void SessionEnd_StopWorkers();
