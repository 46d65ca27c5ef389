// The installation's plan and its steps on an opened disc image, shared by the
// worker (extractXaAudio) and the tests.
#pragma once

#include "disc/disc.h"
#include "extract/extract_job.h"
#include "extract/xa_file.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <filesystem>
#include <string>
#include <vector>

struct XaJob
{
    IsoFile file;
    uint32_t gapMs = 0;
};

struct LevelJob
{
    IsoFile file;
    std::string dest; // relative to the install folder, '/' separators
};

// Sectors of 2048 bytes that `size` bytes take.
inline uint64_t sectorsOf(uint32_t size)
{
    return (static_cast<uint64_t>(size) + 2047) / 2048;
}

// The XA files of a listing, with their gaps.
std::vector<XaJob> planXaJobs(const std::vector<IsoFile>& files, const ExtractionSettings& settings);
// The PlayStation level files and their PC names; empty dest = not a level file.
std::string levelDestination(const std::string& discPath);
std::vector<LevelJob> planLevelFiles(const std::vector<IsoFile>& files);

// What the files of one pass share while they are decoded side by side.
struct PassReading
{
    std::mutex discLock; // the image is read by one file at a time (see runPass for a CHD)
    std::atomic<uint64_t> sectorsRead{0};
    // The first file, in file order, that failed: the files after it stop.
    std::atomic<size_t> failed{SIZE_MAX};
};

// One pass over the XA files; false when cancelled.
bool runPass(Disc& disc, const std::vector<XaJob>& jobs, Pass& pass, uint64_t totalSectors);
// `order` is the file's place in the pass: it stops when a file before it
// failed. `discLock` guards `disc` (default: the reading's discLock).
bool processXA(Disc& disc, const XaJob& job, Pass& pass, PassReading& reading, uint64_t totalSectors,
               size_t order = 0, std::mutex* discLock = nullptr);

// Copies one level file (converting a sound bank); false when cancelled.
bool copyLevelFile(Disc& disc, const LevelJob& job, ExtractionSettings& settings, uint64_t& sectorsDone,
                   uint64_t totalSectors);

// "Read error in PATH", with what the image said of its damage when it did.
std::string readErrorText(const Disc& disc, const std::string& path);

// The PC release: every file below the five game folders, unchanged; false
// when cancelled.
bool copyPcGame(Disc& disc, const std::vector<IsoFile>& files, ExtractionSettings& settings);
