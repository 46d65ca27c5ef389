// Disc images: an opened ISO, raw CUE/BIN, CloneCD, Alcohol or CHD image with
// its sector geometry, sector reads, and the two file-system readers (ISO 9660 with
// Joliet, UDF) that turn an image into a flat list of files with full paths.
//
// Every reader here returns false / an empty list on bad input and never
// throws; the wording of failures belongs to the callers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

// The image file. Reads are positioned (no shared seek offset), but the state
// left by the last read is kept like a stream's, because callers tell "could not
// be read at all" from "read, but not a disc" by it after construction.
struct DiscStream
{
    int fd = -1;
    uint64_t size = 0;  // bytes in the file when it was opened
    bool failed = true; // the last open or read failed
    int error = 0;      // the system's reason (errno) when it failed; 0 for a file cut short
    int ioError = 0;    // the reason of the first read the system refused, kept: a listing
                        // that met one is not the disc's whole listing

    bool fail() const { return failed; }
    bool good() const { return !failed; }
    explicit operator bool() const { return !failed; }
    void clear() { failed = fd < 0; }
};

class ChdImage;
class DriveImage;

// Where a descriptor (CloneCD .ccd, Alcohol .mds) puts the data track in its
// image file: `sectors` sectors from byte `start`, `stride` bytes apart, each
// showing its first `bytes` (2352 raw, or 2048 of user data); a stride beyond
// them holds subcode, which is skipped. The track reads as the file a CUE
// sheet would name for it. A stride of 0: the file is read as it is.
struct DiscTrackMap
{
    uint64_t start = 0;
    uint64_t sectors = 0;
    uint32_t stride = 0;
    uint32_t bytes = 0;
};

// One opened image. The geometry is found by content at construction and never
// changes; sectorSize 0 means no known geometry fits (not a disc).
//
// A CHD is read as the file of its first data track: `stream.size` is that
// track's size, and every read below goes to its frames. A CloneCD or Alcohol
// set is opened by its descriptor or by its image file alike (the one finds
// the other beside it) and read the same way, through `track`.
struct Disc
{
    explicit Disc(const std::filesystem::path& path);
    ~Disc();
    Disc(const Disc&) = delete;
    Disc& operator=(const Disc&) = delete;

    DiscStream stream;
    uint64_t sectorSize = 0; // 2048, 2352, or 0
    uint64_t dataOffset = 0; // 0, 24 (Mode 2 Form 1) or 16 (Mode 1)
    std::unique_ptr<ChdImage> chd;
    DiscTrackMap track; // a descriptor's data track in `stream`'s file
    // A drive's disc, read as a raw image of its data track.
    std::unique_ptr<DriveImage> drive;
    // Sectors the image must not be believed for (sorted): a drive could not
    // read them when the image was made from it. A read that touches one
    // fails as the drive's read did.
    std::vector<uint32_t> unreadable;
    // Why a file that was read is no disc, when more can be said than
    // sectorSize 0 says (a CHD that is damaged, no CD, or needs its parent);
    // a message for the user.
    std::string error;
    // Set when a read failed because the image is damaged where it was read (a
    // CHD hunk that fails its checksum); a message for the user naming the
    // sector. Left until the next such failure.
    std::string damage;
    // When set, every raw sector read below has its error detection code
    // checked, and those that fail are collected, each once however often it
    // is read. Reads still succeed: the bytes are the image's.
    bool checkReads = false;
    std::set<uint32_t> checksumFailures;
};

constexpr uint32_t kSectorData = 2048; // user-data bytes of a sector
constexpr uint32_t kSectorRaw = 2352;  // bytes of a stored raw sector

using DiscExtent = std::pair<uint32_t, uint32_t>; // first sector, length in bytes

// One file found on a disc. Exactly one storage form applies: `data` when not
// empty; else the concatenation of `extents` when not empty; else `size` bytes
// from sector `lba` on.
struct IsoFile
{
    std::string path; // from the root, "/"-joined, no leading or trailing "/", UTF-8
    uint32_t lba = 0;
    uint32_t size = 0;
    std::vector<DiscExtent> extents;
    std::vector<uint8_t> data;
};

// The path of the file to open as a disc for the path the user chose: a ".cue"
// sheet resolves to the BIN file its first FILE line names (empty when it names
// none or cannot be read); any other path is returned as it is (a ".ccd" or
// ".mds" descriptor is opened as the disc, which finds its image file).
// Empty when the sheet names no data file (errno 0) or cannot be read (errno
// says why).
std::string Launcher_DiscBinPath(const std::string& path);

// Number of sectors whose whole user data lies inside the image (0 when the
// image is not a disc). No file or directory read from the image can be longer
// than this many sectors, which bounds every allocation made for one.
uint64_t discSectorCount(const Disc& disc);

// User-data read of absolute sector `sector`: 2048 bytes into `out`.
bool readSector(Disc& disc, uint32_t sector, uint8_t* out);
// User data of `count` consecutive sectors from `first` (no 32-bit wrap), packed
// 2048 bytes each into `out`; read in large runs. False when any is unreadable.
bool readSectors(Disc& disc, uint32_t first, uint32_t count, uint8_t* out);
// Raw read of absolute sector `sector` (only when sectorSize is 2352): the whole
// stored 2352-byte sector, sync and headers included, into `out`.
bool readRawSector(Disc& disc, uint32_t sector, uint8_t* out);
// Raw read of `count` consecutive stored sectors, 2352 bytes each, in one run.
bool readRawSectors(Disc& disc, uint32_t first, uint32_t count, uint8_t* out);

// Whether all `size` bytes of the file lie inside the image. Callers check this
// before they allocate a buffer of the file's size, which is only a number
// read from the disc.
bool fileInImage(const Disc& disc, const IsoFile& file);
// The user data of the file's sector `index` (from 0 within the file) into a
// 2048-byte `out`; embedded data is served from memory (zero-padded).
bool readFileSector(Disc& disc, const IsoFile& file, uint32_t index, uint8_t* out);
// Sectors index .. index + count - 1 of the file, 2048 bytes each into `out`,
// read in as few runs as the file's storage allows.
bool readFileSectors(Disc& disc, const IsoFile& file, uint32_t index, uint32_t count, uint8_t* out);

// Every file of the image's ISO 9660 tree, or of its Joliet tree when it has
// one, in depth-first on-disc order; empty when there is no usable file system.
std::vector<IsoFile> listFiles(Disc& disc);
// Appends the files of one directory (first sector, length in bytes) and,
// recursively, of its subdirectories. `prefix` is empty for the root, else ends
// in "/". Depth 0 is the root; directories deeper than 16 are not read.
void walkDirectory(Disc& disc, uint32_t sector, uint32_t length, const std::string& prefix,
                   std::vector<IsoFile>& out, bool joliet, int depth);
// Big-endian UTF-16 (Joliet and UDF 16-bit names) to UTF-8. A last odd byte is
// ignored; a lone surrogate becomes U+FFFD.
std::string jolietName(const uint8_t* bytes, size_t length);

// What a lookup by path found in the ISO 9660 / Joliet tree.
enum class DiscLookup
{
    NoTree,  // the image has no ISO 9660 file system
    Missing, // no file or folder of that name
    Folder,  // the path names a folder
    File,    // the path names a file (written to `out`)
};
// Looks up one "/"-joined path (no leading "/") in the tree listFiles reads,
// reading only the directories on its way: the file is the one the by-path
// view would serve for the same path.
DiscLookup findIsoFile(Disc& disc, const std::string& path, IsoFile& out);

// Whether the image's volume recognition sequence announces UDF.
bool hasUdfRecognition(Disc& disc);

// Every file of the image's UDF tree (one directly addressed partition, 2048-byte
// blocks), in depth-first on-disc order; empty when it has none this can read.
std::vector<IsoFile> listUdfFiles(Disc& disc);
