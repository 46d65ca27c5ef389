// What the steps of an install share about reading a disc file: the sectors
// it takes and the message of a failed read.
#pragma once

#include "disc/disc.h"

#include <cstdint>
#include <string>

// Sectors of 2048 bytes that `size` bytes take.
inline uint64_t sectorsOf(uint32_t size)
{
    return (static_cast<uint64_t>(size) + 2047) / 2048;
}

// "Read error in PATH", with what the image said of its damage when it did.
std::string readErrorText(const Disc& disc, const std::string& path);
