// The installation's plan and its steps on an opened disc image, shared by the
// worker (extractXaAudio) and the tests.
#pragma once

#include "disc/disc.h"
#include "extract/disc_reads.h"
#include "extract/extract_record.h"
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

// The body of the worker: installs settings->source into settings->outputDir
// and ends with one final phase. True when it ended Done. Runs on the calling
// thread, so it can also be used without the worker.
bool extractXaAudio(ExtractionSettings* settings);
