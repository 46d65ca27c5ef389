// The machine's optical drives, listed again a few times a second on a thread
// of its own while a screen shows them. A listing opens every drive and asks
// it about its disc, which a drive spinning up can take seconds to answer:
// the frame loop never waits for it, it only takes the last listing.
//
// The thread runs while some screen asks for the listing in every frame; on
// the first frame nobody does it is told to stop, and it is joined on the
// frame after it has (or at exit, by DriveWatch_Shutdown).
#pragma once

#include "disc/cd_drive.h"

#include <vector>

// Each frame a screen shows the drives: starts the thread if it is not
// running.
void DriveWatch_Want();
// Each frame, after the screens: stops a thread no screen asked for, and
// joins it once it has ended.
void DriveWatch_EndFrame();
// The last listing. False (and `out` empty) until the thread has made its
// first one since it started.
bool DriveWatch_Listing(std::vector<CdDriveListing>& out);
// A drive's disc was just looked at on the spot: listings begun before now
// are older news, and none is given until a newer one is made.
void DriveWatch_Outdate();
// Whether a thread exists, running or not yet joined.
bool DriveWatch_Active();
// Stops the thread and waits for it (at exit, and when a test's window closes).
void DriveWatch_Shutdown();

// The tests and the snapshot tour list drives of their own; null lists the
// machine's (CdDrive_List).
using DriveLister = std::vector<CdDriveListing> (*)();
void DriveWatch_SetLister(DriveLister lister);
