#include "disc/sector_check.h"

#include "disc/cd_codes.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace
{

const uint8_t kSync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};

// Sectors read in one go: about 600 KB, which stays in the cache while it is
// checked.
constexpr uint32_t kRunSectors = 256;

uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint8_t bcd(uint32_t v)
{
    return uint8_t((v / 10 % 10) << 4 | (v % 10));
}

bool addressMatches(const uint8_t* sector, uint32_t index)
{
    uint32_t a = index + 150;
    return sector[12] == bcd(a / (60 * 75)) && sector[13] == bcd(a / 75 % 60) && sector[14] == bcd(a % 75);
}

bool isForm2(const uint8_t* sector)
{
    return sector[18] & 0x20;
}

bool allZero(const uint8_t* p, size_t n)
{
    uint64_t acc = 0;
    for (size_t i = 0; i + 8 <= n; i += 8)
    {
        uint64_t v;
        memcpy(&v, p + i, 8);
        acc |= v;
    }
    for (size_t i = n & ~size_t(7); i < n; ++i) acc |= p[i];
    return acc == 0;
}

bool parityOk(const uint8_t* sector, bool zeroAddress)
{
    uint8_t parity[kCdEccBytes];
    cdEcc(sector, zeroAddress, parity);
    return memcmp(parity, sector + 2076, kCdEccBytes) == 0;
}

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

const char* sectorKindText(SectorKind kind)
{
    switch (kind)
    {
        case SectorKind::Mode0:
            return "Mode 0 (empty)";
        case SectorKind::Mode1:
            return "Mode 1";
        case SectorKind::Mode2Form1:
            return "Mode 2 Form 1";
        case SectorKind::Mode2Form2:
            return "Mode 2 Form 2";
        case SectorKind::Unreadable:
            return "unreadable";
        case SectorKind::CutShort:
            return "cut short";
        case SectorKind::BadSync:
            return "sync pattern wrong";
        case SectorKind::BadAddress:
            return "header address wrong";
        case SectorKind::BadMode:
            return "mode wrong";
        case SectorKind::BadChecksum:
            return "checksum mismatch";
        case SectorKind::BadParity:
            return "parity mismatch";
    }
    return "";
}

SectorKind checkRawSector(const uint8_t* s, uint32_t index)
{
    if (memcmp(s, kSync, sizeof kSync) != 0) return SectorKind::BadSync;
    if (!addressMatches(s, index)) return SectorKind::BadAddress;
    switch (s[15])
    {
        case 0:
            return allZero(s + 16, kSectorRaw - 16) ? SectorKind::Mode0 : SectorKind::BadMode;
        case 1:
            if (cdEdc(s, 2064) != le32(s + 2064)) return SectorKind::BadChecksum;
            return parityOk(s, false) ? SectorKind::Mode1 : SectorKind::BadParity;
        case 2:
            if (isForm2(s))
            {
                uint32_t stored = le32(s + 2348);
                return stored == 0 || cdEdc(s + 16, 2332) == stored ? SectorKind::Mode2Form2
                                                                    : SectorKind::BadChecksum;
            }
            if (cdEdc(s + 16, 2056) != le32(s + 2072)) return SectorKind::BadChecksum;
            return parityOk(s, true) ? SectorKind::Mode2Form1 : SectorKind::BadParity;
        default:
            return SectorKind::BadMode;
    }
}

bool rawSectorChecksumOk(const uint8_t* s)
{
    switch (s[15])
    {
        case 1:
            return cdEdc(s, 2064) == le32(s + 2064);
        case 2:
            if (isForm2(s))
            {
                uint32_t stored = le32(s + 2348);
                return stored == 0 || cdEdc(s + 16, 2332) == stored;
            }
            return cdEdc(s + 16, 2056) == le32(s + 2072);
        default:
            return true;
    }
}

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
