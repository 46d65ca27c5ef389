// The image a disc fuzz input describes, written to an anonymous in-memory
// file. Real images are mostly zeros, so an input is a list of pieces placed
// into a zero image, which keeps the seeds small and lets mutations land on
// the structures:
//   byte 0: bits 0-1 how sectors are stored (0 and 3 cooked, 1 raw Mode 1,
//           2 raw Mode 2 Form 1); bit 2: cut the image short by byte 1 bytes
//   then pieces: sector (2 bytes, little-endian, modulo 2048), length
//   (2 bytes, modulo 2049), that many bytes placed at the sector's start.
#pragma once

#include "disc/disc.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

struct FuzzImage
{
    int fd = -1;
    std::string path;

    FuzzImage(const uint8_t* data, size_t size)
    {
        fd = memfd_create("disc", MFD_CLOEXEC);
        if (fd < 0) abort();
        path = "/proc/self/fd/" + std::to_string(fd);
        if (size < 2) return;
        unsigned mode = data[0] & 3;
        uint64_t stored = (mode == 1 || mode == 2) ? kSectorRaw : kSectorData;
        uint64_t offset = mode == 1 ? 16 : mode == 2 ? 24 : 0;
        uint64_t cut = (data[0] & 4) ? data[1] : 0;
        uint64_t end = 0;
        for (size_t at = 2; at + 4 <= size;)
        {
            uint32_t sector = uint32_t(data[at] | data[at + 1] << 8) % 2048;
            size_t length = size_t(data[at + 2] | data[at + 3] << 8) % 2049;
            at += 4;
            length = std::min(length, size - at);
            if (pwrite(fd, data + at, length, off_t(sector * stored + offset)) != ssize_t(length)) abort();
            end = std::max(end, (uint64_t(sector) + 1) * stored);
            at += length;
        }
        if (ftruncate(fd, off_t(end > cut ? end - cut : 0)) != 0) abort();
    }
    ~FuzzImage() { close(fd); }
};

// A listed path must be usable below a folder: no empty, "." or ".."
// component, no backslash or NUL.
inline void checkListedPath(const std::string& path)
{
    size_t start = 0;
    for (;;)
    {
        size_t end = path.find('/', start);
        std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part.empty() || part == "." || part == ".." || part.find('\\') != std::string::npos ||
            part.find('\0') != std::string::npos)
        {
            fprintf(stderr, "unsafe path listed: %s\n", path.c_str());
            abort();
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

// Reads the first sectors of up to `budget` files that lie in the image, as a
// caller would, so that the read paths see the listed values too.
inline void readSome(Disc& disc, const std::vector<IsoFile>& files, size_t budget = 256)
{
    uint8_t buf[4 * kSectorData];
    for (const IsoFile& f : files)
    {
        checkListedPath(f.path);
        if (budget-- == 0) break;
        if (!fileInImage(disc, f)) continue;
        uint32_t sectors =
            uint32_t(std::min<uint64_t>(4, (uint64_t(f.size) + kSectorData - 1) / kSectorData));
        // fileInImage promised these sectors; only a compressed image can
        // still fail a read, and then it says where it is damaged.
        if (!readFileSectors(disc, f, 0, sectors, buf) && disc.damage.empty()) abort();
    }
}
