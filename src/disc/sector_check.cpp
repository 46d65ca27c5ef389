/*
 * Classifies one raw sector by testing its sync pattern, then the BCD address in its header, then
 * its mode byte, then its error detection code, and last its parity, and reports the first test
 * that fails. The helpers read fields at fixed offsets and leave the codes themselves to cdEdc and
 * cdEcc. Unreadable and CutShort are never returned here.
 */
#include "disc/sector_check.h"

#include "disc/cd_codes.h"

#include <cstring>

namespace
{

const uint8_t kSync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};

uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint8_t bcd(uint32_t v)
{
    // Packs two decimal digits into one byte, tens in the high nibble: bcd(59) is 0x59. Only the
    // last two digits of v are kept.
    return uint8_t((v / 10 % 10) << 4 | (v % 10));
}

bool addressMatches(const uint8_t* sector, uint32_t index)
{
    // Position 0 gives address 150, which is stored as minute 0x00, second 0x02 and frame 0x00.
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
    // Whole 8-byte words are read first, and the second loop then takes the n mod 8 bytes that are
    // left.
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
            // Mode 1 computes its code over bytes 0 to 2063 and stores it little-endian at 2064;
            // its parity is asked for with zeroAddress false.
            if (cdEdc(s, 2064) != le32(s + 2064)) return SectorKind::BadChecksum;
            return parityOk(s, false) ? SectorKind::Mode1 : SectorKind::BadParity;
        case 2:
            // The 0x20 bit of byte 18 marks Form 2. Its code covers bytes 16 to 2347, and a stored
            // zero means there is none; Form 2 has no parity to check.
            if (isForm2(s))
            {
                uint32_t stored = le32(s + 2348);
                return stored == 0 || cdEdc(s + 16, 2332) == stored ? SectorKind::Mode2Form2
                                                                    : SectorKind::BadChecksum;
            }
            // The Form 1 code starts at byte 16, so it leaves out the header, and its parity is
            // asked for with zeroAddress set.
            if (cdEdc(s + 16, 2056) != le32(s + 2072)) return SectorKind::BadChecksum;
            return parityOk(s, true) ? SectorKind::Mode2Form1 : SectorKind::BadParity;
        default:
            return SectorKind::BadMode;
    }
}

bool rawSectorChecksumOk(const uint8_t* s)
{
    // Applies the same code rules as checkRawSector, but without the sync, address or parity
    // tests; Mode 0 and unknown modes pass.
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
