// The main screen's settings popups. Each draws itself while open and applies
// its input in the same call.
#pragma once

#include "launcher/launcher_state.h"

void PopupInstall_Open();
void PopupVideo_Open();
void PopupCredits_Open();
void PopupAdvanced_Open();
void PopupInstall_Draw(LauncherState& state);
void PopupVideo_Draw(LauncherState& state);
void PopupCredits_Draw();
void PopupAdvanced_Draw(LauncherState& state);
