// The UDF reader's context while one tree is walked (one partition addressed
// directly, 2048-byte blocks). Declared here for the tests; the entry point is
// listUdfFiles in disc/disc.h.
#pragma once

#include "disc/disc.h"
#include "disc/disc_walk.h"

#include <cstdint>
#include <string>
#include <vector>

struct Udf
{
    explicit Udf(Disc& d) : disc(d), guard(d) {}

    // Appends one directory's files and, recursively, its subdirectories'.
    void walk(uint32_t block, const std::string& prefix, std::vector<IsoFile>& out, int depth);
    // Reads the file entry at logical block `block`: its extents (absolute first
    // sector, length), embedded bytes, information length and directory flag.
    bool entryData(uint32_t block, std::vector<DiscExtent>& extents, std::vector<uint8_t>& data,
                   uint64_t& infoLength, bool& isDir);
    // A whole content (directories), cut to the information length.
    bool readAll(const std::vector<DiscExtent>& extents, const std::vector<uint8_t>& data,
                 uint64_t infoLength, std::vector<uint8_t>& out);

    Disc& disc;
    uint32_t partitionStart = 0;
    WalkGuard guard;
};
