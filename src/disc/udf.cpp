// The UDF file system of a bridge disc: its files as a flat list with the same
// paths as the ISO 9660 reader gives. Checksums, partition maps, attributes
// and time stamps are not read.
#include "disc/udf.h"

#include <algorithm>
#include <cstring>

namespace
{

constexpr int kMaxDepth = 16;    // the root is depth 0
constexpr size_t kFidFixed = 38; // file identifier descriptor bytes before its implementation use

enum : uint16_t
{
    kTagAnchor = 2,
    kTagPartition = 5,
    kTagLogicalVolume = 6,
    kTagTerminator = 8,
    kTagFileSet = 256,
    kTagFileId = 257,
    kTagFileEntry = 261,
    kTagExtendedFileEntry = 266,
};

uint16_t le16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}
uint32_t le32(const uint8_t* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}
uint64_t le64(const uint8_t* p)
{
    return le32(p) | uint64_t(le32(p + 4)) << 32;
}

std::string latin1Name(const uint8_t* b, size_t n)
{
    std::string s;
    s.reserve(n);
    for (size_t i = 0; i < n; ++i)
    {
        if (b[i] < 0x80)
            s.push_back(char(b[i]));
        else
        {
            s.push_back(char(0xC0 | b[i] >> 6));
            s.push_back(char(0x80 | (b[i] & 0x3F)));
        }
    }
    return s;
}

} // namespace

bool Udf::entryData(uint32_t block, std::vector<DiscExtent>& extents, std::vector<uint8_t>& data,
                    uint64_t& infoLength, bool& isDir)
{
    if (disc.sectorSize == 0) return false;
    uint8_t e[kSectorData];
    if (!readSector(disc, partitionStart + block, e)) return false;
    uint16_t tag = le16(e);
    if (tag != kTagFileEntry && tag != kTagExtendedFileEntry) return false;
    bool extended = tag == kTagExtendedFileEntry;

    isDir = e[27] == 4;
    infoLength = le64(e + 56);
    uint64_t lengthEa = le32(e + (extended ? 208 : 168));
    uint64_t lengthAd = le32(e + (extended ? 212 : 172));
    uint64_t start = (extended ? 216 : 176) + lengthEa; // 64-bit: two 32-bit lengths cannot wrap it
    if (start + lengthAd > kSectorData) return false;

    switch (e[34] & 7)
    {
        case 3:
            data.assign(e + start, e + start + lengthAd);
            return true;
        case 0:
        case 1:
        {
            size_t step = (e[34] & 7) == 0 ? 8 : 16;
            for (size_t at = 0; at + step <= lengthAd; at += step)
            {
                const uint8_t* ad = e + start + at;
                uint32_t length = le32(ad) & 0x3FFFFFFF; // the top two bits give the extent's kind
                if (length == 0) break;
                extents.emplace_back(partitionStart + le32(ad + 4), length);
            }
            return true;
        }
        default:
            return false;
    }
}

bool Udf::readAll(const std::vector<DiscExtent>& extents, const std::vector<uint8_t>& data,
                  uint64_t infoLength, std::vector<uint8_t>& out)
{
    if (!data.empty())
    {
        out = data;
        return true;
    }
    // Every extent must lie inside the image (its read would fail otherwise),
    // and only the part up to the information length is kept, so neither the
    // recorded lengths nor the information length can size the buffer beyond
    // what the image holds.
    uint64_t total = 0;
    uint64_t sectorCount = discSectorCount(disc);
    for (const DiscExtent& x : extents)
    {
        uint64_t sectors = (uint64_t(x.second) + kSectorData - 1) / kSectorData;
        if (uint64_t(x.first) + sectors > sectorCount) return false;
        total += x.second;
    }
    uint64_t keep = std::min(total, infoLength);
    if (!guard.takeRead(keep)) return false;

    out.assign(size_t(keep) + kSectorData, 0); // room for the last whole sector read
    size_t have = 0;
    for (const DiscExtent& x : extents)
    {
        if (have >= keep) break;
        if (x.second == 0) continue;
        uint64_t need = std::min<uint64_t>(x.second, keep - have);
        uint32_t sectors = uint32_t((need + kSectorData - 1) / kSectorData);
        if (!readSectors(disc, x.first, sectors, out.data() + have)) return false;
        have += size_t(need);
    }
    out.resize(have);
    return true;
}

void Udf::walk(uint32_t block, const std::string& prefix, std::vector<IsoFile>& out, int depth)
{
    if (depth > kMaxDepth || guard.stopped) return;
    if (!guard.enterDirectory(block)) return;
    std::vector<DiscExtent> extents;
    std::vector<uint8_t> embedded;
    uint64_t infoLength = 0;
    bool isDir = false;
    if (!entryData(block, extents, embedded, infoLength, isDir) || !isDir) return;
    std::vector<uint8_t> content;
    if (!readAll(extents, embedded, infoLength, content) || content.size() < kFidFixed) return;

    const size_t size = content.size();
    size_t at = 0;
    while (!guard.stopped)
    {
        const uint8_t* f = content.data() + at;
        if (le16(f) != kTagFileId) break;
        size_t lengthFi = f[19];
        size_t lengthIu = le16(f + 36);
        size_t length = kFidFixed + lengthIu + lengthFi;
        if (at + length > size) break;

        uint8_t characteristics = f[18];
        if (!(characteristics & (4 | 8))) // neither deleted nor the parent
        {
            const uint8_t* id = f + kFidFixed + lengthIu;
            std::string name;
            if (lengthFi > 0)
                name = id[0] == 16 ? jolietName(id + 1, lengthFi - 1) : latin1Name(id + 1, lengthFi - 1);
            uint32_t icb = le32(f + 24);
            if (!isSafeName(name))
                ; // cannot be a path component: left out with its subtree
            else if (characteristics & 2)
                walk(icb, prefix + name + "/", out, depth + 1);
            else
            {
                IsoFile file;
                uint64_t fileLength = 0;
                bool fileIsDir = false;
                if (entryData(icb, file.extents, file.data, fileLength, fileIsDir))
                {
                    file.path = prefix + name;
                    file.lba = file.extents.empty() ? 0 : file.extents[0].first;
                    file.size = uint32_t(fileLength);
                    if (file.extents.size() == 1) file.extents.clear();
                    if (!guard.takeFile(file.path.size() + file.data.size() +
                                        file.extents.size() * sizeof(DiscExtent)))
                        break;
                    out.push_back(std::move(file));
                }
            }
        }
        at += (length + 3) & ~size_t(3);
        if (at >= size || size - at < kFidFixed) break;
    }
}

bool hasUdfRecognition(Disc& disc)
{
    uint8_t s[kSectorData];
    for (uint32_t n = 16; n <= 47; ++n)
    {
        if (!readSector(disc, n, s)) break;
        if (memcmp(s + 1, "NSR02", 5) == 0 || memcmp(s + 1, "NSR03", 5) == 0) return true;
    }
    return false;
}

std::vector<IsoFile> listUdfFiles(Disc& disc)
{
    std::vector<IsoFile> files;
    uint8_t s[kSectorData];
    if (!hasUdfRecognition(disc)) return files;

    if (!readSector(disc, 256, s) || le16(s) != kTagAnchor) return files;
    uint32_t sequenceLength = le32(s + 16);
    uint32_t sequenceStart = le32(s + 20);
    if (sequenceLength < kSectorData) return files;

    Udf udf(disc);
    bool sawPartition = false;
    bool blockSizeOk = false;
    uint32_t fileSetBlock = 0;
    uint32_t count = std::min<uint32_t>(sequenceLength / kSectorData, 64);
    for (uint32_t i = 0; i < count; ++i)
    {
        if (!readSector(disc, sequenceStart + i, s)) break;
        uint16_t tag = le16(s);
        if (tag == kTagTerminator) break;
        if (tag == kTagPartition)
        {
            udf.partitionStart = le32(s + 188);
            sawPartition = true;
        }
        else if (tag == kTagLogicalVolume)
        {
            blockSizeOk = le32(s + 212) == kSectorData;
            fileSetBlock = le32(s + 252);
        }
    }
    if (!sawPartition || !blockSizeOk) return files;

    if (!readSector(disc, udf.partitionStart + fileSetBlock, s) || le16(s) != kTagFileSet) return files;
    // Room for a file per sector, up to a typical disc's count: only the part
    // used is ever touched, and growing the list by copies costs more.
    files.reserve(size_t(std::min<uint64_t>(discSectorCount(disc), kListReserve)));
    udf.walk(le32(s + 404), std::string(), files, 0);
    return files;
}
