/*
 * Builds an ISO 9660 image from a tree of IsoNode folders and files, then streams it out sector by
 * sector through ImageSink, which writes either 2048-byte blocks or raw sectors. Callers fill the
 * tree with folder, file and streamedFile; write then lays the image out in two passes. The first
 * pass sizes every directory and path table, and the second gives each directory and file its
 * sector. It then writes the system area, descriptors, path tables, directories and files in that
 * same order. Each file's writer must emit exactly the sectors it declared, and the shared
 * pathNumber field is renumbered before each path table is built.
 */
#include "sample/iso_writer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace
{
// Logical block size: every layout count and offset here is in 2048-byte units, and raw sectors
// carry one such block of user data.
constexpr uint32_t kBlock = 2048;

// Maps a name to the restricted set used in the primary tree: lower-case letters become upper
// case, and anything other than A-Z, 0-9, '_' or '.' becomes '_'. Each byte is handled alone, so a
// two-byte UTF-8 letter gives two underscores, as in "Töne" becoming "T__NE".
std::string upper(std::string s)
{
    for (char& c : s)
    {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        bool ok = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
        if (!ok) c = '_';
    }
    return s;
}

// Files get the ";1" version suffix and directories do not; sorting and records both use this
// form, so their order matches what is written.
std::string isoName(const IsoNode& node)
{
    return node.directory ? upper(node.name) : upper(node.name) + ";1";
}

// Decodes UTF-8 sequences of one to three bytes into big-endian 16-bit units, the form used for
// Joliet names. For example, "é" (C3 A9) gives (0x03 << 6) | 0x29 = 0xE9, written as 00 E9.
std::string ucs2(const std::string& utf8)
{
    std::string out;
    for (size_t i = 0; i < utf8.size();)
    {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        uint32_t code = c;
        size_t n = 1;
        // A lead byte with too few bytes after it is not decoded as a sequence; it is emitted as a
        // single unit with its own value.
        if (c >= 0xE0 && i + 2 < utf8.size())
        {
            code = (c & 0x0Fu) << 12 | (utf8[i + 1] & 0x3Fu) << 6 | (utf8[i + 2] & 0x3Fu);
            n = 3;
        }
        else if (c >= 0xC0 && i + 1 < utf8.size())
        {
            code = (c & 0x1Fu) << 6 | (utf8[i + 1] & 0x3Fu);
            n = 2;
        }
        out.push_back(static_cast<char>(code >> 8));
        out.push_back(static_cast<char>(code));
        i += n;
    }
    return out;
}

// Writes the 16-bit value twice, little-endian then big-endian, as ISO 9660 both-byte-order fields
// need; 2048 gives 00 08 08 00.
void both16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// Eight bytes: little-endian in p[0..3] and the same value big-endian in p[4..7], so 0x12345678
// becomes 78 56 34 12 12 34 56 78.
void both32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
    {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
        p[7 - i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

void le32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void be32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[3 - i] = static_cast<uint8_t>(v >> (8 * i));
}

// Fills `width` bytes with spaces, then copies the text over them; longer text is cut at `width`,
// and an empty string leaves only spaces.
void padded(uint8_t* p, size_t width, const std::string& text)
{
    std::memset(p, ' ', width);
    std::memcpy(p, text.data(), std::min(width, text.size()));
}

// A fixed date, so that two runs give the same image.
void recordDate(uint8_t* p)
{
    const uint8_t date[7] = {124, 1, 1, 12, 0, 0, 0}; // 2024-01-01 12:00:00 UTC
    std::memcpy(p, date, 7);
}

// Writes the 17-byte volume date form: sixteen characters and then a zero byte.
void volumeDate(uint8_t* p)
{
    std::memcpy(p, "2024010112000000", 16);
    p[16] = 0;
}

// One directory entry as it will be written; the identifier is already in its final form (ISO
// name, UCS-2, or the single 0 or 1 byte for "." and "..").
struct Record
{
    std::string identifier;
    uint32_t lba = 0;
    uint32_t size = 0;
    bool directory = false;
    bool xaAudio = false;
};

// The record is 33 fixed bytes plus the identifier, padded to even length, plus 14 bytes of XA
// system use when `xa` is set. For example, "README.TXT;1" gives 33 + 12 = 45, padded to 46, and
// 60 with XA.
size_t recordLength(const Record& r, bool xa)
{
    size_t n = 33 + r.identifier.size();
    if (n % 2) ++n;
    if (xa) n += 14;
    return n;
}

// Zeroes the whole record first, so reserved bytes and the pad byte stay 0. The extent and size
// are written in both byte orders, the flags byte is 2 for directories, and the volume sequence
// number is 1.
void putRecord(uint8_t* p, const Record& r, bool xa)
{
    size_t length = recordLength(r, xa);
    std::memset(p, 0, length);
    p[0] = static_cast<uint8_t>(length);
    both32(p + 2, r.lba);
    both32(p + 10, r.size);
    recordDate(p + 18);
    p[25] = r.directory ? 2 : 0;
    both16(p + 28, 1);
    p[32] = static_cast<uint8_t>(r.identifier.size());
    std::memcpy(p + 33, r.identifier.data(), r.identifier.size());
    if (xa)
    {
        // The XA field takes the last 14 bytes, after the padded identifier, so recordLength must
        // give the same length here as it does in directoryBytes.
        uint8_t* su = p + length - 14;
        // Three attribute words are used, one each for directories, XA audio files and other
        // files; they are stored big-endian, followed by the "XA" signature.
        uint16_t attributes = r.directory ? 0x8D55 : r.xaAudio ? 0x3555 : 0x0D55;
        su[4] = static_cast<uint8_t>(attributes >> 8);
        su[5] = static_cast<uint8_t>(attributes);
        su[6] = 'X';
        su[7] = 'A';
    }
}

// The records of one directory, "." and ".." first, packed so that none
// crosses a sector boundary.
std::vector<uint8_t> directoryBytes(const std::vector<Record>& records, bool xa)
{
    std::vector<uint8_t> out;
    size_t used = 0;
    for (const Record& r : records)
    {
        size_t n = recordLength(r, xa);
        // A record may not straddle a block. For example, with 2000 bytes used, a 60-byte record
        // would reach 2060, so 48 zero bytes end the block and the record starts the next one.
        if (used + n > kBlock)
        {
            out.resize(out.size() + (kBlock - used), 0);
            used = 0;
        }
        size_t at = out.size();
        out.resize(at + n);
        putRecord(out.data() + at, r, xa);
        used += n;
    }
    // Rounds up to whole blocks so that the sector count is the size divided by kBlock; a
    // directory always has at least its "." and ".." records, so it takes one sector or more.
    out.resize((out.size() + kBlock - 1) / kBlock * kBlock, 0);
    return out;
}

// Orders children by the bytes of the name each tree shows: UCS-2 for Joliet and the upper-cased
// ISO name otherwise. The two trees can order the same children differently, and this order fixes
// record order, directory layout and file placement.
std::vector<IsoNode*> sortedChildren(IsoNode& node, bool joliet)
{
    std::vector<IsoNode*> list;
    for (auto& child : node.children) list.push_back(child.get());
    std::sort(list.begin(), list.end(),
              [joliet](IsoNode* a, IsoNode* b)
              { return joliet ? ucs2(a->name) < ucs2(b->name) : isoName(*a) < isoName(*b); });
    return list;
}

// Builds the record list of one directory for either tree. The root has no parent, so its ".."
// points back at itself.
std::vector<Record> recordsOf(IsoNode& dir, bool joliet)
{
    std::vector<Record> records;
    IsoNode* parent = dir.parent ? dir.parent : &dir;
    uint32_t self = joliet ? dir.jolietLba : dir.lba;
    // Directory sizes are always whole sectors, so they are only right once the sizing pass has
    // set dirSectors or jolietSectors.
    uint32_t selfSize = (joliet ? dir.jolietSectors : dir.dirSectors) * kBlock;
    uint32_t up = joliet ? parent->jolietLba : parent->lba;
    uint32_t upSize = (joliet ? parent->jolietSectors : parent->dirSectors) * kBlock;
    // The identifiers 0 and 1 are the single bytes used for "." and "..".
    records.push_back({std::string(1, '\0'), self, selfSize, true, false});
    records.push_back({std::string(1, '\1'), up, upSize, true, false});
    for (IsoNode* child : sortedChildren(dir, joliet))
    {
        Record r;
        r.identifier = joliet ? ucs2(child->name) : isoName(*child);
        r.directory = child->directory;
        r.xaAudio = child->xaAudio;
        if (child->directory)
        {
            r.lba = joliet ? child->jolietLba : child->lba;
            r.size = (joliet ? child->jolietSectors : child->dirSectors) * kBlock;
        }
        else
        {
            // Files have a single position in both trees, so Joliet records point at the same data
            // as the primary ones.
            r.lba = child->lba;
            r.size = child->size;
        }
        records.push_back(r);
    }
    return records;
}

// Index loop rather than iterators, because `out` grows while it is read. Each directory is
// appended after its parent, so parents always get smaller path numbers than their children.
void breadthFirst(IsoNode& root, std::vector<IsoNode*>& out, bool joliet)
{
    out.push_back(&root);
    for (size_t i = 0; i < out.size(); ++i)
        for (IsoNode* child : sortedChildren(*out[i], joliet))
            if (child->directory) out.push_back(child);
}

// Emits one path table entry per directory in the given order. Each entry has the identifier
// length, a zero byte, the extent, the parent's path number and the identifier. `bigEndian`
// chooses between the L table and the M table.
std::vector<uint8_t> pathTable(const std::vector<IsoNode*>& dirs, bool joliet, bool bigEndian)
{
    std::vector<uint8_t> out;
    for (IsoNode* dir : dirs)
    {
        std::string id = dir->parent ? (joliet ? ucs2(dir->name) : isoName(*dir)) : std::string(1, '\0');
        size_t at = out.size();
        // Eight fixed bytes plus the identifier, padded to even length: the root's 1-byte
        // identifier takes 10 bytes and "MUSIC" takes 14.
        out.resize(at + 8 + id.size() + (id.size() % 2), 0);
        uint8_t* p = out.data() + at;
        p[0] = static_cast<uint8_t>(id.size());
        uint32_t lba = joliet ? dir->jolietLba : dir->lba;
        // Parent numbers come from pathNumber, so the caller must number `dirs` in this same order
        // before building the table; the root names itself as parent 1.
        uint16_t parent = dir->parent ? dir->parent->pathNumber : 1;
        if (bigEndian)
        {
            be32(p + 2, lba);
            p[6] = static_cast<uint8_t>(parent >> 8);
            p[7] = static_cast<uint8_t>(parent);
        }
        else
        {
            le32(p + 2, lba);
            p[6] = static_cast<uint8_t>(parent);
            p[7] = static_cast<uint8_t>(parent >> 8);
        }
        std::memcpy(p + 8, id.data(), id.size());
    }
    return out;
}

// Turns 2048-byte blocks into output sectors and counts them. m_lba is the index of the next
// sector, and it is what the raw sector builders use as the address.
class ImageSink : public SectorSink
{
public:
    ImageSink(FILE* out, bool raw, bool mode1) : m_out(out), m_raw(raw), m_mode1(mode1) {}

    void data(const uint8_t* bytes, bool last) override
    {
        // A plain image stores only the user data; Form 2 sectors cannot be written in it.
        if (!m_raw)
        {
            put(bytes, kBlock);
            return;
        }
        if (m_mode1)
        {
            uint8_t sector[CD_RAW_SECTOR];
            cdMode1(sector, m_lba, bytes);
            put(sector, CD_RAW_SECTOR);
            return;
        }
        CdSubheader sub;
        // Only the last block of a file or structure gets the flags shown by the comment beside
        // it; every other block gets the plain data submode.
        sub.submode = last ? 0x89 : 0x08; // end of record and of file on the last one
        uint8_t sector[CD_RAW_SECTOR];
        cdMode2Form1(sector, m_lba, sub, bytes);
        put(sector, CD_RAW_SECTOR);
    }

    void form2(CdSubheader subheader, const uint8_t* bytes) override
    {
        // Form 2 sectors exist only in raw Mode 2 output, so any other layout reports an error.
        if (!m_raw || m_mode1) throw std::runtime_error("XA audio sectors need a raw Mode 2 image");
        uint8_t sector[CD_RAW_SECTOR];
        cdMode2Form2(sector, m_lba, subheader, bytes);
        put(sector, CD_RAW_SECTOR);
    }

    // Writes a buffer one block at a time, flagging the final block as last. Callers pass whole
    // blocks: directoryBytes, descriptors and padded tables are all multiples of kBlock.
    void blocks(const std::vector<uint8_t>& bytes)
    {
        for (size_t at = 0; at < bytes.size(); at += kBlock)
            data(bytes.data() + at, at + kBlock >= bytes.size());
    }

    uint32_t lba() const { return m_lba; }

private:
    // Every sector written goes through here, so m_lba always equals the number of sectors in the
    // file so far, which write checks after each file.
    void put(const uint8_t* bytes, size_t size)
    {
        if (std::fwrite(bytes, 1, size, m_out) != size) throw std::runtime_error("write error (disk full?)");
        ++m_lba;
    }
    FILE* m_out;
    bool m_raw;
    bool m_mode1;
    uint32_t m_lba = 0;
};
} // namespace

// The root is a directory with an empty name and no parent; layout treats a null parent as the
// root.
IsoWriter::IsoWriter() : m_root(std::make_unique<IsoNode>())
{
    m_root->directory = true;
}

// Walks the '/'-separated path from the root, reusing a child directory with the exact same name
// and creating any that are missing. An empty path returns the root, and a file with a matching
// name is never taken as a folder.
IsoNode& IsoWriter::folder(const std::string& path)
{
    IsoNode* node = m_root.get();
    size_t start = 0;
    while (start < path.size())
    {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string name = path.substr(start, end - start);
        IsoNode* next = nullptr;
        for (auto& child : node->children)
            if (child->directory && child->name == name) next = child.get();
        if (!next)
        {
            auto created = std::make_unique<IsoNode>();
            created->name = name;
            created->directory = true;
            created->parent = node;
            next = created.get();
            node->children.push_back(std::move(created));
        }
        node = next;
        start = end + 1;
    }
    return *node;
}

// Adds a file node under the folder part of `path`, creating folders as needed. No check is made
// for an existing entry with that name. The returned reference stays valid, since nodes are owned
// through unique_ptr.
IsoNode& IsoWriter::streamedFile(const std::string& path, uint32_t size, uint32_t sectors, bool xaAudio,
                                 std::function<void(SectorSink&)> write)
{
    size_t slash = path.rfind('/');
    IsoNode& dir = slash == std::string::npos ? *m_root : folder(path.substr(0, slash));
    auto node = std::make_unique<IsoNode>();
    node->name = slash == std::string::npos ? path : path.substr(slash + 1);
    node->size = size;
    node->sectors = sectors;
    node->xaAudio = xaAudio;
    node->write = std::move(write);
    node->parent = &dir;
    dir.children.push_back(std::move(node));
    return *dir.children.back();
}

// Wraps an in-memory file as a streamed one. A 3000-byte file takes 2 sectors, and the second
// holds 952 bytes followed by zeros. An empty file takes no sectors and writes nothing.
IsoNode& IsoWriter::file(const std::string& path, std::vector<uint8_t> bytes)
{
    uint32_t size = static_cast<uint32_t>(bytes.size());
    uint32_t sectors = (size + kBlock - 1) / kBlock;
    // The bytes go into a shared_ptr because std::function needs a copyable callable; the data
    // then lives as long as the node's writer.
    auto shared = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
    return streamedFile(path, size, sectors, false,
                        [shared, sectors](SectorSink& sink)
                        {
                            uint8_t block[kBlock];
                            for (uint32_t s = 0; s < sectors; ++s)
                            {
                                std::memset(block, 0, kBlock);
                                size_t at = static_cast<size_t>(s) * kBlock;
                                std::memcpy(block, shared->data() + at,
                                            std::min<size_t>(kBlock, shared->size() - at));
                                sink.data(block, s + 1 == sectors);
                            }
                        });
}

// Layout and output in one call. Any exception raised during layout, while writing, or by a file's
// writer is turned into `error` and a false result.
bool IsoWriter::write(FILE* out, const IsoOptions& options, std::string& error)
{
    try
    {
        std::vector<IsoNode*> dirs, jdirs;
        breadthFirst(*m_root, dirs, false);
        if (options.joliet) breadthFirst(*m_root, jdirs, true);
        // These numbers are needed only so pathTable can run for the early size estimate; they are
        // set again after positions are known.
        for (size_t i = 0; i < dirs.size(); ++i) dirs[i]->pathNumber = static_cast<uint16_t>(i + 1);

        // Sizes first (they do not depend on positions), then positions.
        for (IsoNode* dir : dirs)
            dir->dirSectors =
                static_cast<uint32_t>(directoryBytes(recordsOf(*dir, false), options.xa).size() / kBlock);
        // Joliet directories never carry XA system use fields, so they are sized with xa off, the
        // same way they are written.
        for (IsoNode* dir : jdirs)
            dir->jolietSectors =
                static_cast<uint32_t>(directoryBytes(recordsOf(*dir, true), false).size() / kBlock);

        // Sectors 0-15 are the system area. The descriptors follow from sector 16: the primary
        // one, the Joliet one if asked for, then the terminator.
        uint32_t next = 16;
        const uint32_t pvd = next++;
        const uint32_t svd = options.joliet ? next++ : 0;
        const uint32_t terminator = next++;
        // Path tables get numbers in the Joliet order too; recompute for it.
        std::vector<uint8_t> lTable = pathTable(dirs, false, false);
        // A table's length depends only on identifiers, so its sector count can be fixed before
        // any directory has a position. The L and M tables are the same size and get equal room.
        const uint32_t tableSectors = static_cast<uint32_t>((lTable.size() + kBlock - 1) / kBlock);
        const uint32_t lTableAt = next;
        next += tableSectors;
        const uint32_t mTableAt = next;
        next += tableSectors;
        uint32_t jTableSectors = 0, jlTableAt = 0, jmTableAt = 0;
        if (options.joliet)
        {
            jTableSectors =
                static_cast<uint32_t>((pathTable(jdirs, true, false).size() + kBlock - 1) / kBlock);
            jlTableAt = next;
            next += jTableSectors;
            jmTableAt = next;
            next += jTableSectors;
        }
        // Directories are placed in breadth-first order and files after all directories, in the
        // order of their parent directories and then of the sorted primary names. The writing loop
        // below uses the same orders.
        for (IsoNode* dir : dirs)
        {
            dir->lba = next;
            next += dir->dirSectors;
        }
        for (IsoNode* dir : jdirs)
        {
            dir->jolietLba = next;
            next += dir->jolietSectors;
        }
        std::vector<IsoNode*> files;
        for (IsoNode* dir : dirs)
            for (IsoNode* child : sortedChildren(*dir, false))
                if (!child->directory) files.push_back(child);
        for (IsoNode* file : files)
        {
            file->lba = next;
            next += file->sectors;
        }
        const uint32_t volumeSectors = next;

        // Path tables need the final positions.
        for (size_t i = 0; i < dirs.size(); ++i) dirs[i]->pathNumber = static_cast<uint16_t>(i + 1);
        lTable = pathTable(dirs, false, false);
        std::vector<uint8_t> mTable = pathTable(dirs, false, true);
        std::vector<uint8_t> jlTable, jmTable;
        if (options.joliet)
        {
            // Joliet numbering writes into the same pathNumber field, so the primary numbers are
            // put back afterwards.
            for (size_t i = 0; i < jdirs.size(); ++i) jdirs[i]->pathNumber = static_cast<uint16_t>(i + 1);
            jlTable = pathTable(jdirs, true, false);
            jmTable = pathTable(jdirs, true, true);
            for (size_t i = 0; i < dirs.size(); ++i) dirs[i]->pathNumber = static_cast<uint16_t>(i + 1);
        }

        // Builds one 2048-byte volume descriptor at the fixed ISO 9660 offsets: type, "CD001",
        // version, volume id, volume size, set and sequence numbers, block size, path table size
        // and positions, and the root record.
        auto descriptor = [&](uint8_t type, bool joliet)
        {
            std::vector<uint8_t> d(kBlock, 0);
            d[0] = type;
            std::memcpy(d.data() + 1, "CD001", 5);
            d[6] = 1;
            padded(d.data() + 8, 32, "");
            if (joliet)
            {
                std::string id = ucs2(options.volumeId);
                std::memset(d.data() + 40, 0, 32);
                // The Joliet volume id is UCS-2, cut to 32 bytes (16 characters) and padded with
                // zeros, not spaces.
                std::memcpy(d.data() + 40, id.data(), std::min<size_t>(32, id.size()));
                d[88] = 0x25;
                d[89] = 0x2F;
                d[90] = 0x45;
            }
            else
                padded(d.data() + 40, 32, options.volumeId);
            both32(d.data() + 80, volumeSectors);
            both16(d.data() + 120, 1);
            both16(d.data() + 124, 1);
            both16(d.data() + 128, kBlock);
            const std::vector<uint8_t>& table = joliet ? jlTable : lTable;
            // The size field comes from the L table; the M table has the same length, since only
            // the byte order differs.
            both32(d.data() + 132, static_cast<uint32_t>(table.size()));
            le32(d.data() + 140, joliet ? jlTableAt : lTableAt);
            be32(d.data() + 148, joliet ? jmTableAt : mTableAt);
            Record root{std::string(1, '\0'), joliet ? m_root->jolietLba : m_root->lba,
                        (joliet ? m_root->jolietSectors : m_root->dirSectors) * kBlock, true, false};
            // The root record inside the descriptor is always written without the XA field, so it
            // is 34 bytes long.
            putRecord(d.data() + 156, root, false);
            for (size_t field : {190, 318, 446, 574})
                padded(d.data() + field, 128, field == 574 ? "QUILLMERE SAMPLE-DISC" : "");
            for (size_t field : {702, 739, 776}) padded(d.data() + field, 37, "");
            volumeDate(d.data() + 813);
            volumeDate(d.data() + 830);
            std::memset(d.data() + 847, '0', 16);
            std::memset(d.data() + 864, '0', 16);
            d[881] = 1;
            // The XA mark goes only into the primary descriptor, matching the XA fields that only
            // the primary directories carry.
            if (options.xa && !joliet) std::memcpy(d.data() + 1024, "CD-XA001", 8);
            return d;
        };

        ImageSink sink(out, options.raw, options.mode1);
        std::vector<uint8_t> zeros(kBlock, 0);
        // Sixteen zero blocks fill the system area, so the descriptors land at sector 16 as laid
        // out above.
        for (int s = 0; s < 16; ++s) sink.data(zeros.data(), false);
        sink.blocks(descriptor(1, false));
        if (options.joliet) sink.blocks(descriptor(2, true));
        {
            std::vector<uint8_t> end(kBlock, 0);
            end[0] = 255;
            std::memcpy(end.data() + 1, "CD001", 5);
            end[6] = 1;
            sink.blocks(end);
        }
        (void)pvd;
        (void)svd;
        (void)terminator;
        // Pads each table to the sectors reserved for it, so the following directories start where
        // the layout put them.
        auto table = [&](std::vector<uint8_t> bytes, uint32_t sectors)
        {
            bytes.resize(static_cast<size_t>(sectors) * kBlock, 0);
            sink.blocks(bytes);
        };
        table(lTable, tableSectors);
        table(mTable, tableSectors);
        if (options.joliet)
        {
            table(jlTable, jTableSectors);
            table(jmTable, jTableSectors);
        }
        for (IsoNode* dir : dirs) sink.blocks(directoryBytes(recordsOf(*dir, false), options.xa));
        for (IsoNode* dir : jdirs) sink.blocks(directoryBytes(recordsOf(*dir, true), false));
        for (IsoNode* file : files)
        {
            uint32_t before = sink.lba();
            if (file->write) file->write(sink);
            // A writer that emits more or fewer sectors than declared would shift every later
            // file, so the count is checked after each one.
            if (sink.lba() - before != file->sectors)
                throw std::runtime_error("internal error: " + file->name +
                                         " wrote the wrong number of sectors");
        }
        // A final check that the sectors written match the volume size recorded in the
        // descriptors.
        if (sink.lba() != volumeSectors) throw std::runtime_error("internal error: volume size");
        return true;
    }
    catch (const std::exception& e)
    {
        error = e.what();
        return false;
    }
}
