// The installation job: one background worker that turns a disc image into the
// game's install folder, and the record through which the screens and the
// command-line tool follow it. Nothing here draws; the progress view wraps
// these calls.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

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

    std::atomic<bool> cancel{false};
    std::atomic<ExtractionPhase> phase{ExtractionPhase::Idle};
    std::atomic<float> progress{0.0f}; // 0 to 1
    std::atomic<int32_t> total{0};     // files the job will write (from Extracting on)
    std::atomic<int32_t> written{0};
    std::atomic<int32_t> left{0};
    // Sectors of the image whose error detection code failed when read (a
    // damaged dump); set when the job ends Done.
    std::atomic<int32_t> badSectors{0};

    std::mutex mutex;        // guards currentFile and error
    std::string currentFile; // relative to outputDir, '/' separators
    std::string error;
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
    bool cancelRequested = false;
    std::string currentFile;
    std::string error;
};

// The one job of the process.
extern ExtractionSettings g_settings;

// Starts a job that installs from `source` (an ISO, a BIN or a CUE sheet, as
// the user chose it) into `installDir`, unless a job is running (then false and
// nothing changes). A finished worker that nobody joined yet is joined first.
// `log`, when set, receives the job's per-file lines on the worker thread; the
// launcher passes none.
bool Extract_StartJob(const std::string& source, const std::filesystem::path& installDir,
                      ExtractionLog log = {});

// True while a worker exists and its phase is not final.
bool Extract_Running();

// True when the last job was started for exactly this source text.
bool Extract_StartedFor(const std::string& source);

// Forgets which source the last job was for, unless a job is running: a
// source picked again afterwards is offered for installing anew.
void Extract_ForgetSource();

// Asks the worker to stop at its next cancel point.
void Extract_Cancel();

// A copy of the record's progress, counters and texts.
ExtractionStatus Extract_Status();

// The line that ends a job that is Done: the files written and, for an image
// with sectors that failed their checksum, their count and where to look.
std::string Extract_DoneText(const ExtractionStatus& status);

// Joins a worker whose phase is final. Returns true on the one call that joins
// it, with the final phase and the install folder it wrote to; false when no
// worker exists or it is still running.
bool Extract_Join(ExtractionPhase* phase, std::filesystem::path* installDir);

// Cancels a running job and waits for its worker; files written so far stay.
void Extract_Shutdown();

// The body of the worker: installs settings->source into settings->outputDir
// and ends with one final phase. True when it ended Done. Runs on the calling
// thread, so it can also be used without the worker.
bool extractXaAudio(ExtractionSettings* settings);
