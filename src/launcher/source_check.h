// What kind of game source the user chose and whether it can be used.
#pragma once

#include "launcher/launcher_state.h"

#include <atomic>
#include <string>
#include <vector>

bool Launcher_CheckSource(GameSourceKind kind, const char* path);
// The same, with why a disc image was refused when the image itself says more
// than the kind's own line (a CHD that needs its parent, a CloneCD or Alcohol
// set whose image file is missing), in the player's language; cleared
// otherwise.
bool Launcher_CheckSource(GameSourceKind kind, const char* path, std::string& problem);
// An archive (.zip, .7z) as the source, from its directory alone: whether
// its one disc image, or `wanted` (an entry path) among several, can be
// installed as far as the listing tells. `images` gets every image's entry
// path when it holds several, for the player to choose from; `problem` the
// archive's own refusal in the player's language, or, while none of several
// is chosen, Launcher_PickArchiveImage() (English, shown through _()).
bool Launcher_CheckArchive(const char* path, const std::string& wanted, std::vector<std::string>& images,
                           std::string& problem, const std::atomic<bool>* cancel = nullptr);
const char* Launcher_PickArchiveImage();
// Launcher_CheckArchive on a thread of its own: reading the CUE sheet a solid
// 7z holds after its image means unpacking the image first. One runs at a
// time: starting one stops the one running; Launcher_StopArchiveCheck stops
// it and waits for its thread (when the source changes, and at exit).
struct ArchiveCheck
{
    std::string path, wanted;
    bool ok = false;
    std::vector<std::string> images;
    std::string problem;
};
void Launcher_StartArchiveCheck(const std::string& path, const std::string& wanted);
// The check started last, once it has ended; true once for each.
bool Launcher_TakeArchiveCheck(ArchiveCheck& result);
bool Launcher_ArchiveCheckRunning();
void Launcher_StopArchiveCheck();
// What the source line says while an archive is being checked (English,
// shown through _()).
const char* Launcher_ReadingArchive();
// Whether `dir` can be the game's folder: it has a levels folder and is not
// the PlayStation release's folder (its XA audio cannot be played from a
// folder; an installed game never holds XA files).
bool Launcher_HasGameData(const char* dir);
// Why `dir` cannot be the game's folder, in English (shown through _()), or
// null when it can.
const char* Launcher_GameFolderProblem(const char* dir);
// The line that refuses the PlayStation release's folder, in English (shown
// through _()): kPsxFolderRefusal, which the catalogues carry.
const char* Launcher_PsxFolderRefusal();
// Whether the drive at `device` holds a disc that can be read now. When the
// system will not open the drive, `problem` gets its reason ("Cannot open
// /dev/sr0: Permission denied"); otherwise it is cleared.
bool Launcher_CheckDrive(const char* device, std::string& problem);
std::string Launcher_DefaultGameDir();
// The default game folder for a given executable folder (SDL's base path).
std::string Launcher_DefaultGameDirFor(const char* basePath);
// Kind of a disc image chosen in the file dialog: by its extension (a set's
// descriptor and its image file are of the set's kind, a .zip or .7z is an
// archive).
GameSourceKind Launcher_DiscImageKind(const char* path);
const char* Launcher_SourceKindName(GameSourceKind kind);
const char* Launcher_SourceProblem(GameSourceKind kind);
