// The setup wizard shown until the game's files are ready. It draws into the
// full-window "launcher" window and applies its input in the same call.
#pragma once

#include "launcher/launcher_state.h"

void ScreenSetup_Draw(LauncherState& state);
