// verify: whether a dump of a disc is sound, sector by sector, and which of
// its files a damaged stretch touches.
#include "commands.h"

#include "disc/chd_image.h"
#include "disc/disc_files.h"
#include "disc/image_check.h"

#include <cstdio>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// The most file names listed for one damaged run. filesOfRuns counts the rest in `more`, which is
// printed as "and N more".
constexpr size_t kNamesPerRun = 8;

// A raw image whose volume descriptor is damaged has no geometry found by
// content; sync patterns at its first two sectors still show how it is stored,
// and verifying exactly such a dump is the point.
void assumeRawWhenSynced(Disc& disc)
{
    // Nothing changes when a geometry was already found, an error is set, or the file is not open.
    if (disc.sectorSize != 0 || !disc.error.empty() || disc.stream.fd < 0) return;
    // A CHD whose sectors are not raw is left alone.
    if (disc.chd && disc.chd->sectorBytes() != kSectorRaw) return;
    // Both probed sectors must fit inside the stream.
    if (disc.stream.size < 2 * kSectorRaw) return;
    // Raw geometry is set before the two reads and taken back if either read fails or lacks the
    // sync bytes. That leaves sectorSize at 0, and the caller then reports that this is no image
    // it reads.
    disc.sectorSize = kSectorRaw;
    disc.dataOffset = 24;
    static const uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    uint8_t s[2][kSectorRaw];
    if (!readRawSector(disc, 0, s[0]) || !readRawSector(disc, 1, s[1]) || memcmp(s[0], sync, 12) != 0 ||
        memcmp(s[1], sync, 12) != 0)
    {
        disc.sectorSize = 0;
        return;
    }
    // If byte 15 of sector 0 is 1, the data offset becomes 16; any other value keeps 24.
    disc.dataOffset = s[0][15] == 1 ? 16 : 24;
}

std::vector<IsoFile> listing(Disc& disc, const char** tree)
{
    // A UDF tree is tried first. An empty result, whether there is no UDF or it lists no files,
    // falls back to ISO 9660.
    std::vector<IsoFile> files = listUdfFiles(disc);
    *tree = "UDF";
    if (files.empty())
    {
        files = listFiles(disc);
        *tree = "ISO 9660";
    }
    return files;
}

std::string sectorsText(const DamagedRun& run)
{
    // A single sector prints as "sector 100", and a run from 100 to 104 as "sectors 100-104".
    return run.first == run.last ? "sector " + std::to_string(run.first)
                                 : "sectors " + std::to_string(run.first) + "-" + std::to_string(run.last);
}

} // namespace

int Cli_Verify(int argc, char** argv)
{
    const char* usage = "verify [--speed N] IMAGE";
    const char* image = nullptr;
    std::string drive;
    uint32_t speed = 0;
    for (int i = 1; i < argc; ++i)
    {
        if (int taken = Cli_SpeedOption(argc, argv, i, speed); taken != 0)
        {
            if (taken < 0) return 2;
            continue;
        }
        if (strcmp(argv[i], "-h") == 0 || strcmp(argv[i], "--help") == 0)
        {
            printf("Usage: quillmere %s\n"
                   "Checks every sector of a raw disc image (BIN or CUE, CHD, a CloneCD set by its\n"
                   ".ccd or .img, an Alcohol set by its .mds or .mdf) or of the disc in a drive\n"
                   "(its device, or the folder its disc is mounted at): sync pattern, header\n"
                   "address, mode, error detection code and parity, and names the files that each\n"
                   "damaged run of sectors touches. Exit status: 0 sound, 1 damaged, 2 not a disc\n"
                   "image this reads.\n",
                   usage);
            return 0;
        }
        // An option other than a lone "-", or a second image, is a usage error.
        if ((argv[i][0] == '-' && argv[i][1] != '\0') || image)
        {
            fprintf(stderr, "Usage: quillmere %s\n", usage);
            return 2;
        }
        image = argv[i];
    }
    if (!image)
    {
        fprintf(stderr, "Usage: quillmere %s\n", usage);
        return 2;
    }

    // An archive gives its one image, and any other source passes through unchanged. drive owns
    // the string that image points into for the rest of the function.
    drive = Cli_TakeOutOfArchive("verify", Cli_ImageOf(image));
    if (drive.empty()) return 2;
    image = drive.c_str();
    std::string bin = Launcher_DiscBinPath(image);
    if (bin.empty())
    {
        if (errno)
            fprintf(stderr, "quillmere verify: cannot read %s: %s\n", image, strerror(errno));
        else
            fprintf(stderr, "quillmere verify: %s: the CUE sheet names no data file\n", image);
        return 2;
    }
    Disc disc(bin);
    // Status 2, here and below, means nothing could be checked; it is kept apart from 1, which
    // means damage was found.
    if (disc.stream.fd < 0)
    {
        fprintf(stderr, "quillmere verify: cannot open %s\n", bin.c_str());
        return 2;
    }
    assumeRawWhenSynced(disc);
    if (disc.sectorSize == 0)
    {
        fprintf(stderr, "quillmere verify: %s: %s\n", bin.c_str(),
                disc.error.empty()
                    ? "not a disc image this reads (.iso, .bin, .cue, .chd, .ccd, .img, .mds, .mdf)"
                    : disc.error.c_str());
        return 2;
    }

    const char* tree = "";
    std::vector<IsoFile> files = listing(disc, &tree);
    // Only 2352-byte sectors carry what checkRawImage tests. A 2048-byte image is judged by its
    // file listing alone and gets 1 when it lists no file.
    if (disc.sectorSize != kSectorRaw)
    {
        printf("%s: %s of 2048-byte sectors, which keep no sync pattern, headers or checksums:\n"
               "there is nothing to check but its file system (%s, %zu files listed).\n",
               image, disc.chd ? "a CHD whose data track is stored" : "an ISO image", tree, files.size());
        return files.empty() ? 1 : 0;
    }

    SectorReport report = checkRawImage(disc);
    printf("%s: %llu sectors of 2352 bytes\n", image, static_cast<unsigned long long>(report.sectors));
    // Undamaged kinds are listed one by one, while all damaged kinds are summed into a single
    // line.
    for (size_t k = 0; k < kSectorKinds; ++k)
        if (report.counts[k] > 0 && !isDamaged(SectorKind(k)))
            printf("  %-15s %10llu\n", sectorKindText(SectorKind(k)),
                   static_cast<unsigned long long>(report.counts[k]));
    const uint64_t damaged = report.damaged();
    if (damaged > 0) printf("  %-15s %10llu\n", "damaged", static_cast<unsigned long long>(damaged));

    // names is indexed in step with report.runs.
    std::vector<RunFiles> names = filesOfRuns(files, report.runs, kNamesPerRun);
    for (size_t r = 0; r < report.runs.size(); ++r)
    {
        const DamagedRun& run = report.runs[r];
        std::string line = sectorsText(run) + ": " + sectorKindText(run.kind) + " (";
        // A run that touches no listed file says so, instead of leaving the brackets empty.
        if (names[r].paths.empty()) line += "no file";
        for (size_t i = 0; i < names[r].paths.size(); ++i) line += (i ? ", " : "") + names[r].paths[i];
        if (names[r].more) line += " and " + std::to_string(names[r].more) + " more";
        line += ")";
        printf("%s\n", line.c_str());
    }
    // A sound dump returns 0 only if the flush also succeeds; a damaged one returns 1 whatever the
    // flush does.
    if (damaged == 0)
    {
        printf("The dump is sound.\n");
        return fflush(stdout) == 0 ? 0 : 1;
    }
    printf("The dump is damaged: %llu sector%s in %zu run%s.\n", static_cast<unsigned long long>(damaged),
           damaged == 1 ? "" : "s", report.runs.size(), report.runs.size() == 1 ? "" : "s");
    fflush(stdout);
    return 1;
}
