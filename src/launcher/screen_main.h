// The main screen: the settings popups, Play and Quit. It draws into the
// full-window "launcher" window and applies its input in the same call.
#pragma once

#include "launcher/launcher_state.h"

void ScreenMain_Draw(LauncherState& state);
