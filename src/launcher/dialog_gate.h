// While a native file dialog is open the launcher keeps drawing but takes no
// press of a key, a mouse button or a controller button: the dialog is the
// player's business until it answers. Releases still pass, so that nothing
// stays held down in Dear ImGui's view. When the dialog has answered (a path
// or a cancel), the highlight goes back to the control that opened it.
#pragma once

#include <SDL3/SDL.h>
#include <imgui.h>

// Called by the control that opens a dialog, right after it was pressed:
// notes it as the place the highlight returns to.
void DialogGate_NoteOpener();
// At the start of each frame, with whether a dialog is open now.
void DialogGate_BeginFrame(bool dialogOpen);
bool DialogGate_DialogOpen();
// Whether this event must not reach the screens while a dialog is open.
bool DialogGate_Holds(const SDL_Event& event, bool dialogOpen);
// Drops the presses the platform backend queued from polled devices (the
// controllers) since `firstNewEvent`, while a dialog is open.
void DialogGate_DropPolledPresses(int firstNewEvent);
// Once, in the first frame after a dialog answered: the control that opened
// it, or 0.
ImGuiID DialogGate_TakeOpener();
