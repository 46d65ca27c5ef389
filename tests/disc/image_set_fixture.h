// Writers of CloneCD and Alcohol descriptors for the tests, made from a CUE
// sheet's tracks, and the layout of the Alcohol descriptor as the tests damage
// it.
#pragma once

#include "disc_fixture.h"

#include <cstdint>
#include <string>
#include <vector>

// One track of a disc, by sector numbers from the start of the image file.
struct CdTrack
{
    int number = 1;
    int mode = 2;        // 0 audio, 1 Mode 1, 2 Mode 2
    int64_t index0 = -1; // its pregap's first sector; -1 when it has none
    int64_t index1 = 0;
};

// The tracks of a single-file CUE sheet (MODE1/2352, MODE2/2352 and AUDIO).
std::vector<CdTrack> cueTracks(const std::string& sheet);

// A CloneCD descriptor of one session for the tracks, its table of contents
// ending at `leadOut`.
std::string writeCcd(const std::vector<CdTrack>& tracks, int64_t leadOut);

// Where the Alcohol descriptor keeps what the tests change.
namespace mds
{
constexpr size_t kHeaderBytes = 0x58;
constexpr size_t kMedium = 0x12;
constexpr size_t kSessionCount = 0x14;
constexpr size_t kSessionsAt = 0x50;
constexpr size_t kSessionBytes = 24;
constexpr size_t kTracksAt = 0x14; // in the session's block
constexpr size_t kTrackBytes = 80;
constexpr size_t kExtraAt = 0x0C; // in a track's block
constexpr size_t kSectorSize = 0x10;
constexpr size_t kStartOffset = 0x28;
constexpr size_t kFileCount = 0x30;
constexpr size_t kFileBlockAt = 0x34;
constexpr size_t kNonTrackBlocks = 3; // points 0xA0, 0xA1, 0xA2 before the tracks
} // namespace mds

struct MdsTrack
{
    uint8_t mode = 0xAB; // 0xA9 audio, 0xAA Mode 1, 0xAB Mode 2
    uint16_t sectorSize = 2352;
    uint32_t startSector = 0;
    uint64_t startOffset = 0; // in the image file
    uint32_t pregap = 150;
    uint32_t length = 0;
};

struct MdsPlan
{
    uint16_t medium = 0x00; // CD-ROM
    uint16_t sessions = 1;
    uint32_t files = 1; // file names of each track
    std::string fileName = "*.mdf";
    bool wideName = false; // written in UTF-16
    std::vector<MdsTrack> tracks;
};

// An Alcohol descriptor: header, one session block, the three lines of points
// 0xA0 to 0xA2 and one block per track, then the tracks' extra blocks, their
// file blocks and the file name.
Bytes writeMds(const MdsPlan& plan);

// A raw image's sectors with 96 bytes of subcode after each (a pattern that
// differs by sector, so that a reader that takes it for sector bytes shows).
Bytes withSubcode(const Bytes& raw);
