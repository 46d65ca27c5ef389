/*
 * Builds disc images in memory for the tests. An Image grows a byte buffer sector by sector and
 * writes little-endian and both-endian fields into it, and wrapRaw repacks its 2048-byte sectors
 * as 2352-byte raw sectors. buildIso works in two passes: it first assigns sectors to every
 * directory (primary tree, then Joliet) and every file in an IsoLayout keyed by node address, then
 * writes the volume descriptors, directory records and file data, and finally patches the image
 * size into each descriptor. buildUdf can start from an empty ISO image, adds the NSR identifiers,
 * a descriptor sequence and a partition, and lets UdfWriter hand out blocks from nextBlock as it
 * writes entries and FIDs. The remaining helpers create and remove temporary folders, read and
 * write files, and run shell commands.
 */
#include "disc_fixture.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

// --- Image ------------------------------------------------------------------

uint8_t* Image::sector(uint32_t n)
{
    // Grows the buffer to cover sector n; for example, calling sector(3) on a smaller image makes
    // it 8192 bytes. The returned pointer stays valid only until the next call that resizes the
    // buffer.
    if (bytes.size() < (size_t(n) + 1) * 2048) bytes.resize((size_t(n) + 1) * 2048);
    return bytes.data() + size_t(n) * 2048;
}

void Image::put(uint32_t s, size_t offset, const void* data, size_t size)
{
    size_t end = size_t(s) * 2048 + offset + size;
    // Growth rounds up to whole sectors. Writing 10 bytes at offset 100 of sector 1 ends at byte
    // 2158, so the image grows to 4096 bytes.
    if (bytes.size() < end) bytes.resize((end + 2047) / 2048 * 2048);
    memcpy(bytes.data() + size_t(s) * 2048 + offset, data, size);
}

void Image::put16(uint32_t s, size_t offset, uint16_t v)
{
    // The value is stored little-endian, so 0x1234 becomes the bytes 34 12.
    uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    put(s, offset, b, 2);
}

void Image::put32(uint32_t s, size_t offset, uint32_t v)
{
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    put(s, offset, b, 4);
}

void Image::put64(uint32_t s, size_t offset, uint64_t v)
{
    put32(s, offset, uint32_t(v));
    put32(s, offset + 4, uint32_t(v >> 32));
}

void Image::putBoth32(uint32_t s, size_t offset, uint32_t v)
{
    // The first four bytes hold the value little-endian and the next four hold it big-endian, so
    // 2048 becomes 00 08 00 00 00 00 08 00.
    uint8_t b[8] = {uint8_t(v),       uint8_t(v >> 8),  uint8_t(v >> 16), uint8_t(v >> 24),
                    uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8),  uint8_t(v)};
    put(s, offset, b, 8);
}

static uint8_t bcd(unsigned v)
{
    // Packs two decimal digits into one byte, so 45 becomes 0x45. Only values below 100 fit.
    return uint8_t((v / 10) << 4 | (v % 10));
}

Bytes wrapRaw(const Bytes& cooked, RawMode mode)
{
    // A partial last cooked sector still gets a whole, zero-padded raw sector, so a 5000-byte
    // input gives three raw sectors.
    size_t sectors = (cooked.size() + 2047) / 2048;
    Bytes raw(sectors * 2352, 0);
    for (size_t n = 0; n < sectors; ++n)
    {
        uint8_t* r = raw.data() + n * 2352;
        // Bytes 1 to 10 of the sync pattern are set to 0xFF; bytes 0 and 11 stay zero from the
        // initial fill.
        memset(r + 1, 0xFF, 10);
        size_t frames = n + 150; // the first data sector sits two seconds in
        // Sector 0 is at frame 150, which gives 00:02:00. Sector 75 is at frame 225, which gives
        // 00:03:00 (minutes, seconds, then frames at 75 per second).
        r[12] = bcd(unsigned(frames / 75 / 60));
        r[13] = bcd(unsigned(frames / 75 % 60));
        r[14] = bcd(unsigned(frames % 75));
        size_t offset = 16;
        if (mode == RawMode::Mode1)
            r[15] = 1;
        else
        {
            r[15] = 2;
            r[18] = r[22] = 8; // submode: data, Form 1
            offset = 24;
        }
        // The last sector copies only what remains of the input and leaves the rest zero.
        size_t n2 = std::min<size_t>(2048, cooked.size() - n * 2048);
        memcpy(r + offset, cooked.data() + n * 2048, n2);
    }
    return raw;
}

// --- ISO 9660 ---------------------------------------------------------------

IsoNode isoDir(std::string id, std::vector<IsoNode> children)
{
    IsoNode n;
    n.id = std::move(id);
    n.dir = true;
    n.children = std::move(children);
    return n;
}

IsoNode isoFile(std::string id, std::string content)
{
    IsoNode n;
    n.id = std::move(id);
    n.content = std::move(content);
    return n;
}

std::string utf16be(const std::u32string& text)
{
    std::string out;
    auto unit = [&](uint32_t u)
    {
        // Each 16-bit unit is emitted high byte first.
        out.push_back(char(u >> 8));
        out.push_back(char(u & 0xFF));
    };
    for (char32_t c : text)
    {
        // A code point above the BMP becomes a surrogate pair. For U+1F600, subtracting 0x10000
        // gives 0xF600, which yields 0xD83D followed by 0xDE00.
        if (c >= 0x10000)
        {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
        else
            unit(c);
    }
    return out;
}

Bytes isoRecord(const std::string& id, uint32_t lba, uint32_t length, bool dir)
{
    // A record is 33 bytes plus the identifier, plus one pad byte when the identifier length is
    // even, so the total is always even. "A;1" gives 36, and a one-byte "." identifier gives 34.
    size_t size = 33 + id.size() + (id.size() % 2 == 0 ? 1 : 0);
    Image img; // reuse its little-endian helpers on a one-sector scratch
    img.sector(0);
    img.bytes[0] = uint8_t(size);
    img.putBoth32(0, 2, lba);
    img.putBoth32(0, 10, length);
    img.bytes[25] = dir ? 2 : 0;
    img.bytes[28] = 1;
    img.bytes[31] = 1;
    img.bytes[32] = uint8_t(id.size());
    memcpy(img.bytes.data() + 33, id.data(), id.size());
    // Only the record's own bytes are returned, not the whole 2048-byte scratch sector.
    return Bytes(img.bytes.begin(), img.bytes.begin() + long(size));
}

namespace
{

struct IsoLayout
{
    // Each directory gets one value per tree, indexed by the joliet flag. Nodes are keyed by
    // address, so the tree must stay in place from layout through writing.
    std::map<const IsoNode*, std::array<uint32_t, 2>> dirLba, dirSize; // [primary, joliet]
    std::map<const IsoNode*, uint32_t> fileLba;
    // Allocation starts at sector 24, past the volume descriptors. buildIso places those from
    // sector 16, and there are at most four of them.
    uint32_t next = 24;
};

std::string recordId(const IsoNode& n, bool joliet)
{
    // A Joliet identifier with no explicit joliet value is widened by putting a zero byte before
    // each byte, so "A;1" becomes six bytes.
    if (!joliet) return n.id;
    if (!n.joliet.empty()) return n.joliet;
    std::string w;
    for (char c : n.id)
    {
        w.push_back(0);
        w.push_back(c);
    }
    return w;
}

// Record offsets of a directory: ".", "..", then the children; a record never
// crosses a sector boundary.
std::vector<size_t> recordOffsets(const IsoNode& d, bool joliet, size_t* total)
{
    std::vector<size_t> at;
    size_t pos = 0;
    auto add = [&](size_t len)
    {
        // A record that would cross into the next sector starts at that sector instead. For
        // example, at position 2030 a 34-byte record moves to 2048.
        if (pos % 2048 + len > 2048) pos = (pos / 2048 + 1) * 2048;
        at.push_back(pos);
        pos += len;
    };
    // The "." and ".." records are 34 bytes each: 33 plus a one-byte identifier.
    add(34);
    add(34);
    for (const IsoNode& c : d.children)
    {
        size_t idLength = recordId(c, joliet).size();
        add(33 + idLength + (idLength % 2 == 0 ? 1 : 0));
    }
    *total = std::max<size_t>(2048, (pos + 2047) / 2048 * 2048);
    return at;
}

void layoutDirs(const IsoNode& d, bool joliet, IsoLayout& l)
{
    size_t total;
    recordOffsets(d, joliet, &total);
    // Each directory takes the next free sectors in pre-order, so a parent always lies before its
    // subdirectories. buildIso lays out all primary directories first, then all Joliet ones, then
    // the files.
    l.dirLba[&d][joliet] = l.next;
    l.dirSize[&d][joliet] = uint32_t(total);
    l.next += uint32_t(total / 2048);
    for (const IsoNode& c : d.children)
        if (c.dir) layoutDirs(c, joliet, l);
}

void layoutFiles(const IsoNode& d, IsoLayout& l)
{
    for (const IsoNode& c : d.children)
    {
        if (c.dir)
            layoutFiles(c, l);
        else
        {
            l.fileLba[&c] = l.next;
            // A file takes whole sectors. An empty file takes none, so its start sector equals
            // whatever is allocated next.
            l.next += uint32_t((c.content.size() + 2047) / 2048);
        }
    }
}

void writeDirs(const IsoNode& d, const IsoNode& parent, bool joliet, const IsoLayout& l, Image& img)
{
    size_t total;
    std::vector<size_t> at = recordOffsets(d, joliet, &total);
    // Records go at the offsets recordOffsets computed during layout, so both passes must see the
    // same identifiers in the same order.
    uint32_t lba = l.dirLba.at(&d)[joliet];
    auto put = [&](size_t offset, const Bytes& r)
    { img.put(lba + uint32_t(offset / 2048), offset % 2048, r.data(), r.size()); };
    // "." points at the directory itself and ".." at its parent. buildIso passes the root as its
    // own parent.
    put(at[0], isoRecord(std::string(1, '\0'), lba, l.dirSize.at(&d)[joliet], true));
    put(at[1],
        isoRecord(std::string(1, '\1'), l.dirLba.at(&parent)[joliet], l.dirSize.at(&parent)[joliet], true));
    for (size_t i = 0; i < d.children.size(); ++i)
    {
        const IsoNode& c = d.children[i];
        uint32_t clba = c.dir ? l.dirLba.at(&c)[joliet] : l.fileLba.at(&c);
        uint32_t clen = c.dir ? l.dirSize.at(&c)[joliet] : uint32_t(c.content.size());
        put(at[i + 2],
            isoRecord(recordId(c, joliet), c.forceLba.value_or(clba), c.forceLength.value_or(clen), c.dir));
        if (c.dir) writeDirs(c, d, joliet, l, img);
    }
    // Touching the directory's last sector keeps the image long enough even when that sector holds
    // no record.
    img.sector(lba + uint32_t(total / 2048) - 1);
}

void writeFiles(const IsoNode& d, const IsoLayout& l, Image& img)
{
    // Empty files write nothing, so they neither grow the image nor need a valid start sector.
    for (const IsoNode& c : d.children)
    {
        if (c.dir)
            writeFiles(c, l, img);
        else if (!c.content.empty())
            img.put(l.fileLba.at(&c), 0, c.content.data(), c.content.size());
    }
}

void volumeDescriptor(Image& img, uint32_t s, uint8_t type, const IsoNode& root, bool joliet,
                      const IsoLayout& l, uint8_t escape)
{
    uint8_t* d = img.sector(s);
    d[0] = type;
    memcpy(d + 1, "CD001", 5);
    d[6] = 1;
    // The 64 bytes starting at offset 8 are filled with spaces.
    memset(d + 8, ' ', 64);
    if (type == 2)
    {
        // Only type 2 descriptors get an escape sequence, and its third byte comes from the
        // caller.
        d[88] = 0x25;
        d[89] = 0x2F;
        d[90] = escape;
    }
    img.putBoth32(s, 80, 0); // patched once the size is known
    // {1,0,0,1} is the value 1 stored as two bytes little-endian and then two bytes big-endian.
    // The block bytes below do the same for 2048 (0x0800).
    uint8_t one[4] = {1, 0, 0, 1};
    img.put(s, 120, one, 4);
    img.put(s, 124, one, 4);
    uint8_t block[4] = {0x00, 0x08, 0x08, 0x00};
    img.put(s, 128, block, 4);
    // The root record embedded in the descriptor points at the tree this descriptor belongs to,
    // either primary or Joliet.
    Bytes r = isoRecord(std::string(1, '\0'), l.dirLba.at(&root)[joliet], l.dirSize.at(&root)[joliet], true);
    img.put(s, 156, r.data(), r.size());
    img.sector(s)[881] = 1;
}

} // namespace

Bytes buildIso(const IsoNode& root, const IsoOptions& options)
{
    IsoLayout l;
    // All sectors are assigned before anything is written, because each directory record needs the
    // sectors and sizes of children that are laid out later.
    layoutDirs(root, false, l);
    if (options.joliet) layoutDirs(root, true, l);
    layoutFiles(root, l);

    Image img;
    uint32_t s = 16;
    // Descriptors take consecutive sectors from 16, and s ends on the terminator (type 255). With
    // Joliet and the extra descriptor, sectors 16 to 18 hold descriptors and 19 holds the
    // terminator.
    volumeDescriptor(img, s++, 1, root, false, l, 0);
    // The extra supplementary descriptor reuses the primary tree with a different escape byte.
    if (options.extraSupplementary) volumeDescriptor(img, s++, 2, root, false, l, 0x41);
    if (options.joliet) volumeDescriptor(img, s++, 2, root, true, l, options.jolietEscape);
    uint8_t* t = img.sector(s);
    t[0] = 255;
    memcpy(t + 1, "CD001", 5);
    t[6] = 1;

    writeDirs(root, root, false, l, img);
    if (options.joliet) writeDirs(root, root, true, l, img);
    writeFiles(root, l, img);
    // Extends the image to the last laid-out sector, so space reserved at the end of the layout is
    // present.
    img.sector(std::max(l.next, img.sectors()) - 1);
    // The total sector count is known only now. It is written into every descriptor but not into
    // the terminator.
    for (uint32_t d = 16; d < s; ++d) img.putBoth32(d, 80, img.sectors());
    return img.bytes;
}

// --- UDF --------------------------------------------------------------------

UdfNode udfDir(std::string name, std::vector<UdfNode> children)
{
    UdfNode n;
    n.name = std::move(name);
    n.dir = true;
    n.children = std::move(children);
    return n;
}

UdfNode udfFile(std::string name, std::string content)
{
    UdfNode n;
    n.name = std::move(name);
    n.content = std::move(content);
    return n;
}

namespace
{

struct UdfWriter
{
    Image& img;
    uint32_t nextBlock = 2; // 0: file set descriptor, 1: the root's entry

    uint32_t sectorOf(uint32_t block) const { return kUdfPartitionStart + block; }

    Bytes fid(const std::string& name, uint8_t compression, uint32_t icb, uint8_t characteristics,
              bool parent)
    {
        // The identifier length counts the compression byte before the name; the parent entry has
        // no identifier. The total is rounded up to four bytes, so "a.dat" gives 38 + 6 = 44 and
        // "Levels" gives 45, rounded up to 48.
        size_t lengthFi = parent ? 0 : name.size() + 1;
        size_t length = (38 + lengthFi + 3) & ~size_t(3);
        Bytes f(length, 0);
        f[0] = 1; // tag 257
        f[1] = 1;
        f[16] = 1;
        f[18] = characteristics;
        f[19] = uint8_t(lengthFi);
        f[20] = 0x00;
        f[21] = 0x08; // ICB extent length 2048
        // The ICB block number is stored little-endian in bytes 24 to 27.
        f[24] = uint8_t(icb);
        f[25] = uint8_t(icb >> 8);
        f[26] = uint8_t(icb >> 16);
        f[27] = uint8_t(icb >> 24);
        if (!parent)
        {
            f[38] = compression;
            memcpy(f.data() + 39, name.data(), name.size());
        }
        return f;
    }

    // Writes the content in blocks and returns the allocation descriptors (or
    // the embedded bytes for type 3).
    Bytes storeContent(const std::string& content, int adType, int extents)
    {
        // Embedded data is returned unchanged and takes no blocks.
        if (adType == 3) return Bytes(content.begin(), content.end());
        size_t pieces = std::max(1, extents);
        // Each piece is a whole number of sectors. For example, 5000 bytes in two extents gives a
        // chunk of 4096, so the pieces are 4096 and 904 bytes in two blocks and one. Empty content
        // gives a chunk of 0 and no descriptors.
        size_t chunk = content.empty() ? 0 : ((content.size() + pieces - 1) / pieces + 2047) / 2048 * 2048;
        Bytes ads;
        size_t at = 0;
        for (size_t p = 0; p < pieces; ++p)
        {
            size_t n = std::min(chunk, content.size() - at);
            // The content may run out before all the requested pieces are used, so fewer
            // descriptors than extents can result.
            if (n == 0) break;
            uint32_t block = nextBlock;
            if (n > 0) img.put(sectorOf(block), 0, content.data() + at, n);
            nextBlock += uint32_t((n + 2047) / 2048);
            // Descriptor sizes are 8, 16 or 20 bytes for types 0, 1 and 2. Each one starts with
            // the piece length in bytes.
            size_t adSize = adType == 0 ? 8 : adType == 1 ? 16 : 20;
            Bytes ad(adSize, 0);
            for (int k = 0; k < 4; ++k) ad[size_t(k)] = uint8_t(n >> (8 * k));
            size_t where = adType == 2 ? 12 : 4; // extended: lengths first, then the location
            for (int k = 0; k < 4; ++k) ad[where + size_t(k)] = uint8_t(block >> (8 * k));
            if (adType == 2)
                for (int k = 0; k < 4; ++k) ad[8 + size_t(k)] = uint8_t(n >> (8 * k));
            ads.insert(ads.end(), ad.begin(), ad.end());
            at += n;
        }
        return ads;
    }

    void entry(uint32_t block, const UdfNode& n, const std::string& content)
    {
        // Content blocks are taken from nextBlock before the entry is written. The entry itself
        // sits at the block the caller reserved.
        Bytes ads = storeContent(content, n.adType, n.extents);
        uint32_t s = sectorOf(block);
        img.sector(s);
        bool ext = n.extendedEntry;
        img.put16(s, 0, ext ? 266 : 261);
        img.sector(s)[27] = n.dir ? 4 : 5;
        img.sector(s)[34] = uint8_t(n.adType);
        // The recorded length defaults to the real content size, so forceInfoLength can claim more
        // or less than is actually stored.
        img.put64(s, 56, n.forceInfoLength.value_or(content.size()));
        // These fields sit 40 bytes later in an extended entry. The first is written as 0, and the
        // second holds the descriptor byte count.
        img.put32(s, ext ? 208 : 168, 0);
        img.put32(s, ext ? 212 : 172, uint32_t(ads.size()));
        if (!ads.empty()) img.put(s, ext ? 216 : 176, ads.data(), ads.size());
    }

    void node(uint32_t block, const UdfNode& n, uint32_t parentBlock)
    {
        if (!n.dir)
        {
            entry(block, n, n.content);
            return;
        }
        std::vector<uint32_t> blocks;
        // Child entry blocks are reserved before their FIDs are built, so each FID can name its
        // child's block. The directory's own content then takes the blocks after them.
        for (size_t i = 0; i < n.children.size(); ++i) blocks.push_back(nextBlock++);
        // The parent FID points to parentBlock; buildUdf writes the root with itself as parent.
        Bytes dir = fid("", 8, parentBlock, 2 | 8, true);
        for (size_t i = 0; i < n.children.size(); ++i)
        {
            const UdfNode& c = n.children[i];
            Bytes f = fid(c.name, c.compression, c.forceIcb.value_or(blocks[i]),
                          uint8_t((c.dir ? 2 : 0) | c.characteristics), false);
            dir.insert(dir.end(), f.begin(), f.end());
        }
        entry(block, n, std::string(dir.begin(), dir.end()));
        // Children are written depth-first after the parent's content, and each takes its blocks
        // from nextBlock in turn.
        for (size_t i = 0; i < n.children.size(); ++i) node(blocks[i], n.children[i], block);
    }
};

void tagged(Image& img, uint32_t s, uint16_t tag)
{
    // Only the tag identifier is written; the rest of the tag stays zero.
    img.put16(s, 0, tag);
}

} // namespace

Bytes buildUdf(const UdfNode& root, const UdfOptions& options)
{
    Image img;
    // The empty ISO image puts its descriptor at sector 16 and its terminator at 17, below the
    // default NSR sectors 18 to 20.
    if (options.isoRoot)
    {
        IsoNode empty = isoDir("", {});
        Bytes iso = buildIso(empty);
        img.bytes = iso;
    }
    auto ident = [&](uint32_t s, const char* id)
    {
        // Byte 0 of each sector is left as it was. Bytes 1 to 5 get the identifier and byte 6 gets
        // the value 1.
        memcpy(img.sector(s) + 1, id, 5);
        img.sector(s)[6] = 1;
    };
    ident(options.nsrSector - 1, "BEA01");
    ident(options.nsrSector, "NSR03");
    ident(options.nsrSector + 1, "TEA01");

    uint32_t vds = 32;
    uint32_t count = options.fillerDescriptors + 3;
    tagged(img, 256, 2);
    // Sector 256 gets tag 2, the sequence's length in bytes (one sector per descriptor, three plus
    // the fillers) and its start sector, 32.
    img.put32(256, 16, count * 2048);
    img.put32(256, 20, vds);
    // Filler descriptors come first and carry tag 4. The descriptors with tags 5, 6 and 8 follow
    // them directly.
    for (uint32_t i = 0; i < options.fillerDescriptors; ++i) tagged(img, vds + i, 4);
    uint32_t s = vds + options.fillerDescriptors;
    tagged(img, s, 5);
    // The partition start written here matches the offset sectorOf adds to every block number.
    img.put32(s, 188, kUdfPartitionStart);
    tagged(img, s + 1, 6);
    img.put32(s + 1, 212, options.blockSize);
    img.put32(s + 1, 252, 0);
    tagged(img, s + 2, 8);

    tagged(img, kUdfPartitionStart, 256);
    // The 1 written at offset 404 matches the block where node writes the root's entry below.
    img.put32(kUdfPartitionStart, 404, 1);
    UdfWriter w{img};
    w.node(1, root, 1);
    img.sector(kUdfPartitionStart + w.nextBlock); // one spare block at the end
    return img.bytes;
}

// --- files ------------------------------------------------------------------

TempDir::TempDir()
{
    std::string pattern = (fs::temp_directory_path() / "quillmere-disc-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in the string itself, so path receives the name of the
    // folder it created.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The error_code overload reports failures instead of throwing, so the destructor never throws
    // from here.
    fs::remove_all(path, ec);
}

void writeBytes(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A failed open or a failed write both leave the stream failed, so this one check catches
    // either.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void writeText(const fs::path& path, const std::string& text)
{
    writeBytes(path, Bytes(text.begin(), text.end()));
}

Bytes readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string shellQuote(const std::string& text)
{
    std::string q = "'";
    for (char c : text)
    {
        // Each quote closes the quoted text, adds an escaped quote and reopens the text, so it's
        // becomes 'it'\''s'.
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

int runCommand(const std::string& command, std::string* output)
{
    FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    char buf[65536];
    size_t got;
    // Output is read to the end even when the caller does not want it, so the command never stalls
    // on a full pipe before pclose waits for it.
    while ((got = fread(buf, 1, sizeof buf, p)) > 0)
        if (output) output->append(buf, got);
    int status = pclose(p);
    // Returns -1 when the command did not exit normally, for example when a signal ended it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
