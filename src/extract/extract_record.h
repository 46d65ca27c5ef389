// The record of an installation: its phase, its settings and the counters
// its worker writes while the screens and the command-line tool read them,
// and the copy of it a screen shows. Every step of an install writes into
// it; the job (extract_job.h) owns the one of the process.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

enum class ExtractionPhase : int32_t
{
    Idle = 0,       // started, the worker has not begun
    Reading = 1,    // listing the disc, counting tracks
    Extracting = 2, // writing files; the counters are valid
    Done = 3,       // final
    Cancelled = 4,  // final
    Failed = 5,     // final; `error` holds the message
};

inline bool Extract_IsFinal(ExtractionPhase phase)
{
    return phase == ExtractionPhase::Done || phase == ExtractionPhase::Cancelled ||
           phase == ExtractionPhase::Failed;
}

using ExtractionLog = std::function<void(const std::string& line)>;

// The job record. The worker writes the atomics and, under `mutex`, the two
// texts; the UI thread reads them. `source`, `outputDir`, the gaps and `log`
// change only while no worker exists.
struct ExtractionSettings
{
    std::filesystem::path source;    // image data file (the BIN of a CUE sheet)
    std::string sourceProblem;       // why the CUE sheet gave no data file; the job then fails with it
    std::filesystem::path outputDir; // install folder; nothing is written outside it
    uint32_t musicGapMs = 1000;      // silence that ends an unnamed music track
    uint32_t voiceGapMs = 300;       // the same for an XA file whose path holds VOICE
    ExtractionLog log;               // one line per file written, when set
    // A drive as the source: the speed its reads ask for (a multiple of
    // 150 KiB/s; 0: the drive's fastest), and whether the disc as read is
    // kept as a CUE/BIN pair in the install folder.
    uint32_t driveSpeed = 0;
    bool keepImage = false;
    // An archive as the source: the disc image the player chose among its
    // several (its entry path); empty when it holds one.
    std::string archiveEntry;

    std::atomic<bool> cancel{false};
    std::atomic<ExtractionPhase> phase{ExtractionPhase::Idle};
    std::atomic<float> progress{0.0f}; // 0 to 1
    std::atomic<int32_t> total{0};     // files the job will write (from Extracting on)
    std::atomic<int32_t> written{0};
    std::atomic<int32_t> left{0};
    // Sectors of the image whose error detection code failed when read (a
    // damaged dump); set when the job ends Done.
    std::atomic<int32_t> badSectors{0};
    // While a drive is read (before the install proper): how fast, as a
    // multiple of 150 KiB/s, and how many sectors are being retried.
    std::atomic<bool> readingDrive{false};
    std::atomic<float> driveTimes{0.0f};
    std::atomic<int32_t> retrying{0};
    // While a disc image is taken out of an archive (before the install
    // proper); the progress counts its bytes.
    std::atomic<bool> unpacking{false};

    std::mutex mutex;        // guards the texts below
    std::string currentFile; // relative to outputDir, '/' separators
    std::string error;
    // Tracks written with silence where the drive could not read the disc.
    std::vector<std::string> silencedTracks;
    // The disc kept as an image (the CUE sheet's path), with the BIN's sums.
    std::string keptImage;
    std::string keptCrc32;
    std::string keptSha1;
};

// What a screen shows of the job, copied in one go.
struct ExtractionStatus
{
    ExtractionPhase phase = ExtractionPhase::Idle;
    float progress = 0.0f;
    int32_t total = 0;
    int32_t written = 0;
    int32_t left = 0;
    int32_t badSectors = 0;
    bool readingDrive = false;
    float driveTimes = 0.0f;
    int32_t retrying = 0;
    bool unpacking = false;
    bool cancelRequested = false;
    std::string currentFile;
    std::string error;
    std::vector<std::string> silencedTracks;
    std::string keptImage;
    std::string keptCrc32;
    std::string keptSha1;
};
