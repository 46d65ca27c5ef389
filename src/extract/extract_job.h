// The installation job: one background worker that turns a disc image into the
// game's install folder, and the record through which the screens and the
// command-line tool follow it. Nothing here draws; the progress view wraps
// these calls.
#pragma once

#include "extract/extract_record.h"

#include <filesystem>
#include <cstdint>
#include <string>

// The one job of the process.
extern ExtractionSettings g_settings;

// Starts a job that installs from `source` (an ISO, a BIN or a CUE sheet, as
// the user chose it) into `installDir`, unless a job is running (then false and
// nothing changes). A finished worker that nobody joined yet is joined first.
// `log`, when set, receives the job's per-file lines on the worker thread; the
// launcher passes none.
bool Extract_StartJob(const std::string& source, const std::filesystem::path& installDir,
                      ExtractionLog log = {});

// For the jobs started from now on whose source is a drive: the speed of its
// reads (a multiple of 150 KiB/s, 0: the drive's fastest) and whether the
// disc as read is kept as a CUE/BIN pair in the install folder.
void Extract_SetDriveOptions(uint32_t speed, bool keepImage);

// For the jobs started from now on whose source is an archive: the disc image
// among its several to install (an entry path); empty for its one image.
void Extract_SetArchiveEntry(const std::string& entry);

// True while a worker exists and its phase is not final, or it has not yet
// taken back what it left on disk.
bool Extract_Running();

// True when the last job was started for exactly this source text (and, for
// an archive, the image chosen in it).
bool Extract_StartedFor(const std::string& source, const std::string& archiveEntry = {});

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
