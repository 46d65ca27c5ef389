// The check of one raw sector: sync pattern, header address, mode, and the
// error detection and correction codes it carries.
#pragma once

#include "disc/disc.h"

#include <cstddef>
#include <cstdint>

enum class SectorKind : uint8_t
{
    // Sound sectors, by how they are stored.
    Mode0,
    Mode1,
    Mode2Form1,
    Mode2Form2,
    // Damaged ones, by the first fault found in this order.
    Unreadable,  // the image could not give the sector (a damaged CHD hunk, a read error)
    CutShort,    // the image ends inside it
    BadSync,     // the 12-byte sync pattern is wrong
    BadAddress,  // the header's address is not the sector's position
    BadMode,     // a mode byte other than 0, 1 or 2, or Mode 0 with data
    BadChecksum, // the error detection code does not match
    BadParity,   // the error correction parity does not match
};
constexpr size_t kSectorKinds = size_t(SectorKind::BadParity) + 1;

inline bool isDamaged(SectorKind kind)
{
    return kind >= SectorKind::Unreadable;
}
// "Mode 2 Form 1", "checksum mismatch", ...
const char* sectorKindText(SectorKind kind);

// Checks one stored sector found at position `index` of the image, whose
// header therefore addresses index + 150 (the two-second lead-in).
SectorKind checkRawSector(const uint8_t* sector, uint32_t index);

// Only the error detection code, for readers that have the raw sector anyway:
// false when the sector carries a code that its bytes do not match. A Form 2
// sector may leave its code zero, meaning none.
bool rawSectorChecksumOk(const uint8_t* sector);
