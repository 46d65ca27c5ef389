#include "disc/image_check.h"

#include <algorithm>
#include <set>

namespace
{

// Sectors read in one go: about 600 KB, which stays in the cache while it is
// checked.
constexpr uint32_t kRunSectors = 256;

void add(SectorReport& report, uint32_t index, SectorKind kind)
{
    ++report.sectors;
    ++report.counts[size_t(kind)];
    if (!isDamaged(kind)) return;
    if (!report.runs.empty())
    {
        DamagedRun& last = report.runs.back();
        if (last.kind == kind && last.last + 1 == index)
        {
            last.last = index;
            return;
        }
    }
    report.runs.push_back(DamagedRun{index, index, kind});
}

} // namespace

uint64_t SectorReport::damaged() const
{
    uint64_t n = 0;
    for (size_t k = 0; k < kSectorKinds; ++k)
        if (isDamaged(SectorKind(k))) n += counts[k];
    return n;
}

SectorReport checkRawImage(Disc& disc)
{
    SectorReport report;
    if (disc.sectorSize != kSectorRaw) return report;
    // At most 2^32 sectors are addressable; a file past that is no CD.
    const uint64_t whole = std::min<uint64_t>(disc.stream.size / kSectorRaw, UINT32_MAX);
    std::vector<uint8_t> buf(size_t(kRunSectors) * kSectorRaw);
    for (uint64_t first = 0; first < whole; first += kRunSectors)
    {
        uint32_t n = uint32_t(std::min<uint64_t>(kRunSectors, whole - first));
        bool all = readRawSectors(disc, uint32_t(first), n, buf.data());
        for (uint32_t i = 0; i < n; ++i)
        {
            uint32_t index = uint32_t(first) + i;
            uint8_t* s = buf.data() + size_t(i) * kSectorRaw;
            if (!all && !readRawSector(disc, index, s))
                add(report, index, SectorKind::Unreadable);
            else
                add(report, index, checkRawSector(s, index));
        }
    }
    if (whole < UINT32_MAX && disc.stream.size % kSectorRaw != 0)
        add(report, uint32_t(whole), SectorKind::CutShort);
    return report;
}

std::vector<RunFiles> filesOfRuns(const std::vector<IsoFile>& files, const std::vector<DamagedRun>& runs,
                                  size_t limit)
{
    // Every stretch of sectors a file's data occupies, by first sector.
    struct Span
    {
        uint64_t first, last;
        size_t file;
    };
    std::vector<Span> spans;
    auto addSpan = [&](uint64_t lba, uint64_t bytes, size_t file)
    {
        if (bytes > 0) spans.push_back(Span{lba, lba + (bytes + kSectorData - 1) / kSectorData - 1, file});
    };
    for (size_t i = 0; i < files.size(); ++i)
    {
        const IsoFile& f = files[i];
        if (!f.data.empty()) continue; // kept in the file system's own records
        if (f.extents.empty())
            addSpan(f.lba, f.size, i);
        else
        {
            uint64_t left = f.size;
            for (const DiscExtent& x : f.extents)
            {
                uint64_t bytes = std::min<uint64_t>(left, x.second);
                addSpan(x.first, bytes, i);
                left -= bytes;
            }
        }
    }
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.first < b.first; });

    // One sweep over runs and spans together: `open` holds the spans that
    // began at or before the current run, by last sector, so those that ended
    // before it leave from the front.
    std::vector<RunFiles> out(runs.size());
    std::multiset<std::pair<uint64_t, size_t>> open;
    size_t next = 0;
    for (size_t r = 0; r < runs.size(); ++r)
    {
        const DamagedRun& run = runs[r];
        while (next < spans.size() && spans[next].first <= run.last)
        {
            open.emplace(spans[next].last, spans[next].file);
            ++next;
        }
        while (!open.empty() && open.begin()->first < run.first) open.erase(open.begin());
        // Only an image whose files overlap by the thousand opens more than
        // this many; its count of further files is then an upper bound.
        constexpr size_t kLook = 4096;
        std::vector<size_t> touched;
        for (auto it = open.begin(); it != open.end() && touched.size() < kLook; ++it)
            touched.push_back(it->second);
        std::sort(touched.begin(), touched.end());
        touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
        size_t total = open.size() > kLook ? touched.size() + (open.size() - kLook) : touched.size();
        for (size_t i = 0; i < touched.size() && i < limit; ++i)
            out[r].paths.push_back(files[touched[i]].path);
        out[r].more = total - out[r].paths.size();
    }
    return out;
}
