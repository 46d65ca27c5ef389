// CHD images from arbitrary bytes (the input is the whole file): open it as a
// disc, read its first sectors raw and as user data, check them, list its
// file systems and read the start of every file.
#include "disc/chd_image.h"
#include "disc/image_check.h"
#include "disc_fuzz_image.h"

#include <sys/mman.h>

namespace
{

// An input beyond a few hunks describes a track of many frames, each worth a
// decompression; the first ones show every path through the reader.
constexpr uint32_t kSectorsRead = 64;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int fd = memfd_create("chd", MFD_CLOEXEC);
    if (fd < 0) abort();
    if (size > 0 && write(fd, data, size) != ssize_t(size)) abort();
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    {
        Disc disc(path);
        const bool signed_ = ChdImage::signature(data, size);
        // A file that says it is a CHD is read as one, or refused with a reason.
        if (signed_ && !disc.chd && disc.error.empty()) abort();
        if (!signed_ && (disc.chd || !disc.error.empty())) abort();
        if (disc.chd)
        {
            if (disc.stream.size != disc.chd->size()) abort();
            uint8_t raw[4 * kSectorRaw];
            const uint64_t frames = disc.stream.size / disc.chd->sectorBytes();
            disc.sectorSize = disc.chd->sectorBytes();
            disc.dataOffset = disc.sectorSize == kSectorRaw ? 24 : 0;
            for (uint32_t s = 0; s < kSectorsRead && s < frames; s += 4)
            {
                uint32_t n = uint32_t(std::min<uint64_t>(4, frames - s));
                if (disc.sectorSize == kSectorRaw && readRawSectors(disc, s, n, raw))
                    for (uint32_t i = 0; i < n; ++i) checkRawSector(raw + i * kSectorRaw, s + i);
                else if (!readSectors(disc, s, n, raw) && disc.damage.empty())
                    abort(); // a failed read inside the track says where
            }
            // Past the end nothing reads.
            if (frames < UINT32_MAX && readSectors(disc, uint32_t(frames), 1, raw)) abort();
        }
    }
    Disc disc(path);
    if (disc.sectorSize != 0)
    {
        std::vector<IsoFile> files = listFiles(disc);
        for (IsoFile& f : listUdfFiles(disc)) files.push_back(std::move(f));
        readSome(disc, files, 64);
    }
    close(fd);
    return 0;
}
