// The disc in one of the machine's drives as the game's source, the same in
// the setup wizard and in Installation Settings: the button that opens the
// list of drives, the list (refreshed while it is open, so that a disc put
// in shows up), the line that names a chosen drive and its disc, and the
// choice to keep the disc as an image; and the list of the disc images of an
// archive that holds several.
#pragma once

#include "launcher/launcher_state.h"

#include "disc/cd_drive.h"

#include <string>

// Whether drives can be chosen here (Linux).
bool DrivePicker_Offered();
// The row of the ways to choose the source, as wide as the window leaves:
// "Folder..." and "Disc image..." (the native dialogs) and, where drives can
// be chosen, "Disc in drive...", which opens the list. Each as wide as its
// words need, the rest shared out.
void DrivePicker_SourceButtons(LauncherState& state);
// The list, while it is open; drawn in the same window as the button, and
// not inside a disabled block. A drive with a readable disc is chosen with
// a click and comes back as a path-picked event (kDriveChosen); closing
// the list changes nothing.
void DrivePicker_Popup(LauncherState& state);
// One drive of the list as shown: its device, vendor and model, and on a
// second line its disc's label or why there is none to read.
std::string DrivePicker_RowText(const CdDriveListing& drive);
// While a drive is the source and nothing is installing from it: the line
// that names it (and its disc's label, as last listed), and sourceOk kept
// true only while its disc can be read.
std::string DrivePicker_Follow(LauncherState& state);
// The check box that keeps the disc as a CUE/BIN pair in the install folder.
void DrivePicker_KeepImage(LauncherState& state);
// While an archive that holds several disc images is the source: the one
// chosen, and the list of them when opened. A click on one chooses it and
// comes back as a path-picked event (kArchiveImageChosen).
void DrivePicker_ArchiveImages(LauncherState& state);
