// Starting the game as a process of its own that outlives the launcher, and
// saying why it could not start in words a player can act on.
#pragma once

#include <string>

// Starts `exe` with `args` (args[0] is the program's name, null-terminated),
// in a session of its own; `saveDir`, when not empty, is passed as
// GZW_SAVE_DIR. False with the player's reason in `reason`.
bool GameStart_Spawn(const std::string& exe, const char* const* args, const std::string& saveDir,
                     std::string& reason);

// Why `exe` could not be started, from the system's error number: not there,
// not executable, or the system's own text for it.
std::string GameStart_Reason(const std::string& exe, int error);
