// The ISO 9660 file system and its Joliet supplement: every file of the tree
// as a flat list with full paths. Only names, extents, lengths and the
// directory flag are read.
#include "disc/disc.h"
#include "disc/disc_walk.h"

#include <algorithm>
#include <cstring>

namespace
{

constexpr int kMaxDepth = 16;       // the root is depth 0
constexpr size_t kRecordFixed = 33; // directory record bytes before the identifier

uint32_t le32(const uint8_t* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}

void appendUtf8(std::string& s, uint32_t c)
{
    if (c < 0x80)
        s.push_back(char(c));
    else if (c < 0x800)
    {
        s.push_back(char(0xC0 | c >> 6));
        s.push_back(char(0x80 | (c & 0x3F)));
    }
    else if (c < 0x10000)
    {
        s.push_back(char(0xE0 | c >> 12));
        s.push_back(char(0x80 | (c >> 6 & 0x3F)));
        s.push_back(char(0x80 | (c & 0x3F)));
    }
    else
    {
        s.push_back(char(0xF0 | c >> 18));
        s.push_back(char(0x80 | (c >> 12 & 0x3F)));
        s.push_back(char(0x80 | (c >> 6 & 0x3F)));
        s.push_back(char(0x80 | (c & 0x3F)));
    }
}

bool isJoliet(const uint8_t* d)
{
    return d[0] == 2 && d[88] == 0x25 && d[89] == 0x2F && (d[90] == 0x40 || d[90] == 0x43 || d[90] == 0x45);
}

struct IsoWalk
{
    Disc& disc;
    std::vector<IsoFile>& out;
    bool joliet;
    WalkGuard guard;

    void walk(uint32_t sector, uint32_t length, const std::string& prefix, int depth);
};

void IsoWalk::walk(uint32_t sector, uint32_t length, const std::string& prefix, int depth)
{
    if (depth > kMaxDepth || guard.stopped) return;
    uint64_t sectors = (uint64_t(length) + kSectorData - 1) / kSectorData;
    if (sectors == 0) return;
    // A directory that does not lie wholly inside the image cannot be read;
    // checking first keeps a bogus length from costing an allocation.
    if (uint64_t(sector) + sectors > discSectorCount(disc)) return;
    if (!guard.enterDirectory(sector)) return;
    size_t size = size_t(sectors) * kSectorData;
    if (!guard.takeRead(size)) return;
    std::vector<uint8_t> buf(size);
    if (!readSectors(disc, sector, uint32_t(sectors), buf.data())) return;

    size_t at = 0;
    while (at < size && !guard.stopped)
    {
        const uint8_t* r = buf.data() + at;
        size_t recordLength = r[0];
        if (recordLength == 0)
        {
            at = (at / kSectorData + 1) * kSectorData; // the rest of the sector is padding
            continue;
        }
        if (at + recordLength > size) break; // runs past the directory: nothing after it is trustworthy
        at += recordLength;
        size_t idLength = r[32];
        if (recordLength < kRecordFixed || kRecordFixed + idLength > recordLength) continue;
        const uint8_t* id = r + kRecordFixed;
        if (idLength == 1 && id[0] <= 1) continue; // the directory itself and its parent

        std::string name =
            joliet ? jolietName(id, idLength) : std::string(reinterpret_cast<const char*>(id), idLength);
        size_t version = name.find(';');
        if (version != std::string::npos) name.resize(version);
        if (!isSafeName(name)) continue;

        uint32_t extent = le32(r + 2);
        uint32_t dataLength = le32(r + 10);
        if (r[25] & 2)
        {
            walk(extent, dataLength, prefix + name + "/", depth + 1);
            continue;
        }
        IsoFile file;
        file.path = prefix + name;
        file.lba = extent;
        file.size = dataLength;
        if (!guard.takeFile(file.path.size())) break;
        out.push_back(std::move(file));
    }
}

} // namespace

std::string jolietName(const uint8_t* b, size_t n)
{
    std::string s;
    s.reserve(n);
    for (size_t i = 0; i + 1 < n; i += 2)
    {
        uint32_t c = uint32_t(b[i]) << 8 | b[i + 1];
        if (c >= 0xD800 && c <= 0xDBFF && i + 3 < n)
        {
            uint32_t low = uint32_t(b[i + 2]) << 8 | b[i + 3];
            if (low >= 0xDC00 && low <= 0xDFFF)
            {
                appendUtf8(s, 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        // A surrogate half with no partner has no character: encoding it on its
        // own would give bytes that are not UTF-8.
        if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
        appendUtf8(s, c);
    }
    return s;
}

void walkDirectory(Disc& disc, uint32_t sector, uint32_t length, const std::string& prefix,
                   std::vector<IsoFile>& out, bool joliet, int depth)
{
    IsoWalk w{disc, out, joliet, WalkGuard(disc)};
    w.walk(sector, length, prefix, depth);
}

std::vector<IsoFile> listFiles(Disc& disc)
{
    std::vector<IsoFile> files;
    if (disc.sectorSize == 0) return files;
    uint8_t chosen[kSectorData];
    if (!readSector(disc, 16, chosen) || memcmp(chosen + 1, "CD001", 5) != 0) return files;

    bool joliet = false;
    uint8_t d[kSectorData];
    for (uint32_t s = 17; s <= 47; ++s)
    {
        if (!readSector(disc, s, d) || d[0] == 255) break;
        if (isJoliet(d))
        {
            memcpy(chosen, d, kSectorData);
            joliet = true;
            break;
        }
    }
    // Room for a file per sector, up to a typical disc's count: only the part
    // used is ever touched, and growing the list by copies costs more.
    files.reserve(size_t(std::min<uint64_t>(discSectorCount(disc), kListReserve)));
    walkDirectory(disc, le32(chosen + 158), le32(chosen + 166), std::string(), files, joliet, 0);
    return files;
}
