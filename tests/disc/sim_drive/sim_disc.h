// The disc in the simulated drive: a CUE sheet with its BIN, a raw BIN of
// 2352-byte sectors or an ISO of 2048-byte ones, read sector by sector as a
// drive reads it (whole raw sectors; an ISO's are made up around its data).
// Loading never trusts the files: a sheet or image it cannot use is refused
// with a message, and reads stay inside the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t kSimRawSector = 2352;
constexpr size_t kSimCookedSector = 2048;

struct SimTrack
{
    uint8_t number = 1;
    bool audio = false;
    uint32_t lba = 0; // where its index 1 starts
};

struct SimDisc
{
    std::string dataPath;     // the file the sectors come from
    size_t fileSector = 0;    // 2352, or 2048 when only user data is stored
    uint64_t fileBase = 0;    // byte offset of sector 0 in the file
    uint32_t sectorCount = 0; // from sector 0 to the lead-out
    std::vector<SimTrack> tracks;

    const SimTrack& trackOf(uint32_t lba) const;
};

// Reads the image at `path`. False with `error` set when it cannot be used.
bool SimDisc_Load(const std::string& path, SimDisc& out, std::string& error);

// The whole raw sector `lba` (below sectorCount) into `out` (2352 bytes),
// from the file opened as `fd`. False when the file cannot be read there.
bool SimDisc_ReadRaw(const SimDisc& disc, int fd, uint32_t lba, uint8_t* out);

// How a raw sector is laid out, from its mode byte and subheader.
enum class SimSectorKind : uint8_t
{
    Audio,
    Mode0,
    Mode1,
    Form1,
    Form2,
};
SimSectorKind SimDisc_Kind(const SimTrack& track, const uint8_t* raw);

// The end of the user data in a raw sector of this kind.
size_t SimDisc_UserEnd(SimSectorKind kind);

// Whether READ CD's expected sector type (0 any, 1 audio, 2 Mode 1, 3 Mode 2
// without subheaders, 4 Form 1, 5 Form 2) admits a sector of this kind.
bool SimDisc_TypeMatches(uint8_t expected, SimSectorKind kind);

// The fields of a sector a READ CD returns, in the order the sector has them.
struct SimFields
{
    bool sync = false, header = false, subheader = false, user = false, codes = false;
};
// Appends the chosen fields of `raw` to `out`, at most `room` bytes. A sector
// of audio has no fields: asking for any field of it gives all 2352 bytes.
void SimDisc_Append(SimSectorKind kind, const SimFields& fields, const uint8_t* raw, size_t room,
                    std::vector<uint8_t>& out);

// The table of contents READ TOC answers: format 0 from track `start` (0 as
// 1, 0xAA: only the lead-out) or format 1 (the session), addresses as LBA or
// as MSF. False when the disc has no track `start`.
bool SimDisc_Toc(const SimDisc& disc, uint8_t format, bool msf, uint8_t start, std::vector<uint8_t>& out);
