// Alcohol image sets: a binary descriptor (.mds) beside the image file (.mdf)
// whose sectors it places: 2048 bytes of user data, 2352 raw bytes, or 2448
// (raw, then 96 bytes of subcode). Only CDs of one session in one image file
// are read.
#pragma once

#include "disc/disc.h"

#include <cstddef>
#include <cstdint>
#include <string>

// A descriptor larger than this is no Alcohol descriptor (one of a full disc
// of 99 tracks is a few kilobytes).
constexpr uint64_t kMdsMaxBytes = 1 << 20;

// What the descriptor says of its first data track.
struct MdsDescriptor
{
    // The image file's name as written (UTF-8); "*" stands for the
    // descriptor's own name without its extension ("*.mdf").
    std::string fileName;
    uint64_t start = 0;      // byte offset of the track's first sector in the file
    uint32_t sectorSize = 0; // bytes stored per sector: 2048, 2352 or 2448
    uint32_t sectors = 0;    // the track's length
};

// The descriptor's `size` bytes. False with a message for the user when it is
// no Alcohol descriptor, is damaged (an offset or count past its end), or
// describes what is not read here (a DVD, several sessions, an image split
// into several files, sectors of another size).
bool MdsImage_Parse(const uint8_t* data, size_t size, MdsDescriptor& out, std::string& error);

// The track in an image file of `fileSize` bytes; false with a message for the
// user when the file does not hold all of it.
bool MdsImage_Place(const MdsDescriptor& mds, uint64_t fileSize, DiscTrackMap& track, std::string& error);
