// pictures and convert-page: the level page files from a terminal.
#include "commands.h"

#include "langexport/langexport.h"
#include "langexport/langexport_pictures.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// The page file read as the export reads one: a regular file of at most
// kPageFileMaxBytes, so that a FIFO or a device cannot hold the command.
bool ReadWhole(const char* path, std::string& out)
{
    return ReadFile(path, out, kPageFileMaxBytes);
}

// Printed with every read failure, because the read gives back only success or failure and not a
// reason.
const char* const kReadLimits = "a regular file of at most 32 MB is read";

uint16_t Le16(const std::string& data, uint64_t at)
{
    // Little-endian with no bounds check: bytes 0x34 0x12 give 0x1234, and the caller must know
    // that at + 1 lies inside data.
    return static_cast<uint16_t>(uint8_t(data[at]) | uint8_t(data[at + 1]) << 8);
}

uint32_t Le32(const std::string& data, uint64_t at)
{
    // Two halves are joined low half first: bytes 78 56 34 12 give 0x12345678.
    return Le16(data, at) | uint32_t(Le16(data, at + 2)) << 16;
}
} // namespace

namespace
{
int Pictures(int argc, char** argv)
{
    const char* pngDir = nullptr;
    const char* file = nullptr;
    bool usage = false;
    // Parsing stops at the first bad argument. A lone "-" counts as the page file, while a second
    // file or an unknown option is a usage error.
    for (int i = 1; i < argc && !usage; ++i)
    {
        if (strcmp(argv[i], "--png") == 0 && i + 1 < argc)
            pngDir = argv[++i];
        else if (!file && (argv[i][0] != '-' || argv[i][1] == '\0'))
            file = argv[i];
        else
            usage = true;
    }
    if (usage || !file)
    {
        fprintf(stderr, "Usage: quillmere pictures [--png DIR] PAGEFILE\n");
        return 2;
    }
    std::string data;
    if (!ReadWhole(file, data))
    {
        fprintf(stderr, "quillmere pictures: cannot read %s (%s)\n", file, kReadLimits);
        return 1;
    }
    bool converted = false;
    PageData page;
    std::vector<Picture> pictures;
    // The file must pass PageFile_ToPc, and its result must pass ReadPictures; if either step
    // fails, the command rejects the file.
    if (!PageFile_ToPc(std::move(data), page, converted) || !ReadPictures(*page, pictures))
    {
        fprintf(stderr, "quillmere pictures: %s is not a page file this tool can read\n", file);
        return 1;
    }
    if (pngDir)
    {
        std::error_code error;
        // The directory is made before any row is printed, so a directory that cannot be made
        // fails the command before any output.
        fs::create_directories(pngDir, error);
        if (error)
        {
            fprintf(stderr, "quillmere pictures: cannot make %s: %s\n", pngDir, error.message().c_str());
            return 1;
        }
    }
    // ReadPictures has checked that the directory and the whole table lie in
    // the data.
    const std::string& bytes = *page;
    // The 32-bit word at byte 20 gives an offset, and the word 10 bytes past that offset gives the
    // start of the picture table.
    uint32_t table = Le32(bytes, Le32(bytes, 20) + 10);
    for (size_t i = 0; i < pictures.size(); ++i)
    {
        const Picture& p = pictures[i];
        // Entries are 10 bytes apart, and the sum is computed in 64 bits so it cannot wrap:
        // picture 3's entry starts at table + 30.
        uint64_t entry = table + 10 * uint64_t(i);
        // The columns are: index, width, height, format, the 16-bit value at entry+8, the signed
        // 16-bit values at entry and entry+4, and the picture's hash.
        printf("%zu\t%u\t%u\t%u\t%u\t%d\t%d\t%016" PRIx64 "\n", i, p.width, p.height, p.format,
               unsigned(Le16(bytes, entry + 8)), int(int16_t(Le16(bytes, entry))),
               int(int16_t(Le16(bytes, entry + 4))), PictureHash(p));
        // A picture of width 0 still gets a row but no PNG.
        if (pngDir && p.width != 0)
        {
            fs::path png = fs::path(pngDir) / (std::to_string(i) + ".png");
            if (!WritePicturePng(p, png))
            {
                fprintf(stderr, "quillmere pictures: cannot write %s\n", png.c_str());
                return 1;
            }
        }
    }
    // A write error on stdout, such as a full disk behind a redirection, turns into exit status 1.
    return fflush(stdout) == 0 ? 0 : 1;
}

int ConvertPage(int argc, char** argv)
{
    // The command takes exactly IN and OUT, with no options.
    if (argc != 3)
    {
        fprintf(stderr, "Usage: quillmere convert-page IN OUT\n");
        return 2;
    }
    std::string data;
    if (!ReadWhole(argv[1], data))
    {
        fprintf(stderr, "quillmere convert-page: cannot read %s (%s)\n", argv[1], kReadLimits);
        return 1;
    }
    bool converted = false;
    PageData page;
    if (!PageFile_ToPc(std::move(data), page, converted))
    {
        fprintf(stderr, "quillmere convert-page: %s is not a page file this tool can convert\n", argv[1]);
        return 1;
    }
    // Opening with trunc empties OUT, so a shorter result leaves no tail of an older file behind.
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(page->data(), std::streamsize(page->size()));
    out.close();
    // The stream's failbit sticks once set, so this one check covers a failed open, write or
    // close.
    if (!out)
    {
        fprintf(stderr, "quillmere convert-page: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}

// Memory that runs out while a page file is worked on ends the command with
// a message, not an abort.
template <int (*Command)(int, char**)> int Guarded(const char* name, int argc, char** argv)
{
    // The template parameter fixes the command at compile time, making each wrapper its own
    // instance. Only bad_alloc is caught here; other exceptions pass through.
    try
    {
        return Command(argc, argv);
    }
    catch (const std::bad_alloc&)
    {
        fprintf(stderr, "quillmere %s: not enough memory\n", name);
        return 1;
    }
}
} // namespace

int Cli_Pictures(int argc, char** argv)
{
    return Guarded<Pictures>("pictures", argc, argv);
}

int Cli_ConvertPage(int argc, char** argv)
{
    return Guarded<ConvertPage>("convert-page", argc, argv);
}
