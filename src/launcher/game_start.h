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

// The program the system needs to run `exe`: the interpreter named on its
// "#!" line or an ELF program's loader; empty when there is none.
std::string GameStart_Interpreter(const std::string& exe);

// Notes which signals the launcher was started ignoring (done once before
// main; again by a test that changes them). The game is started with every
// other signal at its default action.
void GameStart_NoteInheritedSignals();
bool GameStart_InheritedIgnored(int signal);
