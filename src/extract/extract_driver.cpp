// The worker's body: open the image, tell the two releases apart, plan the
// work and run it in a fixed order, keeping the job record up to date.
#include "extract/extract_driver.h"

#include "disc/chd_hunks.h"
#include "disc/chd_image.h"
#include "disc/reason_text.h"

#include "extract/archive_source.h"
#include "extract/disc_reads.h"
#include "extract/drive_read.h"
#include "extract/install_source.h"
#include "extract/output_files.h"
#include "extract/pc_copy.h"
#include "extract/reference_files.h"
#include "extract/scratch.h"
#include "extract/sound_bank.h"
#include "extract/task_thread.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <new>
#include <set>
#include <thread>
#include <system_error>

static std::string upperAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

static std::string lowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

static bool endsWith(const std::string& text, const char* tail)
{
    size_t n = std::char_traits<char>::length(tail);
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

std::vector<XaJob> planXaJobs(const std::vector<IsoFile>& files, const ExtractionSettings& settings)
{
    std::vector<XaJob> jobs;
    for (const IsoFile& file : files)
    {
        std::string upper = upperAscii(file.path);
        if (upper.size() < 3 || !endsWith(upper, ".XA")) continue;
        bool voice = upper.find("VOICE") != std::string::npos;
        jobs.push_back(XaJob{file, voice ? settings.voiceGapMs : settings.musicGapMs});
    }
    return jobs;
}

std::string levelDestination(const std::string& discPath)
{
    std::string upper = upperAscii(discPath);
    if (upper.compare(0, 7, "LEVELS/") != 0) return {};
    size_t slash = upper.find('/', 7);
    if (slash == std::string::npos || upper.find('/', slash + 1) != std::string::npos) return {};
    std::string folder = upper.substr(7, slash - 7);
    std::string name = upper.substr(slash + 1);
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) return {};
    std::string extension = name.substr(dot);
    if (extension != ".DAV" && extension != ".WAR" && extension != ".SND" && extension != ".MLT") return {};

    std::string destFolder, stem;
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    if (folder == "ENDING" || folder == "FEND" || folder == "INTRO" || folder == "SCENE")
        destFolder = stem = folder.substr(0, 1) + lowerAscii(folder.substr(1));
    else if (folder.size() == 5 && folder.compare(0, 3, "LEV") == 0 && isDigit(folder[3]) &&
             isDigit(folder[4]))
        destFolder = stem = "Lvl-" + folder.substr(3);
    else if (folder == "WHEEL")
    {
        destFolder = "Wheel";
        stem = "wheel";
    }
    else
        destFolder = stem = folder.empty() ? folder : folder.substr(0, 1) + lowerAscii(folder.substr(1));
    return "Levels/" + destFolder + "/" + stem + extension;
}

std::vector<LevelJob> planLevelFiles(const std::vector<IsoFile>& files)
{
    std::vector<LevelJob> jobs;
    for (const IsoFile& file : files)
    {
        std::string dest = levelDestination(file.path);
        if (!dest.empty()) jobs.push_back(LevelJob{file, dest});
    }
    return jobs;
}

// Whether the XA files write into folders of their own: two files named alike
// in different folders of the disc write the same tracks, the later over the
// earlier, and must not do so at the same time. Names are compared without
// letter case, as some file systems do.
static bool writeApart(const std::vector<XaJob>& jobs)
{
    std::set<std::string> folders;
    for (const XaJob& job : jobs)
    {
        size_t slash = job.file.path.rfind('/');
        std::string name = slash == std::string::npos ? job.file.path : job.file.path.substr(slash + 1);
        if (!folders.insert(lowerAscii(xaOutputFolder(name))).second) return false;
    }
    return true;
}

bool runPass(Disc& disc, const std::vector<XaJob>& jobs, Pass& pass, uint64_t totalSectors)
{
    PassReading reading;
    if (jobs.size() < 2 || !writeApart(jobs))
    {
        for (size_t i = 0; i < jobs.size(); ++i)
            if (!processXA(disc, jobs[i], pass, reading, totalSectors, i)) return false;
        return true;
    }
    // Two files at a time, one on this thread and one on a helper: a file's
    // channels give too few independent streams to keep one processor busy,
    // and the files share nothing but the image (read under a lock) and the
    // pass's counters. As one after the other, the first failure in file
    // order is the one reported: a failure stops the files after the failed
    // one at their next run, while those before it go on.
    //
    // A CHD is decompressed as it is read, which is most of the work of
    // reading one: the helper reads through an opening of its own, so that
    // the two files are decompressed side by side.
    std::unique_ptr<Disc> own;
    std::mutex ownLock;
    if (disc.chd)
    {
        own = std::make_unique<Disc>(pass.settings.source);
        if (!own->chd || own->sectorSize != disc.sectorSize || own->stream.size != disc.stream.size)
            own.reset();
        else
        {
            own->checkReads = disc.checkReads;
            own->chd->setSpool(disc.chd->spool());
        }
    }
    std::vector<std::exception_ptr> errors(jobs.size());
    std::vector<char> finished(jobs.size(), 0);
    std::atomic<size_t> next{0};
    auto work = [&](Disc& from, std::mutex& lock)
    {
        for (size_t i; (i = next.fetch_add(1)) < jobs.size() && reading.failed.load() > i;)
        {
            try
            {
                finished[i] = processXA(from, jobs[i], pass, reading, totalSectors, i, &lock);
            }
            catch (...)
            {
                errors[i] = std::current_exception();
                size_t failed = reading.failed.load();
                while (i < failed && !reading.failed.compare_exchange_weak(failed, i))
                {
                }
            }
        }
    };
    std::thread helper([&] { own ? work(*own, ownLock) : work(disc, reading.discLock); });
    work(disc, reading.discLock);
    helper.join();
    if (own) disc.checksumFailures.insert(own->checksumFailures.begin(), own->checksumFailures.end());
    for (const std::exception_ptr& error : errors)
        if (error) std::rethrow_exception(error);
    return std::all_of(finished.begin(), finished.end(), [](char done) { return done != 0; });
}

bool processXA(Disc& disc, const XaJob& job, Pass& pass, PassReading& reading, uint64_t totalSectors,
               size_t order, std::mutex* discLock)
{
    const uint64_t count = sectorsOf(job.file.size);
    if (count == 0) return true;
    ExtractionSettings& settings = pass.settings;
    if (settings.cancel.load()) return false;

    // A counting pass notes a start per sector: room for them all at once,
    // as far as the image holds sectors (the size is only a number read
    // from the disc).
    if (pass.dry && order < pass.starts.size())
        pass.starts[order].reserve(static_cast<size_t>(std::min(count, discSectorCount(disc))));
    XaFileDecoder decoder(pass, job.file.path, job.gapMs,
                          order < pass.starts.size() ? &pass.starts[order] : nullptr);
    // Sectors are read in runs and decoded a run at a time (see
    // XaFileDecoder). The next run is read on a thread of its own while this
    // one is decoded: reading is a good part of the work, and the decoding
    // of the longest file is what the others wait for. A read error surfaces
    // after the sectors before the first unreadable one were decoded, as if
    // read singly; cancel is looked at between runs, a few milliseconds
    // apart.
    constexpr uint32_t RUN = 256;
    struct Run
    {
        ScratchBuffer buffer{static_cast<size_t>(RUN) * XA_RAW_SECTOR};
        uint32_t count = 0;    // sectors asked for
        uint32_t readable = 0; // of which read
        std::string error;     // when fewer: what to report, told at once
    };
    Run runs[2];
    auto read = [&](uint64_t k, Run& into)
    {
        into.count = static_cast<uint32_t>(std::min<uint64_t>(RUN, count - k));
        const uint32_t first = job.file.lba + static_cast<uint32_t>(k);
        uint8_t* out = into.buffer.as<uint8_t>();
        into.readable = 0;
        std::lock_guard<std::mutex> lock(discLock ? *discLock : reading.discLock);
        if (disc.sectorSize != kSectorRaw)
        {
            into.error = readErrorText(disc, job.file.path);
            return;
        }
        if (readRawSectors(disc, first, into.count, out))
            into.readable = into.count;
        else
            while (into.readable < into.count &&
                   readRawSector(disc, first + into.readable, out + into.readable * XA_RAW_SECTOR))
                ++into.readable;
        if (into.readable < into.count) into.error = readErrorText(disc, job.file.path);
    };
    read(0, runs[0]);
    TaskThread reader; // after the runs: stops (finishing its read) before they go
    for (uint64_t k = 0; k < count; k += RUN)
    {
        Run& run = runs[(k / RUN) % 2];
        if (k > 0)
            if (std::exception_ptr error = reader.wait()) std::rethrow_exception(error);
        // Nothing is read past an unreadable sector.
        if (k + RUN < count && run.readable == run.count)
            reader.start([&, next = k + RUN] { read(next, runs[(next / RUN) % 2]); });
        // Progress moves at every 256th sector read by either file.
        uint64_t before = reading.sectorsRead.fetch_add(run.readable);
        uint64_t after = before + run.readable;
        if ((before >> 8) != (after >> 8))
        {
            double done = static_cast<double>(after & ~uint64_t(0xFF)) / static_cast<double>(totalSectors);
            float value = static_cast<float>(pass.dry ? done * 0.1 : done * 0.88 + 0.1);
            std::lock_guard<std::mutex> lock(pass.lock);
            if (value > settings.progress.load()) settings.progress.exchange(value);
        }
        decoder.feedSectors(run.buffer.as<uint8_t>(), run.readable);
        if (run.readable < run.count) throw ExtractError(run.error);
        if (k + RUN < count && (settings.cancel.load() || reading.failed.load() < order))
        {
            decoder.cancel();
            return false;
        }
    }
    decoder.finish();
    return true;
}

bool copyLevelFile(Disc& disc, const LevelJob& job, ExtractionSettings& settings, uint64_t& sectorsDone,
                   uint64_t totalSectors)
{
    const IsoFile& file = job.file;
    setCurrentFile(settings, job.dest);
    // The size is only a number read from the disc: it is believed once the
    // file is known to fit in the image, so it can never ask for more memory
    // than the image holds.
    if (file.size > 0 && !fileInImage(disc, file))
        throw ExtractError(Text_Format(R_("Read error in %s"), file.path.c_str()));
    ByteList buffer(file.size, 0);
    uint8_t sector[kSectorData];
    const uint64_t sectors = sectorsOf(file.size);
    for (uint64_t n = 0; n < sectors; ++n)
    {
        if (settings.cancel.load()) return false;
        if (!readSector(disc, file.lba + static_cast<uint32_t>(n), sector))
            throw ExtractError(readErrorText(disc, file.path));
        size_t offset = static_cast<size_t>(n) * kSectorData;
        std::copy_n(sector, std::min<size_t>(kSectorData, buffer.size() - offset), buffer.begin() + offset);
        sectorsDone += 1;
    }
    const bool bank = endsWith(job.dest, ".SND");
    if (bank) buffer = convertSnd(buffer, file.path);
    writeWholeFile(outputPathFor(settings.outputDir, job.dest), buffer.data(), buffer.size());
    // An image whose level files are all empty has no sectors to count.
    double part = totalSectors ? static_cast<double>(sectorsDone) / static_cast<double>(totalSectors) : 1.0;
    settings.progress.exchange(static_cast<float>(0.98 + 0.02 * part));
    countWritten(settings);
    logLine(settings, (bank ? "converted " : "copied ") + file.path + " -> " + job.dest);
    return true;
}

static bool installFromDisc(ExtractionSettings& settings)
{
    if (settings.outputDir.empty())
    {
        reportFailure(settings, R_("No output folder set"));
        return false;
    }
    if (!settings.sourceProblem.empty())
    {
        reportFailure(settings, settings.sourceProblem);
        return false;
    }
    // A drive (or a folder on its disc) is read once into a scratch image,
    // which the rest reads like a BIN file; a folder is no disc at all.
    DriveCopy copy;
    ArchiveScratch unpacked; // goes after the disc read from it, however the install ends
    std::filesystem::path source = settings.source;
    const InstallSource kind = Install_ClassifySource(pathText(settings.source));
    switch (kind.kind)
    {
        case InstallSourceKind::Drive:
        case InstallSourceKind::DriveMount:
            if (!readDriveOnce(settings, kind.device, copy))
            {
                reportCancelled(settings);
                return false;
            }
            if (settings.keepImage) keepDriveImage(settings, copy);
            if (settings.cancel.load())
            {
                reportCancelled(settings);
                return false;
            }
            source = copy.path();
            break;
        case InstallSourceKind::Archive:
        {
            std::filesystem::path image;
            if (!Archive_TakeOut(settings, settings.source, unpacked, image))
            {
                reportCancelled(settings);
                return false;
            }
            source = pathFromUtf8(Launcher_DiscBinPath(pathText(image)));
            break;
        }
        case InstallSourceKind::PsxFolder:
            reportFailure(settings, Text_Translate(kPsxFolderRefusal));
            return false;
        case InstallSourceKind::GameFolder:
            reportFailure(settings, Text_Format(R_("%s already holds the game's files: choose it as the game "
                                                   "folder, nothing needs installing"),
                                                pathText(settings.source).c_str()));
            return false;
        case InstallSourceKind::OtherFolder:
            reportFailure(settings,
                          Text_Format(R_("%s is a folder, not a disc image, a drive, or the game's files"),
                                      pathText(settings.source).c_str()));
            return false;
        default:
            break;
    }
    Disc disc(source);
    disc.unreadable = copy.unreadable;
    if (disc.stream.fail())
    {
        reportFailure(settings, Text_Format(R_("Cannot open %s"), pathText(settings.source).c_str()));
        return false;
    }
    // A read the system refused while the disc was being looked at leaves
    // it half seen: never taken for another kind of disc, or fewer files.
    auto refused = [&]
    {
        if (!disc.stream.ioError) return false;
        reportFailure(settings, Text_Format(R_("Read error in %s: %s"), pathText(settings.source).c_str(),
                                            std::system_category().message(disc.stream.ioError).c_str()));
        return true;
    };
    if (refused()) return false;
    if (disc.sectorSize == 0)
    {
        reportFailure(settings,
                      disc.error.empty() ? R_("Not a CD image: no ISO9660 file system found") : disc.error);
        return false;
    }
    // The sectors are read anyway: a damaged dump is still installed, and
    // the count of its bad sectors is told at the end.
    disc.checkReads = true;
    auto done = [&]
    {
        {
            // Both passes' helpers add to it as their tracks end.
            std::lock_guard<std::mutex> lock(settings.mutex);
            std::sort(settings.silencedTracks.begin(), settings.silencedTracks.end());
        }
        settings.badSectors.exchange(
            static_cast<int32_t>(std::min<size_t>(disc.checksumFailures.size(), INT32_MAX)));
        reportDone(settings);
    };
    std::vector<IsoFile> files = listFiles(disc);
    if (refused()) return false;
    if (files.empty())
    {
        reportFailure(settings, R_("No files found on the disc"));
        return false;
    }

    std::vector<XaJob> xaJobs = planXaJobs(files, settings);
    if (xaJobs.empty())
    {
        std::vector<IsoFile> udfFiles = listUdfFiles(disc);
        if (refused()) return false;
        if (!udfFiles.empty()) files = std::move(udfFiles);
        if (!copyPcGame(disc, files, settings))
        {
            reportCancelled(settings);
            return false;
        }
        done();
        return true;
    }
    if (disc.sectorSize != kSectorRaw)
    {
        reportFailure(settings, R_("This is the PSX release: its audio is only in a raw .bin image (with its "
                                   ".cue), not in an .iso"));
        return false;
    }
    // What the drive could not read of the audio becomes silence, before
    // either pass reads it; the rest stays unreadable.
    std::vector<IsoFile> xaFiles;
    for (const XaJob& job : xaJobs) xaFiles.push_back(job.file);
    const SilencedSectors silenced = silenceXaSectors(disc, xaFiles, copy);
    uint64_t xaSectors = 0;
    for (const XaJob& job : xaJobs) xaSectors += sectorsOf(job.file.size);
    std::vector<LevelJob> levelJobs = planLevelFiles(files);
    uint64_t levelSectors = 0;
    for (const LevelJob& job : levelJobs) levelSectors += sectorsOf(job.file.size);

    // A CHD's XA hunks are decompressed once: the counting pass keeps them
    // in a spool beside the install folder, which the writing pass reads
    // back from the page cache. Only when the disk has room for the spool
    // (2448 bytes a frame, its subcode kept) besides everything the install
    // writes (at most 8064 bytes of WAV a sector): else the writing pass
    // decompresses them again.
    if (disc.chd)
        disc.chd->setSpool(ChdSpool::create(settings.outputDir, disc.chd->hunkBytes(), disc.chd->hunkCount(),
                                            xaSectors * (2448 + 8064) + levelSectors * 2 * kSectorData +
                                                4 * uint64_t(disc.chd->hunkBytes())));

    // The writing pass reads every XA sector again and checks it then. It
    // decodes each sector from where the counting pass found its stream.
    Pass counting{settings, settings.outputDir, true, 0};
    counting.starts.resize(xaJobs.size());
    disc.checkReads = false;
    bool counted = runPass(disc, xaJobs, counting, xaSectors);
    disc.checkReads = true;
    if (!counted)
    {
        reportCancelled(settings);
        return false;
    }
    int32_t total = counting.tracks + static_cast<int32_t>(levelJobs.size()) + 2;
    settings.total.exchange(total);
    settings.left.exchange(total);
    settings.phase.exchange(ExtractionPhase::Extracting);
    std::error_code ec;
    std::filesystem::create_directories(settings.outputDir, ec);

    // The counting pass's read-ahead goes: the writing pass reads the hunks
    // the spool kept back itself.
    if (disc.chd) disc.chd->setSpool(disc.chd->spool());
    Pass writing{settings, settings.outputDir, false, 0};
    writing.starts = std::move(counting.starts);
    writing.silenced = &silenced;
    if (!runPass(disc, xaJobs, writing, xaSectors))
    {
        reportCancelled(settings);
        return false;
    }
    if (disc.chd) disc.chd->setSpool(nullptr); // its space is the level files' now
    uint64_t levelDone = 0;
    for (const LevelJob& job : levelJobs)
        if (!copyLevelFile(disc, job, settings, levelDone, levelSectors))
        {
            reportCancelled(settings);
            return false;
        }
    writeGreetBsm(settings);
    writeMusicVoiceBsv(settings);
    done();
    return true;
}

bool extractXaAudio(ExtractionSettings* settings)
{
    if (!settings) return false;
    settings->progress.exchange(0.0f);
    settings->total.exchange(0);
    settings->written.exchange(0);
    settings->left.exchange(0);
    settings->badSectors.exchange(0);
    {
        std::lock_guard<std::mutex> lock(settings->mutex);
        settings->currentFile.clear();
        settings->error.clear();
        settings->silencedTracks.clear();
        settings->keptImage.clear();
        settings->keptCrc32.clear();
        settings->keptSha1.clear();
    }
    settings->phase.exchange(ExtractionPhase::Reading);
    // The job's working buffers go when it ends, however it ends.
    struct Trim
    {
        ~Trim() { scratchTrim(); }
    } trim;
    try
    {
        return installFromDisc(*settings);
    }
    catch (const ExtractError& e)
    {
        reportFailure(*settings, e.what());
    }
    catch (const std::bad_alloc&)
    {
        reportFailure(*settings, R_("Out of memory"));
    }
    catch (const std::exception& e)
    {
        reportFailure(*settings, e.what());
    }
    return false;
}
