// The "Language Export" popup of the main screen and its worker thread.
#pragma once

#include "launcher/launcher_state.h"

// Opens the popup; the first time on the installed game's folder.
void PopupLangExport_Open(LauncherState& state);
// Draws the popup when open; collects a finished export every frame.
void PopupLangExport_Draw(LauncherState& state);
// Whether an export, or the take-out of the disc image in an archive it is
// to read, is running.
bool PopupLangExport_Busy();
// The line under the Export button ("" for none) and whether it is shown in
// the error colour.
const char* PopupLangExport_Message(bool* isError);
// Asks a running export to stop (it takes back its pack folder); any thread.
void PopupLangExport_Cancel();
// Cancels a running export and waits until it has ended (called at exit).
void PopupLangExport_Shutdown();
