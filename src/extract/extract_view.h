// The launcher's side of an installation: starts the job for the chosen
// source and install folder, and draws its progress or result every frame.
#pragma once

#include "launcher/launcher_state.h"

void Extract_Start(LauncherState& state);
// Progress, Cancel, or the result; on success stores the installed folder as
// the game folder and saves the options.
void Extract_Draw(LauncherState& state);
bool Extract_Running();
bool Extract_StartedFor(const std::string& path);
// Files written by the last finished installation (0 when none finished).
int Extract_FilesWritten();
// Cancels a running installation and waits for it (launcher shutdown).
void Extract_Shutdown();
