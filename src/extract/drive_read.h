// The disc in a drive, read once: its data track goes into a scratch image
// on the install folder's file system, which the install then reads as it
// reads a BIN file. The drive is never read again, whatever the install's
// passes do.
#pragma once

#include "disc/disc.h"
#include "extract/extract_record.h"
#include "extract/track_split.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// The scratch image of one drive read. It has no name (it goes with the
// process, however the process ends) unless it is kept.
struct DriveCopy
{
    DriveCopy() = default;
    DriveCopy(const DriveCopy&) = delete;
    DriveCopy& operator=(const DriveCopy&) = delete;
    ~DriveCopy();

    int fd = -1;
    std::filesystem::path folder; // where the scratch file lies
    std::string device;
    std::string label; // the disc's volume label
    uint32_t sectors = 0;
    bool mode1 = false;               // the PC release's sectors; else Mode 2
    std::vector<uint32_t> unreadable; // image sectors the drive never gave, sorted
    std::string crc32;                // of the whole image, when kept
    std::string sha1;
    // The path a Disc opens the scratch image by.
    std::filesystem::path path() const;
};

// Reads `device` into `copy`. False when cancelled; raises ExtractError with
// the player's words when the drive or the disc fails, or the install
// folder's disk has no room for the image.
bool readDriveOnce(ExtractionSettings& settings, const std::string& device, DriveCopy& copy);

// Turns the copy's unreadable sectors that lie in XA files into silent
// audio sectors of the stream they belong to (told by the sectors around
// them), and takes them off the list; the others stay unreadable, so that
// reading their files fails.
SilencedSectors silenceXaSectors(Disc& disc, const std::vector<IsoFile>& xaFiles, DriveCopy& copy);

// Keeps the copy as a CUE/BIN pair named after the disc's label in the
// install folder; sets the record's keptImage and sums. Raises
// ExtractError when it cannot; keeps nothing when cancelled.
void keepDriveImage(ExtractionSettings& settings, DriveCopy& copy);
