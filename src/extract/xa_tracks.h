// Where the release's XA audio goes: the folder of each XA file and voice
// channel, and the tracks known by where they lie in a channel. Tables and
// look-ups only: nothing here decodes or writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct XaOutputFolder
{
    const char* xaFile;
    const char* folder;
};
extern const XaOutputFolder XA_OUTPUT_FOLDERS[2];

struct ChannelFolder
{
    const char* xaFile;
    int32_t channel;
    const char* folder;
};
extern const ChannelFolder CHANNEL_FOLDERS[7];

// A track named by where it lies in a channel, counted in that channel's audio
// sectors; `end` is exclusive, 0xFFFFFFFF for the rest of the stream.
struct KnownTrack
{
    const char* xaFile;
    int32_t channel; // -1: every channel
    uint32_t first;
    uint32_t end;
    const char* name;
};
constexpr size_t KNOWN_TRACK_COUNT = 116;
extern const KnownTrack KNOWN_TRACKS[KNOWN_TRACK_COUNT];

// The output folder of an XA file by its name (last path component).
std::string xaOutputFolder(const std::string& xaName);
