// What the CloneCD and Alcohol targets share: a scratch folder per process
// holding the image file of a set ("set.img", "set.mdf"), into which each
// input is written as the descriptor, and the checks of the disc opened from
// it.
#pragma once

#include "disc/disc.h"
#include "disc_fuzz_image.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace fuzzset
{

// Sectors of the image file: a few past the volume descriptor's sector, so
// that a track starting a little in still reaches it or ends before it.
constexpr uint32_t kSectors = 40;

// A scratch folder, removed at exit, with an image file of raw Mode 2 sectors
// stored `stride` bytes apart (subcode after the 2352 when more), the volume
// descriptor's signature at sector 16.
struct Scratch
{
    std::string dir, image;
    uint64_t imageSize = 0;
    std::string descriptor;

    Scratch(const char* imageName, const char* descriptorName, uint32_t stride)
    {
        char pattern[] = "/tmp/quillmere-set-fuzz-XXXXXX";
        if (!mkdtemp(pattern)) abort();
        dir = std::string(pattern) + "/";
        image = dir + imageName;
        descriptor = dir + descriptorName;
        std::string bytes(size_t(kSectors) * stride, '\0');
        for (uint32_t s = 0; s < kSectors; ++s)
        {
            char* sector = bytes.data() + size_t(s) * stride;
            memset(sector + 1, 0xFF, 10);
            sector[15] = 2;
            for (uint32_t i = kSectorRaw; i < stride; ++i) sector[i] = char(s + i);
        }
        memcpy(bytes.data() + size_t(16) * stride + 24, "\1CD001\1", 7);
        write(image, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        imageSize = bytes.size();
    }
    ~Scratch()
    {
        unlink(image.c_str());
        unlink(descriptor.c_str());
        rmdir(dir.c_str());
    }

    static void write(const std::string& path, const uint8_t* data, size_t size)
    {
        FILE* f = fopen(path.c_str(), "wb");
        if (!f || (size > 0 && fwrite(data, 1, size, f) != size) || fclose(f) != 0) abort();
    }
};

// The disc opened from the descriptor: refused with a reason, or a data track
// that lies in the image file and reads whole, and nothing past it.
inline void checkOpened(const Scratch& scratch)
{
    Disc disc(scratch.descriptor);
    // The descriptor itself opens; a track too short to hold a volume
    // descriptor leaves the stream failed, as a file that short does.
    if (disc.stream.fd < 0) abort();
    if (!disc.error.empty())
    {
        if (disc.sectorSize != 0) abort();
        return;
    }
    const DiscTrackMap& t = disc.track;
    if (t.stride == 0 || t.bytes == 0 || t.sectors == 0 || t.bytes > t.stride) abort();
    if (t.start > scratch.imageSize || t.sectors > (scratch.imageSize - t.start) / t.stride) abort();
    if (disc.stream.size != t.sectors * t.bytes) abort();
    const uint64_t sectorSize = disc.sectorSize ? disc.sectorSize : t.bytes;
    disc.sectorSize = sectorSize;
    uint8_t sector[kSectorRaw];
    for (uint64_t s = 0; s < t.sectors; ++s)
    {
        if (sectorSize == kSectorRaw ? !readRawSector(disc, uint32_t(s), sector)
                                     : !readSector(disc, uint32_t(s), sector))
            abort();
    }
    if (readSector(disc, uint32_t(t.sectors), sector)) abort();
    std::vector<IsoFile> files = listFiles(disc);
    readSome(disc, files, 16);
}

} // namespace fuzzset
