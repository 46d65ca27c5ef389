// Hand-built disc images for what the independent tools cannot make (damaged
// records, loops, deep trees, UDF variants), the raw-sector wrapper used for
// every image, and small file helpers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// A cooked image being built, 2048 bytes per sector, grown on demand.
struct Image
{
    Bytes bytes;
    uint8_t* sector(uint32_t n);
    void put(uint32_t sector, size_t offset, const void* data, size_t size);
    void put16(uint32_t sector, size_t offset, uint16_t v);
    void put32(uint32_t sector, size_t offset, uint32_t v);
    void put64(uint32_t sector, size_t offset, uint64_t v);
    void putBoth32(uint32_t sector, size_t offset, uint32_t v); // ISO 9660 both-endian
    uint32_t sectors() const { return uint32_t(bytes.size() / 2048); }
};

enum class RawMode
{
    Mode1,      // 2352-byte sectors, user data at 16
    Mode2Form1, // 2352-byte sectors, user data at 24
};
// The cooked image as stored raw sectors: sync, BCD address (from 00:02:00),
// mode byte, subheader for Mode 2; EDC and ECC left zero (never checked).
Bytes wrapRaw(const Bytes& cooked, RawMode mode);

// --- ISO 9660 ---------------------------------------------------------------

struct IsoNode
{
    std::string id;     // identifier as recorded in the primary tree (files usually end in ";1")
    std::string joliet; // Joliet identifier as UTF-16BE bytes; empty: id widened
    bool dir = false;
    std::string content;
    std::vector<IsoNode> children;
    // Damage: record fields written instead of the real ones.
    std::optional<uint32_t> forceLba;
    std::optional<uint32_t> forceLength;
};

IsoNode isoDir(std::string id, std::vector<IsoNode> children);
IsoNode isoFile(std::string id, std::string content);

struct IsoOptions
{
    bool joliet = false;
    uint8_t jolietEscape = 0x45;     // third byte of the escape sequence
    bool extraSupplementary = false; // a non-Joliet supplementary descriptor before the Joliet one
};

// A cooked ISO 9660 image of the tree (root node's id unused).
Bytes buildIso(const IsoNode& root, const IsoOptions& options = {});
// One directory record (for hand-made directory content).
Bytes isoRecord(const std::string& id, uint32_t lba, uint32_t length, bool dir);
// UTF-16BE bytes of a UTF-8 or ASCII text (BMP and supplementary planes).
std::string utf16be(const std::u32string& text);

// --- UDF --------------------------------------------------------------------

struct UdfNode
{
    std::string name;        // name bytes after the compression identifier
    uint8_t compression = 8; // 8 (one byte per character) or 16 (UTF-16BE)
    bool dir = false;
    std::string content;
    std::vector<UdfNode> children;
    int adType = 0;              // 0 short, 1 long, 2 extended (refused), 3 embedded
    int extents = 1;             // number of extents the content is split into (types 0 to 2)
    bool extendedEntry = false;  // extended file entry (tag 266) instead of a file entry
    uint8_t characteristics = 0; // extra FID characteristics bits (4 deleted)
    std::optional<uint64_t> forceInfoLength;
    std::optional<uint32_t> forceIcb; // FID points here instead of at the node's entry
};

UdfNode udfDir(std::string name, std::vector<UdfNode> children);
UdfNode udfFile(std::string name, std::string content);

struct UdfOptions
{
    uint32_t blockSize = 2048;
    uint32_t nsrSector = 19;        // where NSR03 is recorded (BEA01 before it, TEA01 after)
    uint32_t fillerDescriptors = 0; // unknown descriptors before the partition descriptor
    bool isoRoot = true;            // a CD001 primary descriptor at sector 16 (empty ISO root)
};

// A cooked image with a UDF tree (and an empty ISO 9660 tree beside it).
Bytes buildUdf(const UdfNode& root, const UdfOptions& options = {});
// The absolute sector of the partition's first block in buildUdf's layout.
constexpr uint32_t kUdfPartitionStart = 300;

// --- files ------------------------------------------------------------------

// A fresh, empty folder for one test, removed with its content at destruction.
struct TempDir
{
    TempDir();
    ~TempDir();
    std::filesystem::path path;
    std::filesystem::path operator/(const std::string& name) const { return path / name; }
};

void writeBytes(const std::filesystem::path& path, const Bytes& bytes);
void writeText(const std::filesystem::path& path, const std::string& text);
Bytes readBytes(const std::filesystem::path& path);
// Runs a shell command; returns its exit status and standard output.
int runCommand(const std::string& command, std::string* output = nullptr);
std::string shellQuote(const std::string& text);
