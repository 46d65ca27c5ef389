// CloneCD image sets: a text descriptor (.ccd) beside an image file (.img) of
// raw 2352-byte sectors from the first sector of the disc on. The subcode file
// (.sub) beside them is not read: the table of contents in the descriptor
// says all that is needed.
#pragma once

#include "disc/disc.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A descriptor larger than this is no CloneCD descriptor (one of a full disc
// of 99 tracks and its CD-Text is some tens of kilobytes).
constexpr uint64_t kCcdMaxBytes = 1 << 20;

struct CcdTrack
{
    uint32_t number = 0; // 1 to 99
    int mode = 0;        // 0 audio, 1 Mode 1, 2 Mode 2
    int64_t index0 = -1; // first sector of its pregap; -1 when none is given
    int64_t index1 = -1; // its first sector
};

struct CcdDescriptor
{
    std::vector<CcdTrack> tracks; // by number, starts increasing
    int64_t leadOut = -1;         // the first sector past the last track; -1 when not given
};

// The descriptor's `size` bytes of text. False with a message for the user when
// it is no CloneCD descriptor, is damaged, or describes what is not read here
// (several sessions, a track mode other than audio, Mode 1 and Mode 2).
bool CcdImage_Parse(const char* text, size_t size, CcdDescriptor& out, std::string& error);

// Where the first data track lies in an image file of `imageSize` bytes. False
// with a message for the user when there is none or the file is too short for it.
bool CcdImage_Place(const CcdDescriptor& ccd, uint64_t imageSize, DiscTrackMap& track, std::string& error);
