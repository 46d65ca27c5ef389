// Widgets the screens and popups share, and the native dialogs they open.
#pragma once

#include "launcher/launcher_state.h"

#include <SDL3/SDL.h>

#include <string>

std::string Launcher_FitLeft(const char* text, float widthLimit);
void Launcher_Warning(const char* text);

// Native dialogs; the answer arrives later through Launcher_OnPathPicked,
// kept until the frame loop takes it (dialog_end.h), with a code that tells
// the dialog (0 to 5, as below).
void Launcher_PickFolder(LauncherState& state);
void Launcher_PickDiscImage(LauncherState& state);
void Launcher_PickOutputDir(LauncherState& state);
void Launcher_PickExportFolder(LauncherState& state);
void Launcher_PickExportIso(LauncherState& state);
void Launcher_PickExportOutput(LauncherState& state);
// The filter a file dialog (code 1 or 4) offers, in the player's language;
// null for the others.
const SDL_DialogFileFilter* Launcher_FileFilter(int code);
// The code of a drive chosen from the list of drives, which answers the same
// way.
constexpr int kDriveChosen = 6;
// The code of a disc image chosen among an archive's several; its answer is
// the image's entry path in the archive.
constexpr int kArchiveImageChosen = 7;
// The dialogs' callback, from any thread. A choice made in the window itself
// passes its bare code as `userdata`.
void SDLCALL Launcher_OnPathPicked(void* userdata, const char* const* filelist, int filter);
