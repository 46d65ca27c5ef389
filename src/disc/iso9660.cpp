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

namespace
{

// The root directory of the tree a listing reads: the Joliet one when the
// image has a Joliet descriptor, else the primary one.
struct IsoRoot
{
    uint32_t sector = 0;
    uint32_t length = 0;
    bool joliet = false;
};

bool findRoot(Disc& disc, IsoRoot& root)
{
    if (disc.sectorSize == 0) return false;
    uint8_t chosen[kSectorData];
    if (!readSector(disc, 16, chosen) || memcmp(chosen + 1, "CD001", 5) != 0) return false;
    uint8_t d[kSectorData];
    for (uint32_t s = 17; s <= 47; ++s)
    {
        if (!readSector(disc, s, d) || d[0] == 255) break;
        if (isJoliet(d))
        {
            memcpy(chosen, d, kSectorData);
            root.joliet = true;
            break;
        }
    }
    root.sector = le32(chosen + 158);
    root.length = le32(chosen + 166);
    return true;
}

// Looks up one path by reading only the directories on its way. Names are
// decoded and filtered exactly as the listing does, and a later record of the
// same file wins as it does in the by-path view; a name recorded as two
// directories is searched in both. The guard's read budget bounds the work a
// hostile image full of such duplicates can cause.
struct IsoLookup
{
    Disc& disc;
    bool joliet;
    WalkGuard guard;
    IsoFile found;
    bool isFile = false;
    bool isFolder = false;

    void search(uint32_t sector, uint32_t length, const std::vector<std::string>& parts, size_t at,
                const std::string& prefix, int depth);
};

void IsoLookup::search(uint32_t sector, uint32_t length, const std::vector<std::string>& parts, size_t at,
                       const std::string& prefix, int depth)
{
    if (depth > kMaxDepth || guard.stopped) return;
    uint64_t sectors = (uint64_t(length) + kSectorData - 1) / kSectorData;
    if (sectors == 0 || uint64_t(sector) + sectors > discSectorCount(disc)) return;
    size_t size = size_t(sectors) * kSectorData;
    if (!guard.takeRead(size)) return;
    std::vector<uint8_t> buf(size);
    if (!readSectors(disc, sector, uint32_t(sectors), buf.data())) return;

    const bool last = at + 1 == parts.size();
    size_t pos = 0;
    while (pos < size)
    {
        const uint8_t* r = buf.data() + pos;
        size_t recordLength = r[0];
        if (recordLength == 0)
        {
            pos = (pos / kSectorData + 1) * kSectorData;
            continue;
        }
        if (pos + recordLength > size) break;
        pos += recordLength;
        size_t idLength = r[32];
        if (recordLength < kRecordFixed || kRecordFixed + idLength > recordLength) continue;
        const uint8_t* id = r + kRecordFixed;
        if (idLength == 1 && id[0] <= 1) continue;
        std::string name =
            joliet ? jolietName(id, idLength) : std::string(reinterpret_cast<const char*>(id), idLength);
        size_t version = name.find(';');
        if (version != std::string::npos) name.resize(version);
        if (name != parts[at] || !isSafeName(name)) continue;

        bool directory = r[25] & 2;
        if (directory && last)
            isFolder = true;
        else if (directory)
            search(le32(r + 2), le32(r + 10), parts, at + 1, prefix + name + "/", depth + 1);
        else if (last)
        {
            found = IsoFile();
            found.path = prefix + name;
            found.lba = le32(r + 2);
            found.size = le32(r + 10);
            isFile = true;
        }
    }
}

} // namespace

std::vector<IsoFile> listFiles(Disc& disc)
{
    std::vector<IsoFile> files;
    IsoRoot root;
    if (!findRoot(disc, root)) return files;
    // Room for a file per sector, up to a typical disc's count: only the part
    // used is ever touched, and growing the list by copies costs more.
    files.reserve(size_t(std::min<uint64_t>(discSectorCount(disc), kListReserve)));
    walkDirectory(disc, root.sector, root.length, std::string(), files, root.joliet, 0);
    return files;
}

DiscLookup findIsoFile(Disc& disc, const std::string& path, IsoFile& out)
{
    IsoRoot root;
    if (!findRoot(disc, root)) return DiscLookup::NoTree;
    std::vector<std::string> parts;
    for (size_t o = 0; o <= path.size();)
    {
        size_t q = std::min(path.find('/', o), path.size());
        parts.push_back(path.substr(o, q - o));
        o = q + 1;
    }
    IsoLookup lookup{disc, root.joliet, WalkGuard(disc), {}, false, false};
    lookup.search(root.sector, root.length, parts, 0, std::string(), 0);
    if (lookup.isFile)
    {
        out = std::move(lookup.found);
        return DiscLookup::File;
    }
    return lookup.isFolder ? DiscLookup::Folder : DiscLookup::Missing;
}
