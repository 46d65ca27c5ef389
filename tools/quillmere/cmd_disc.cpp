// ls and cat: a disc image's files as the launcher sees them.
#include "commands.h"

#include "disc/disc_files.h"
#include "extract/archive_source.h"
#include "extract/output_files.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr uint32_t kCatRunSectors = 1024; // 2 MB per read and write

struct DiscArgs
{
    DiscTree tree = DiscTree::Auto;
    uint32_t speed = 0;
    std::vector<std::string> operands;
};

// Parses [--iso9660|--udf] and the operands; false (with a message) on misuse.
bool parseArgs(int argc, char** argv, size_t operands, const char* usage, DiscArgs& args)
{
    bool options = true;
    for (int i = 1; i < argc; ++i)
    {
        const char* a = argv[i];
        if (options && strcmp(a, "--") == 0)
            options = false;
        else if (options && strcmp(a, "--iso9660") == 0)
            args.tree = DiscTree::Iso9660;
        else if (options && strcmp(a, "--udf") == 0)
            args.tree = DiscTree::Udf;
        else if (int speed = options ? Cli_SpeedOption(argc, argv, i, args.speed) : 0; speed != 0)
        {
            if (speed < 0) return false; // told why
        }
        else if (options && a[0] == '-' && a[1] != '\0')
        {
            fprintf(stderr, "quillmere %s: unknown option '%s'\nUsage: quillmere %s\n", argv[0], a, usage);
            return false;
        }
        else
            args.operands.push_back(a);
    }
    if (args.operands.size() != operands)
    {
        fprintf(stderr, "Usage: quillmere %s\n", usage);
        return false;
    }
    args.operands[0] = Cli_ImageOf(args.operands[0].c_str());
    return true;
}

// An opened image and its listing.
struct Listing
{
    explicit Listing(const std::string& path) : disc(path) {}
    Disc disc;
    std::vector<IsoFile> files;
};

// Opens IMAGE (an ISO, a BIN, or a CUE sheet resolved to its BIN) and lists it
// with the chosen tree; prints the layer's message and returns null on failure.
std::unique_ptr<Listing> openImage(const char* command, const char* image, DiscTree tree)
{
    std::string bin = Launcher_DiscBinPath(image);
    std::string error;
    if (bin.empty())
        error = std::string("Neither a game folder nor a disc image the launcher can read (.iso, .bin, .cue, "
                            ".chd, .ccd, .img, .mds, .mdf, or a .zip or .7z holding one): ") +
                image;
    else
    {
        auto listing = std::make_unique<Listing>(bin);
        if (listDiscTree(listing->disc, tree, bin, listing->files, error)) return listing;
    }
    fprintf(stderr, "quillmere %s: %s\n", command, error.c_str());
    return nullptr;
}

bool flushStdout(const char* command)
{
    if (fflush(stdout) == 0 && !ferror(stdout)) return true;
    fprintf(stderr, "quillmere %s: cannot write to standard output\n", command);
    return false;
}

// Writes the file's bytes to standard output.
int catFile(Disc& disc, const IsoFile& file, const std::string& path, const char* image)
{
    if (!fileInImage(disc, file))
    {
        fprintf(stderr, "quillmere cat: %s: its data lies beyond the end of %s\n", path.c_str(), image);
        return 1;
    }
    uint32_t sectors = uint32_t((uint64_t(file.size) + kSectorData - 1) / kSectorData);
    std::vector<uint8_t> buf(size_t(std::min(sectors, kCatRunSectors)) * kSectorData);
    uint64_t left = file.size;
    for (uint32_t k = 0; k < sectors;)
    {
        uint32_t n = std::min(sectors - k, kCatRunSectors);
        if (!readFileSectors(disc, file, k, n, buf.data()))
        {
            fflush(stdout);
            fprintf(stderr, "quillmere cat: read error in %s\n", path.c_str());
            return 1;
        }
        size_t bytes = size_t(std::min<uint64_t>(left, uint64_t(n) * kSectorData));
        if (fwrite(buf.data(), 1, bytes, stdout) != bytes) break;
        left -= bytes;
        k += n;
    }
    return flushStdout("cat") ? 0 : 1;
}

int notFound(const std::string& path, bool isDir, const char* image)
{
    fprintf(stderr, "quillmere cat: %s: %s in %s\n", path.c_str(), isDir ? "is a folder" : "no such file",
            image);
    return 1;
}

// The scratch folder of the image taken out of an archive, for the whole run.
std::unique_ptr<ArchiveScratch> s_unpacked;
ExtractionSettings s_takeOut;

static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler cancels the take-out");

void cancelTakeOut()
{
    s_takeOut.cancel.store(true);
}

} // namespace

std::string Cli_TakeOutOfArchive(const char* command, const std::string& source)
{
    std::error_code ec;
    if (!Archive_IsArchiveName(source) || !std::filesystem::is_regular_file(source, ec)) return source;
    const char* tmp = getenv("TMPDIR");
    // The scratch folder is made beside the install folder: here $TMPDIR.
    s_takeOut.outputDir = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / "quillmere";
    s_unpacked = std::make_unique<ArchiveScratch>();
    Cli_CatchStopSignals(cancelTakeOut);
    std::filesystem::path image;
    bool taken = false;
    try
    {
        taken = Archive_TakeOut(s_takeOut, source, *s_unpacked, image);
    }
    catch (const ExtractError& e)
    {
        fprintf(stderr, "quillmere %s: %s\n", command, e.what());
        s_unpacked.reset();
        return {};
    }
    if (taken) Cli_RemoveOnStop(&s_unpacked->folder());
    // A signal that came while the image was taken out (and cancelled it, or
    // came too late to) ends the command here, the copy removed first.
    if (int signal = Cli_StopSignal(); signal != 0 || !taken)
    {
        Cli_RemoveOnStop(nullptr);
        s_unpacked.reset();
        exit(128 + (signal ? signal : SIGINT));
    }
    return pathText(image);
}

int Cli_Ls(int argc, char** argv)
{
    DiscArgs args;
    if (!parseArgs(argc, argv, 1, "ls [--iso9660|--udf] [--speed N] IMAGE", args)) return 2;
    args.operands[0] = Cli_TakeOutOfArchive("ls", args.operands[0]);
    if (args.operands[0].empty()) return 1;
    auto listing = openImage("ls", args.operands[0].c_str(), args.tree);
    if (!listing) return 1;
    for (const IsoFile& f : listing->files) fprintf(stdout, "%u\t%s\n", f.size, f.path.c_str());
    return flushStdout("ls") ? 0 : 1;
}

int Cli_Cat(int argc, char** argv)
{
    DiscArgs args;
    if (!parseArgs(argc, argv, 2, "cat [--iso9660|--udf] [--speed N] IMAGE PATH", args)) return 2;
    args.operands[0] = Cli_TakeOutOfArchive("cat", args.operands[0]);
    if (args.operands[0].empty()) return 1;
    const char* image = args.operands[0].c_str();
    std::string path = args.operands[1];
    size_t start = path.find_first_not_of('/'); // "/A/B" means the same as "A/B" here
    path.erase(0, start == std::string::npos ? path.size() : start);

    // Without UDF the file is found by reading only the directories on its
    // path: listing a large disc first costs more than reading the file.
    std::string bin = Launcher_DiscBinPath(image);
    if (!bin.empty() && args.tree != DiscTree::Udf)
    {
        Disc disc(bin);
        if (disc.stream.good() && disc.sectorSize != 0 &&
            (args.tree == DiscTree::Iso9660 || !hasUdfRecognition(disc)))
        {
            IsoFile file;
            switch (findIsoFile(disc, path, file))
            {
                case DiscLookup::File:
                    return catFile(disc, file, path, image);
                case DiscLookup::Folder:
                    return notFound(path, true, image);
                case DiscLookup::Missing:
                    return notFound(path, false, image);
                case DiscLookup::NoTree:
                    break; // the listing below words the failure
            }
        }
    }

    auto listing = openImage("cat", image, args.tree);
    if (!listing) return 1;
    // The last record of a path is the file, as in the by-path view.
    const IsoFile* file = nullptr;
    bool isDir = false;
    for (const IsoFile& f : listing->files)
    {
        if (f.path == path) file = &f;
        isDir =
            isDir || (f.path.size() > path.size() && f.path[path.size()] == '/' && f.path.starts_with(path));
    }
    if (!file) return notFound(path, isDir, image);
    return catFile(listing->disc, *file, path, image);
}
