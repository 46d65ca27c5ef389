// Widgets the screens and popups share, and the native dialogs they open.
#pragma once

#include "launcher/launcher_state.h"

#include <SDL3/SDL.h>

#include <string>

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
