// The one installation job of the process and its worker thread. Only the
// thread that starts jobs (the UI thread, or the command-line tool's main
// thread) touches s_worker and s_jobSource.
#include "extract/extract_job.h"

#include "disc/disc.h"
#include "disc/reason_text.h"
#include "extract/extract_driver.h"
#include "extract/output_files.h"

#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>

// Shared by the starting thread and the worker: counters and phase are atomics read without a
// lock, while the strings and lists are read under g_settings.mutex.
ExtractionSettings g_settings;

static std::thread s_worker;
// Until the worker's body has unwound: what it leaves on disk (the scratch
// folder of an archive's image) is gone only then, after the final phase.
static std::atomic<bool> s_working{false};
// The source text as the caller gave it, not the resolved BIN path; Extract_StartedFor compares
// against it.
static std::string s_jobSource;
static std::string s_jobEntry; // the image chosen in the archive s_jobSource names
// The drive and archive options wait here and are copied into g_settings only at the next start,
// so setting them never changes a running job.
static uint32_t s_driveSpeed = 0;
static bool s_keepImage = false;
static std::string s_archiveEntry;

void Extract_SetDriveOptions(uint32_t speed, bool keepImage)
{
    s_driveSpeed = speed;
    s_keepImage = keepImage;
}

void Extract_SetArchiveEntry(const std::string& entry)
{
    s_archiveEntry = entry;
}

bool Extract_StartJob(const std::string& source, const std::filesystem::path& installDir, ExtractionLog log)
{
    // A previous worker is joined only once its phase is final. The join can still block briefly
    // while its body unwinds after that phase.
    if (s_worker.joinable())
    {
        if (!Extract_IsFinal(g_settings.phase.load())) return false;
        s_worker.join();
    }
    const std::string bin = Launcher_DiscBinPath(source);
    // Taken right after the call so nothing in between can overwrite it: nonzero becomes a "Cannot
    // read" text, zero means the CUE sheet named no data file.
    const int error = errno;
    g_settings.source = pathFromUtf8(bin);
    // Not reported here: installFromDisc reports a non-empty sourceProblem as the job's failure.
    g_settings.sourceProblem.clear();
    if (bin.empty())
        g_settings.sourceProblem =
            error ? Text_Format(R_("Cannot read %s: %s"), source.c_str(),
                                std::system_category().message(error).c_str())
                  : Text_Format(R_("Cannot open %s: the CUE sheet names no data file"), source.c_str());
    g_settings.outputDir = installDir;
    g_settings.log = std::move(log);
    g_settings.driveSpeed = s_driveSpeed;
    g_settings.keepImage = s_keepImage;
    g_settings.archiveEntry = s_archiveEntry;
    // Reset before the thread exists, so a status read right after the start never sees the last
    // job's final phase; extractXaAudio clears the texts itself.
    g_settings.cancel.exchange(false);
    g_settings.phase.exchange(ExtractionPhase::Idle);
    g_settings.progress.exchange(0.0f);
    g_settings.left.exchange(0);
    g_settings.written.exchange(0);
    g_settings.total.exchange(0);
    g_settings.badSectors.exchange(0);
    s_jobSource = source;
    s_jobEntry = s_archiveEntry;
    // Set before the thread starts and cleared only after extractXaAudio returns, so
    // Extract_Running stays true until the scratch buffers are trimmed.
    s_working.store(true);
    s_worker = std::thread(
        []
        {
            extractXaAudio(&g_settings);
            s_working.store(false);
        });
    return true;
}

bool Extract_Running()
{
    // A final phase alone is not enough: while s_working holds, the body is still removing what it
    // left on disk.
    return s_worker.joinable() && (s_working.load() || !Extract_IsFinal(g_settings.phase.load()));
}

bool Extract_StartedFor(const std::string& source, const std::string& archiveEntry)
{
    // An empty s_jobSource never matches, so after Extract_ForgetSource no source counts as
    // started.
    return !s_jobSource.empty() && s_jobSource == source && s_jobEntry == archiveEntry;
}

void Extract_ForgetSource()
{
    if (!Extract_Running()) s_jobSource.clear();
}

void Extract_Cancel()
{
    g_settings.cancel.exchange(true);
}

ExtractionStatus Extract_Status()
{
    ExtractionStatus status;
    status.phase = g_settings.phase.load();
    status.progress = g_settings.progress.load();
    status.total = g_settings.total.load();
    status.written = g_settings.written.load();
    status.left = g_settings.left.load();
    status.badSectors = g_settings.badSectors.load();
    status.readingDrive = g_settings.readingDrive.load();
    status.driveTimes = g_settings.driveTimes.load();
    status.retrying = g_settings.retrying.load();
    status.unpacking = g_settings.unpacking.load();
    status.cancelRequested = g_settings.cancel.load();
    // The atomics above are read before the lock is taken, so the counters and texts can come from
    // slightly different moments.
    std::lock_guard<std::mutex> lock(g_settings.mutex);
    status.currentFile = g_settings.currentFile;
    status.error = g_settings.error;
    status.silencedTracks = g_settings.silencedTracks;
    status.keptImage = g_settings.keptImage;
    status.keptCrc32 = g_settings.keptCrc32;
    status.keptSha1 = g_settings.keptSha1;
    return status;
}

std::string Extract_DoneText(const ExtractionStatus& status)
{
    // With written 12 and badSectors 1, this gives "Done: 12 files written. 1 sector of the image
    // failed its checksum; …".
    std::string text = "Done: " + std::to_string(status.written) + " files written.";
    if (status.badSectors == 1)
        text += " 1 sector of the image failed its checksum; `quillmere verify` lists it.";
    else if (status.badSectors > 1)
        text += " " + std::to_string(status.badSectors) +
                " sectors of the image failed their checksum; `quillmere verify` lists them.";
    if (!status.silencedTracks.empty())
    {
        text += "\nThe drive could not read part of the disc's audio; these tracks have silence there:";
        for (const std::string& track : status.silencedTracks) text += "\n  " + track;
    }
    if (!status.keptImage.empty())
        text += "\nThe disc is kept as " + status.keptImage + " (CRC32 " + status.keptCrc32 + ", SHA-1 " +
                status.keptSha1 + ").";
    return text;
}

bool Extract_Join(ExtractionPhase* phase, std::filesystem::path* installDir)
{
    if (!s_worker.joinable()) return false;
    ExtractionPhase now = g_settings.phase.load();
    // Never blocks on a running worker; the caller polls until the phase is final.
    if (!Extract_IsFinal(now)) return false;
    s_worker.join();
    if (phase) *phase = now;
    if (installDir) *installDir = g_settings.outputDir;
    return true;
}

void Extract_Shutdown()
{
    if (!s_worker.joinable()) return;
    // Cancel comes first so that the join waits only until the worker's next cancel point.
    g_settings.cancel.exchange(true);
    s_worker.join();
}
