// The check of a raw image's sectors, each as sector_check.h checks one, and
// the files that its damaged runs fall in.
#pragma once

#include "disc/disc.h"
#include "disc/sector_check.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// A run of consecutive damaged sectors with the same fault.
struct DamagedRun
{
    uint32_t first = 0;
    uint32_t last = 0;
    SectorKind kind = SectorKind::Unreadable;
};

struct SectorReport
{
    uint64_t sectors = 0; // checked, including a last one cut short
    std::array<uint64_t, kSectorKinds> counts{};
    std::vector<DamagedRun> runs;

    uint64_t damaged() const;
};

// Checks every stored sector of a raw image (sectorSize 2352), reading it in
// large runs; a run that cannot be read is read again sector by sector so
// that only the unreadable ones are marked.
SectorReport checkRawImage(Disc& disc);

// The files a run's sectors belong to: paths in listing order, at most
// `limit`, and how many more there are.
struct RunFiles
{
    std::vector<std::string> paths;
    size_t more = 0;
};
// One entry per run, for runs sorted by sector and not overlapping.
std::vector<RunFiles> filesOfRuns(const std::vector<IsoFile>& files, const std::vector<DamagedRun>& runs,
                                  size_t limit);
