// The data track of the disc in a drive, read as a raw image: byte offsets
// of 2352-byte sectors, as in a BIN file, served by READ CD a few sectors at
// a time with the careful reads a scratched disc needs. A Disc opened on a
// drive reads through this.
#pragma once

#include "disc/cd_drive.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class DriveImage
{
public:
    // Sectors a READ CD asks for at once: 56 KB, which every adapter takes
    // in one transfer, and a fraction of a second even at 1x.
    static constexpr uint32_t kRunSectors = 24;

    // Opens the drive, waits up to 10 s for a disc that is becoming ready,
    // and reads its table of contents. Null with `error` set for the player.
    static std::unique_ptr<DriveImage> open(const std::string& device, std::string& error,
                                            const std::atomic<bool>* cancel = nullptr);
    ~DriveImage();

    uint32_t firstSector() const { return m_first; }
    uint32_t sectorCount() const { return m_count; }
    uint64_t size() const { return uint64_t(m_count) * 2352; }
    int fd() const { return m_drive.fd; }
    CdDrive& drive() { return m_drive; }

    // Bytes of the raw image (offset 0 is the data track's first sector).
    // False when a sector in the range stays unreadable (then `damage` names
    // it and errno is EIO) or the disc is gone (`damage` says so, errno
    // ENOMEDIUM).
    bool read(uint64_t offset, void* out, size_t length, std::string& damage);

    uint32_t retries = 5;
    CdReadStats stats;
    const std::atomic<bool>* cancel = nullptr;

private:
    DriveImage() = default;
    bool fill(uint32_t first, std::string& damage);

    CdDrive m_drive;
    uint32_t m_first = 0;
    uint32_t m_count = 0;
    // The last run read: callers read a file's sectors in order, often a
    // sector at a time.
    std::vector<uint8_t> m_run;
    std::vector<bool> m_bad;
    uint32_t m_runFirst = 0;
    uint32_t m_runCount = 0;
};

// The speed that drives opened from now on are asked to read at, as a
// multiple of 150 KiB/s (0, the default: the drive's fastest).
void DriveImage_SetSpeed(uint32_t times);

// The words for a read that could not go on, for the player.
std::string DriveImage_OutcomeText(MmcOutcome outcome, const std::string& device);
