// The highlight for keyboard and controller: one enabled control of the place
// that takes input is highlighted after every frame.
#pragma once

// A screen marks its default control (Play, Next, Finish, Cancel while a job
// runs) by calling Launcher_DefaultControl right after it; a disabled one is
// passed over.
void Launcher_DefaultControl();
// Called in the frame a default control first shows in a place already
// open (a list that came a moment after its popup): the highlight moves to
// it from wherever it was put meanwhile, as when the place opened.
void Launcher_MoveToDefaultControl();
// Whether the highlight is on a default control (of the last frame).
bool Launcher_OnDefaultControl();
// A new user-interface context starts with nothing noted.
void Launcher_ResetHighlight();
// Each frame, after the new frame has begun: notes whether the mouse or the
// keys were used last.
void Launcher_NoteInput();
// Each frame, after the screens: moves the highlight where it belongs.
void Launcher_KeepOneHighlighted();
// The window that takes keyboard and controller input now: the top-most
// modal popup, else the launcher window; null while a list is open.
struct ImGuiWindow* Launcher_InputWindow();
// The enabled control of that window that is highlighted, or null.
const struct LauncherNavItem* Launcher_HighlightedControl();
