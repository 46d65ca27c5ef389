// The PC release holds the game's files in the layout the game reads, so they
// are copied as they are, sector by sector, keeping the disc's letter case.
#include "extract/pc_copy.h"

#include "extract/disc_reads.h"
#include "extract/output_files.h"
#include "disc/reason_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

static const char* const PC_FOLDERS[] = {"References", "Levels", "Musics", "Voices", "Bonus"};

static bool equalsIgnoringCase(const std::string& a, const char* b)
{
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
    {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

static bool isPcGameFile(const std::string& path)
{
    size_t slash = path.find('/');
    if (slash == std::string::npos) return false;
    std::string top = path.substr(0, slash);
    for (const char* folder : PC_FOLDERS)
        if (equalsIgnoringCase(top, folder)) return isSafeRelativePath(path);
    return false;
}

bool copyPcGame(Disc& disc, const std::vector<IsoFile>& files, ExtractionSettings& settings)
{
    std::vector<const IsoFile*> selected;
    uint64_t totalBytes = 0;
    for (const IsoFile& file : files)
        if (isPcGameFile(file.path))
        {
            selected.push_back(&file);
            totalBytes += file.size;
        }
    if (selected.empty())
        throw ExtractError(
            R_("Neither .XA files (the PSX release) nor a Levels folder (the PC release) on the disc"));

    settings.total.exchange(static_cast<int32_t>(selected.size()));
    settings.left.exchange(static_cast<int32_t>(selected.size()));
    settings.phase.exchange(ExtractionPhase::Extracting);

    // Sectors are read in runs and written one by one, so that a cancel still
    // stops before the next sector is written.
    constexpr uint32_t RUN = 64;
    std::vector<uint8_t> buffer(static_cast<size_t>(RUN) * kSectorData);
    uint64_t copied = 0;
    for (const IsoFile* file : selected)
    {
        setCurrentFile(settings, file->path);
        InstallFile target; // removed unless whole: a cancel or a failure leaves no stub
        FILE* out = target.open(outputPathFor(settings.outputDir, file->path));

        const uint32_t sectors = static_cast<uint32_t>(sectorsOf(file->size));
        uint32_t remaining = file->size;
        for (uint32_t first = 0; first < sectors; first += RUN)
        {
            uint32_t count = std::min(RUN, sectors - first);
            uint32_t readable = count;
            if (!readFileSectors(disc, *file, first, count, buffer.data()))
            {
                // Find the first sector that cannot be read; those before it
                // are still copied.
                readable = 0;
                while (readable < count &&
                       readFileSector(disc, *file, first + readable, buffer.data() + readable * kSectorData))
                    ++readable;
            }
            for (uint32_t i = 0; i < count; ++i)
            {
                if (settings.cancel.load()) return false;
                if (i >= readable) throw ExtractError(readErrorText(disc, file->path));
                uint32_t part = std::min<uint32_t>(kSectorData, remaining);
                if (std::fwrite(buffer.data() + i * kSectorData, 1, part, out) != part) target.fail(errno);
                remaining -= part;
                copied += part;
                settings.progress.exchange(
                    totalBytes ? static_cast<float>(double(copied) / double(totalBytes)) : 1.0f);
            }
        }
        target.commit();
        countWritten(settings);
        logLine(settings, "copied " + file->path);
    }
    return true;
}
