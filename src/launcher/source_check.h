// What kind of game source the user chose and whether it can be used.
#pragma once

#include "launcher/launcher_state.h"

#include <string>

bool Launcher_CheckSource(GameSourceKind kind, const char* path);
bool Launcher_HasGameData(const char* dir);
std::string Launcher_DefaultGameDir();
// The default game folder for a given executable folder (SDL's base path).
std::string Launcher_DefaultGameDirFor(const char* basePath);
// Kind of a disc image chosen in the file dialog: by its extension.
GameSourceKind Launcher_DiscImageKind(const char* path);
const char* Launcher_SourceKindName(GameSourceKind kind);
const char* Launcher_SourceProblem(GameSourceKind kind);
