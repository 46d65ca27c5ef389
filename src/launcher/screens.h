// Screens and popups. Each draws into the full-window "launcher" window and
// applies its input in the same call.
#pragma once

#include "launcher/launcher_state.h"

#include <SDL3/SDL.h>

#include <string>

void ScreenMain_Draw(LauncherState& state);
// Stores the launcher's options; when that fails, the main screen says
// "Settings cannot be saved: <reason>" from then on. False on failure.
bool Launcher_SaveOptions(LauncherState& state);
// Deletes the game's save files; a file that cannot go is named on the main
// screen's settings line with the reason.
void Launcher_ResetSaveFiles(LauncherState& state);
void ScreenSetup_Draw(LauncherState& state);

// Common modal popup frame: centred, recorded for the window hit test, closed
// by Escape or its Close button.
bool Popup_Begin(const char* title, bool closeOnEscape);
void Popup_Label(const char* text, float x);
void Popup_End(bool closeEnabled);

void PopupInstall_Open();
void PopupVideo_Open();
void PopupCredits_Open();
void PopupAdvanced_Open();
void PopupInstall_Draw(LauncherState& state);
void PopupVideo_Draw(LauncherState& state);
void PopupCredits_Draw();
void PopupAdvanced_Draw(LauncherState& state);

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

// The highlight for keyboard and controller. A screen marks its default
// control (Play, Next, Finish, Cancel while a job runs) by calling
// Launcher_DefaultControl right after it; a disabled one is passed over.
void Launcher_DefaultControl();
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

// Shared widgets.
std::string Launcher_FitLeft(const char* text, float widthLimit);
void Launcher_Warning(const char* text);

// Native dialogs; the answer arrives later as a path-picked event.
void Launcher_PickFolder(LauncherState& state);
void Launcher_PickDiscImage(LauncherState& state);
void Launcher_PickOutputDir(LauncherState& state);
void Launcher_PickExportFolder(LauncherState& state);
void Launcher_PickExportIso(LauncherState& state);
void Launcher_PickExportOutput(LauncherState& state);
void SDLCALL Launcher_OnPathPicked(void* userdata, const char* const* filelist, int filter);
