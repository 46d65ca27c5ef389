// What the screens and popups share with the window around them: the banner,
// the popup frame and the rectangle it records for the window's hit test,
// the keyboard and controller navigation state of the frame, and the event
// that brings a native dialog's answer. The frame keeps them up to date.
#pragma once

#include "launcher/launcher_state.h"

#include <SDL3/SDL.h>

// The banner across the top of the window; returns its height in layout
// units.
float Launcher_DrawBanner(LauncherState& state);
float Launcher_BannerHeight(float width);
// Where the open popup lies (layout units): the window's hit test leaves it
// alone, the rest of the banner drags the window.
void Launcher_SetPopupRect(float x, float y, float w, float h);
SDL_HitTestResult SDLCALL Launcher_HitTest(SDL_Window* window, const SDL_Point* point, void* data);
// Each frame, once it has begun: no popup recorded yet.
void Launcher_ClearPopupRect();
// Once a frame is shown: the hit test goes by the popup it recorded.
void Launcher_ShowPopupRect();

// Common modal popup frame: centred, recorded for the window hit test, closed
// by Escape or its Close button.
bool Popup_Begin(const char* title, bool closeOnEscape);
void Popup_Label(const char* text, float x);
void Popup_End(bool closeEnabled);

// Each frame, before its keys are handled (Escape both hides the cursor
// and asks for "back" in the same frame): notes what the three below tell.
void Launcher_NoteNavigation();
// "Back" from the keyboard or a controller: Escape or the east face button,
// pressed in this frame.
bool Launcher_BackPressed();
// Whether Escape or the east button, pressed in this frame, went to closing
// a list or ending a text edit; then it asks for nothing more.
bool Launcher_BackTakenInside();
// Whether the user has moved by keyboard or controller to a control other
// than the screen's default; Enter and Escape then act on the controls, not
// the screen.
bool Launcher_NavigatingControls();

// Registers the path-picked event type (once).
Uint32 Launcher_PathPickedEvent();

// Stores the launcher's options; when that fails, the main screen says
// "Settings cannot be saved: <reason>" from then on. False on failure.
bool Launcher_SaveOptions(LauncherState& state);
// Deletes the game's save files; a file that cannot go is named on the main
// screen's settings line with the reason.
void Launcher_ResetSaveFiles(LauncherState& state);
