// A small ISO 9660 image writer for sample discs: a primary volume (level 2
// names), an optional Joliet tree, path tables, and files whose sectors are
// produced while the image is written, so that images of any size stream to
// disk. It writes either 2048-byte sectors (an .iso) or raw sectors (a .bin):
// Mode 2, where files may be CD-ROM XA audio in Form 2 sectors, or Mode 1.
#pragma once

#include "sample/cd_sector.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Receives a file's sectors in order.
class SectorSink
{
public:
    virtual ~SectorSink() = default;
    // 2048 bytes of user data (Form 1 in a raw image).
    virtual void data(const uint8_t* bytes, bool last) = 0;
    // A Form 2 sector: the subheader and 2324 bytes (raw images only).
    virtual void form2(CdSubheader subheader, const uint8_t* bytes) = 0;
};

struct IsoNode
{
    std::string name; // as shown (Joliet); the primary tree gets it in upper case
    bool directory = false;
    std::vector<std::unique_ptr<IsoNode>> children;

    // Files: the size recorded in the directory, the sectors they take, and
    // the writer of those sectors.
    uint32_t size = 0;
    uint32_t sectors = 0;
    bool xaAudio = false;
    std::function<void(SectorSink&)> write;

    // Filled by the layout.
    uint32_t lba = 0;
    uint32_t dirSectors = 0;
    uint32_t jolietLba = 0;
    uint32_t jolietSectors = 0;
    uint16_t pathNumber = 0;
    IsoNode* parent = nullptr;
};

struct IsoOptions
{
    bool raw = false;    // 2352-byte sectors (CUE/BIN) instead of 2048: Mode 2, or Mode 1 with `mode1`
    bool mode1 = false;  // raw sectors in Mode 1 (no XA audio then)
    bool joliet = false; // add a Joliet tree with the names' own case
    bool xa = false;     // mark the volume as CD-ROM XA and add XA system use fields
    std::string volumeId = "QUILLMERE_SAMPLE";
};

class IsoWriter
{
public:
    IsoWriter();
    IsoNode& root() { return *m_root; }
    // Adds a folder or a file below `parent` (paths use '/').
    IsoNode& folder(const std::string& path);
    IsoNode& file(const std::string& path, std::vector<uint8_t> bytes);
    IsoNode& streamedFile(const std::string& path, uint32_t size, uint32_t sectors, bool xaAudio,
                          std::function<void(SectorSink&)> write);
    // Lays out and writes the image; false with `error` set on failure.
    bool write(FILE* out, const IsoOptions& options, std::string& error);

private:
    std::unique_ptr<IsoNode> m_root;
};
