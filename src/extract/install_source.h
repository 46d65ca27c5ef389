// What a path the player chose to install from is: a disc image, an optical
// drive (or the mount of one's disc), a folder with the PC release's files,
// or a folder of the PlayStation release's files, which cannot be installed
// from (a file system shows its XA audio without the sectors' subheaders).
#pragma once

#include <string>

enum class InstallSourceKind
{
    Missing,     // nothing there, or it cannot be looked at
    Image,       // a regular file: a disc image, as far as its name goes
    Archive,     // a .zip or .7z file, which may hold a disc image
    Drive,       // an optical drive's device
    DriveMount,  // a folder on the disc in an optical drive
    GameFolder,  // a folder with a levels folder, and no XA files
    PsxFolder,   // a folder holding the PlayStation release's XA files
    OtherFolder, // any other folder
};

struct InstallSource
{
    InstallSourceKind kind = InstallSourceKind::Missing;
    std::string device; // the drive, for Drive and DriveMount
};

InstallSource Install_ClassifySource(const std::string& path);

// Whether a folder holds the PlayStation release's files: a file ending in
// ".XA" (any letter case) at its top or one folder down.
bool Install_FolderHoldsPsxRelease(const std::string& folder);

// The one line that refuses such a folder, and says what to choose instead.
extern const char* const kPsxFolderRefusal;
