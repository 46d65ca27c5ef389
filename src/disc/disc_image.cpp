// Opening an image, finding how its sectors are stored, reading them, and
// turning a CUE sheet into the path of its BIN file.
#include "disc/disc.h"

#include "disc/cd_drive.h"
#include "disc/chd_image.h"
#include "disc/drive_image.h"
#include "disc/image_set.h"
#include "disc/reason_text.h"
#include "disc/sector_check.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Geometries in the order they are tried. Mode 2 comes before Mode 1: a Mode 1
// image read at offset 24 shows its descriptor shifted by 8 bytes, so it cannot
// be mistaken, while the reverse order could misread some Mode 2 images.
struct Geometry
{
    uint64_t sectorSize;
    uint64_t dataOffset;
};
constexpr Geometry kGeometries[] = {{2048, 0}, {2352, 24}, {2352, 16}};

// Raw runs are read through a bounce buffer of this many sectors (about 600 KB):
// large enough that a run costs one system call per buffer, small enough to
// stay in the cache while the user data is copied out.
constexpr uint32_t kRawRunSectors = 256;

// `length` bytes of the file from `offset`; false when the file ends first or
// the system refuses them (then `stream.error` says why).
bool readFile(DiscStream& stream, uint64_t offset, uint8_t* dst, size_t length)
{
    while (length > 0)
    {
        if (offset > static_cast<uint64_t>(INT64_MAX)) break;
        ssize_t got = pread(stream.fd, dst, length, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        stream.error = got < 0 ? errno : 0;
        if (stream.error && !stream.ioError) stream.ioError = stream.error;
        if (got <= 0) break;
        dst += got;
        offset += static_cast<uint64_t>(got);
        length -= static_cast<size_t>(got);
    }
    return length == 0;
}

// A read of a descriptor's data track, whose sectors may lie further apart in
// the file than the bytes they show.
bool readTrack(DiscStream& stream, const DiscTrackMap& track, uint64_t offset, uint8_t* dst, size_t length)
{
    if (offset > stream.size || length > stream.size - offset)
    {
        stream.error = 0; // past the track's end, as past a file's
        return false;
    }
    if (track.stride == track.bytes) return readFile(stream, track.start + offset, dst, length);
    while (length > 0)
    {
        const uint64_t sector = offset / track.bytes;
        const uint32_t within = uint32_t(offset % track.bytes);
        const size_t n = std::min<size_t>(length, track.bytes - within);
        if (!readFile(stream, track.start + sector * track.stride + within, dst, n)) return false;
        dst += n;
        offset += n;
        length -= n;
    }
    return true;
}

bool readAt(Disc& disc, uint64_t offset, void* out, size_t length)
{
    DiscStream& stream = disc.stream;
    if (disc.drive)
    {
        errno = 0;
        stream.failed = !disc.drive->read(offset, out, length, disc.damage);
        stream.error = stream.failed ? errno : 0;
        if (stream.error && !stream.ioError) stream.ioError = stream.error;
        return !stream.failed;
    }
    stream.clear();
    if (stream.fd < 0) return false;
    if (!disc.unreadable.empty() && disc.sectorSize && length > 0)
    {
        const uint64_t first = offset / disc.sectorSize, last = (offset + length - 1) / disc.sectorSize;
        auto at = std::lower_bound(disc.unreadable.begin(), disc.unreadable.end(), first);
        if (at != disc.unreadable.end() && *at <= last)
        {
            disc.damage =
                Text_Format(R_("Sector %s could not be read from the disc"), std::to_string(*at).c_str());
            stream.failed = true;
            stream.error = EIO;
            if (!stream.ioError) stream.ioError = EIO;
            return false;
        }
    }
    if (disc.chd)
    {
        errno = 0;
        stream.failed = !disc.chd->read(offset, out, length, disc.damage);
        stream.error = stream.failed && errno == EIO ? EIO : 0;
        if (stream.error && !stream.ioError) stream.ioError = stream.error;
        return !stream.failed;
    }
    uint8_t* dst = static_cast<uint8_t*>(out);
    stream.failed = disc.track.stride ? !readTrack(stream, disc.track, offset, dst, length)
                                      : !readFile(stream, offset, dst, length);
    return !stream.failed;
}

// Collects the sectors of a raw run whose detection code fails.
void checkRaw(Disc& disc, uint32_t first, const uint8_t* raw, uint32_t count)
{
    if (!disc.checkReads || disc.sectorSize != kSectorRaw) return;
    for (uint32_t i = 0; i < count; ++i)
        if (!rawSectorChecksumOk(raw + size_t(i) * kSectorRaw)) disc.checksumFailures.insert(first + i);
}

} // namespace

Disc::Disc(const std::filesystem::path& path)
{
    // An optical drive is read through READ CD, as a raw image of its disc's
    // data track: its block device shows only the user data of some sectors.
    struct stat device
    {
    };
    if (::stat(path.c_str(), &device) == 0 && S_ISBLK(device.st_mode) && CdDrive_IsDrive(path.string()))
    {
        drive = DriveImage::open(path.string(), error);
        if (!drive)
        {
            stream.failed = false; // opened, but no disc that can be read: `error` says why
            return;
        }
        stream.size = drive->size();
        stream.fd = ::fcntl(drive->fd(), F_DUPFD_CLOEXEC,
                            0); // for the callers that look at it; reads go to the drive
        stream.failed = stream.fd < 0;
        for (const Geometry& g : kGeometries)
        {
            if (g.sectorSize != kSectorRaw) continue;
            sectorSize = g.sectorSize;
            dataOffset = g.dataOffset;
            uint8_t sector[kSectorData];
            if (readSector(*this, 16, sector) && memcmp(sector + 1, "CD001", 5) == 0) return;
        }
        sectorSize = 0;
        if (error.empty() && stream.ioError)
            error = Text_Format(R_("Cannot read the disc in %s: %s"), path.string().c_str(), damage.c_str());
        return;
    }
    // A CloneCD or Alcohol set, by its descriptor or its image file: read
    // through the descriptor's placing of the data track, whose sectors are
    // then probed like a file's.
    if (ImageSetOpening set; ImageSet_Open(path, set))
    {
        stream.fd = set.fd;
        stream.size = set.size;
        stream.failed = set.fd < 0;
        stream.ioError = set.ioError;
        error = set.error;
        if (!error.empty()) return; // opened, but refused: `error` says why
        track = set.track;
        stream.size = track.sectors * track.bytes;
#ifdef POSIX_FADV_SEQUENTIAL
        posix_fadvise(stream.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
        uint8_t sector[kSectorData];
        for (const Geometry& g : kGeometries)
        {
            if (g.sectorSize != track.bytes) continue;
            sectorSize = g.sectorSize;
            dataOffset = g.dataOffset;
            if (readSector(*this, 16, sector) && memcmp(sector + 1, "CD001", 5) == 0) return;
        }
        sectorSize = 0;
        return;
    }
    // Non-blocking so that a named pipe picked by mistake cannot stall the open;
    // it has no effect on the reads of a file or a device.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
    {
        stream.failed = true;
        dataOffset = kGeometries[2].dataOffset;
        return;
    }
    struct stat st
    {
    };
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        stream.size = static_cast<uint64_t>(st.st_size);
    else if (off_t end = lseek(fd, 0, SEEK_END); end > 0) // a drive's block device
        stream.size = static_cast<uint64_t>(end);
    stream.fd = fd;
    stream.failed = false;
#ifdef POSIX_FADV_SEQUENTIAL
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif

    // A CHD is told by its signature, whatever its name.
    uint8_t head[8];
    if (readAt(*this, 0, head, sizeof head) && ChdImage::signature(head, sizeof head))
    {
        errno = 0;
        chd = ChdImage::open(fd, stream.size, error);
        if (!chd)
        {
            if (errno == EIO) stream.ioError = EIO; // refused by the system, not damaged
            sectorSize = 0;
            return;
        }
        stream.size = chd->size();
    }
    stream.clear();

    uint8_t sector[kSectorData];
    for (const Geometry& g : kGeometries)
    {
        sectorSize = g.sectorSize;
        dataOffset = g.dataOffset;
        if (readSector(*this, 16, sector) && memcmp(sector + 1, "CD001", 5) == 0) return;
    }
    sectorSize = 0;
}

Disc::~Disc()
{
    chd.reset(); // before the descriptor it reads
    drive.reset();
    if (stream.fd >= 0) ::close(stream.fd);
}

uint64_t discSectorCount(const Disc& disc)
{
    if (disc.sectorSize == 0 || disc.stream.size < disc.dataOffset + kSectorData) return 0;
    uint64_t count = (disc.stream.size - disc.dataOffset - kSectorData) / disc.sectorSize + 1;
    return std::min<uint64_t>(count, uint64_t(1) << 32);
}

bool readSector(Disc& disc, uint32_t sector, uint8_t* out)
{
    if (disc.sectorSize == 0) return false;
    uint64_t at = uint64_t(sector) * disc.sectorSize;
    if (disc.checkReads && disc.sectorSize == kSectorRaw && at + kSectorRaw <= disc.stream.size)
    {
        uint8_t raw[kSectorRaw];
        if (!readAt(disc, at, raw, kSectorRaw)) return false;
        checkRaw(disc, sector, raw, 1);
        memcpy(out, raw + disc.dataOffset, kSectorData);
        return true;
    }
    return readAt(disc, at + disc.dataOffset, out, kSectorData);
}

bool readSectors(Disc& disc, uint32_t first, uint32_t count, uint8_t* out)
{
    if (disc.sectorSize == 0) return false;
    if (count == 0) return true;
    if (uint64_t(first) + count > (uint64_t(1) << 32)) return false;
    if (disc.sectorSize == kSectorData && disc.dataOffset == 0)
        return readAt(disc, uint64_t(first) * kSectorData, out, size_t(count) * kSectorData);
    if (count == 1) return readSector(disc, first, out);

    std::vector<uint8_t> run(size_t(std::min(count, kRawRunSectors)) * disc.sectorSize);
    while (count > 0)
    {
        uint32_t n = std::min(count, kRawRunSectors);
        // The last sector of a run need only hold its user data, so an image
        // whose final sector is cut after the user data still reads.
        uint64_t at = uint64_t(first) * disc.sectorSize;
        size_t length = size_t(n - 1) * disc.sectorSize + disc.dataOffset + kSectorData;
        bool whole = disc.checkReads && at + uint64_t(n) * disc.sectorSize <= disc.stream.size;
        if (whole) length = size_t(n) * disc.sectorSize;
        if (!readAt(disc, at, run.data(), length)) return false;
        checkRaw(disc, first, run.data(), whole ? n : n - 1);
        for (uint32_t i = 0; i < n; ++i)
            memcpy(out + size_t(i) * kSectorData, run.data() + size_t(i) * disc.sectorSize + disc.dataOffset,
                   kSectorData);
        out += size_t(n) * kSectorData;
        first += n;
        count -= n;
    }
    return true;
}

bool readRawSector(Disc& disc, uint32_t sector, uint8_t* out)
{
    if (disc.sectorSize != kSectorRaw) return false;
    if (!readAt(disc, uint64_t(sector) * kSectorRaw, out, kSectorRaw)) return false;
    checkRaw(disc, sector, out, 1);
    return true;
}

bool readRawSectors(Disc& disc, uint32_t first, uint32_t count, uint8_t* out)
{
    if (disc.sectorSize != kSectorRaw) return false;
    if (uint64_t(first) + count > (uint64_t(1) << 32)) return false;
    if (!readAt(disc, uint64_t(first) * kSectorRaw, out, size_t(count) * kSectorRaw)) return false;
    checkRaw(disc, first, out, count);
    return true;
}

bool fileInImage(const Disc& disc, const IsoFile& file)
{
    uint64_t sectors = (uint64_t(file.size) + kSectorData - 1) / kSectorData;
    // An empty file has nothing to read, wherever its start sector points.
    if (sectors == 0) return true;
    uint64_t count = discSectorCount(disc);
    // Embedded bytes shorter than the recorded length read as zero-padded,
    // but the length still may not promise more than the image could hold.
    if (!file.data.empty())
        return sectors <= std::max<uint64_t>(count, (file.data.size() + kSectorData - 1) / kSectorData);
    if (file.extents.empty()) return uint64_t(file.lba) + sectors <= count;
    for (const DiscExtent& x : file.extents)
    {
        if (sectors == 0) break;
        uint64_t n = std::min<uint64_t>(sectors, (uint64_t(x.second) + kSectorData - 1) / kSectorData);
        if (uint64_t(x.first) + n > count) return false;
        sectors -= n;
    }
    return sectors == 0;
}

bool readFileSector(Disc& disc, const IsoFile& file, uint32_t index, uint8_t* out)
{
    return readFileSectors(disc, file, index, 1, out);
}

bool readFileSectors(Disc& disc, const IsoFile& file, uint32_t index, uint32_t count, uint8_t* out)
{
    if (!file.data.empty())
    {
        memset(out, 0, size_t(count) * kSectorData);
        for (uint64_t k = 0; k < count; ++k)
        {
            uint64_t at = (uint64_t(index) + k) * kSectorData;
            if (at >= file.data.size()) break;
            size_t n = std::min<uint64_t>(kSectorData, file.data.size() - at);
            memcpy(out + k * kSectorData, file.data.data() + at, n);
        }
        return true;
    }
    if (disc.sectorSize == 0) return false;

    while (count > 0)
    {
        // Find the run of consecutive sectors that starts at `index`.
        uint32_t sector;
        uint64_t run = 0;
        if (file.extents.empty())
        {
            sector = file.lba + index; // 32-bit sum, as every reader adds
            run = (uint64_t(1) << 32) - sector;
        }
        else
        {
            uint64_t i = index;
            size_t e = 0;
            for (; e < file.extents.size(); ++e)
            {
                uint64_t sectors = (uint64_t(file.extents[e].second) + kSectorData - 1) / kSectorData;
                if (i < sectors)
                {
                    run = sectors - i;
                    break;
                }
                i -= sectors;
            }
            if (e == file.extents.size()) return false;
            sector = file.extents[e].first + uint32_t(i);
            run = std::min<uint64_t>(run, (uint64_t(1) << 32) - sector);
        }
        uint32_t n = uint32_t(std::min<uint64_t>(run, count));
        if (!readSectors(disc, sector, n, out)) return false;
        out += size_t(n) * kSectorData;
        index += n;
        count -= n;
    }
    return true;
}

// --- CUE sheets -------------------------------------------------------------

namespace
{

// A line longer than this cannot name a file the system could open (names are
// at most a few hundred bytes), so only its start is kept and it yields no name;
// this keeps a huge file named .cue from being loaded whole.
constexpr size_t kCueLineMax = 64 * 1024;
// A sheet is a few hundred bytes; past this much text without a usable FILE
// line the file is no sheet (and a device such as /dev/zero would never end).
constexpr uint64_t kCueScanMax = 64ull << 20;

bool equalsNoCase(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; ++i)
    {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// The name a FILE line gives, or empty when it gives none.
std::string cueLineName(const std::string& line)
{
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (line.size() - i < 5 || !equalsNoCase(line.data() + i, "FILE ", 5)) return {};
    i += 5;
    if (i < line.size() && line[i] == '"')
    {
        size_t close = line.find('"', i + 1);
        if (close != std::string::npos) return line.substr(i + 1, close - i - 1);
    }
    size_t blank = line.find(' ', i);
    if (blank == std::string::npos) return {};
    return line.substr(i, blank - i);
}

} // namespace

std::string Launcher_DiscBinPath(const std::string& path)
{
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.size() - dot != 4 || !equalsNoCase(path.data() + dot, ".cue", 4))
        return path;

    if (path.find('\0') != std::string::npos) return {}; // names no file the system could open
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return {};
    uint64_t scanned = 0;
    std::string name;
    std::string line;
    bool overlong = false;
    char chunk[16384];
    bool done = false;
    while (!done)
    {
        size_t got = fread(chunk, 1, sizeof chunk, f);
        bool end = got < sizeof chunk;
        scanned += got;
        if (scanned > kCueScanMax)
        {
            fclose(f);
            errno = 0;
            return {};
        }
        if (end && ferror(f))
        {
            int error = errno ? errno : EIO;
            fclose(f);
            errno = error;
            return {};
        }
        for (size_t i = 0; i < got && !done; ++i)
        {
            if (chunk[i] != '\n')
            {
                if (line.size() < kCueLineMax)
                    line.push_back(chunk[i]);
                else
                    overlong = true;
                continue;
            }
            if (!overlong) name = cueLineName(line);
            done = !name.empty();
            line.clear();
            overlong = false;
        }
        if (end) break;
    }
    fclose(f);
    if (!done && !overlong) name = cueLineName(line); // a last line without a line feed
    if (name.empty())
    {
        errno = 0;
        return {};
    }

    size_t sep = path.find_last_of("/\\");
    if (sep == std::string::npos) return name;
    return path.substr(0, sep + 1) + name;
}
