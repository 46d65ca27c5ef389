/*
 * Builds raw 2352-byte Mode 2 sectors in Form 1 or Form 2. A shared header step writes the sync
 * pattern, the BCD address and the subheader twice. The payload goes to byte 24 and is followed by
 * an EDC. Form 1 also gets P and Q parity, computed from tables that are built once on first use.
 */
#include "extract/sample/cd_sector.h"

#include <cstring>

namespace
{
struct Tables
{
    uint32_t edc[256];
    uint8_t eccF[256]; // multiplication by alpha in GF(2^8), x^8 + x^4 + x^3 + x^2 + 1
    uint8_t eccB[256]; // division by (1 + alpha)
    Tables()
    {
        for (uint32_t i = 0; i < 256; ++i)
        {
            uint32_t j = (i << 1) ^ ((i & 0x80) ? 0x11D : 0);
            eccF[i] = static_cast<uint8_t>(j);
            eccB[i ^ j] = static_cast<uint8_t>(i);
            uint32_t crc = i;
            for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ ((crc & 1) ? 0xD8018001u : 0);
            edc[i] = crc;
        }
    }
};
const Tables& tables()
{
    static const Tables t;
    return t;
}

// One parity family: `majorCount` codewords of `minorCount` bytes taken with
// the standard's diagonal stepping, two parity bytes each.
void eccBlock(const uint8_t* src, uint32_t majorCount, uint32_t minorCount, uint32_t majorMult,
              uint32_t minorInc, uint8_t* dest)
{
    const Tables& t = tables();
    const uint32_t size = majorCount * minorCount;
    for (uint32_t major = 0; major < majorCount; ++major)
    {
        // Codewords start in pairs two bytes apart. P major 3 starts at 1 * 2 + 1 = 3 and steps 86
        // bytes; Q major 3 starts at 86 + 1 = 87 and steps 88, wrapping at 52 * 43 = 2236.
        uint32_t index = (major >> 1) * majorMult + (major & 1);
        uint8_t a = 0, b = 0;
        for (uint32_t minor = 0; minor < minorCount; ++minor)
        {
            uint8_t value = src[index];
            index += minorInc;
            if (index >= size) index -= size;
            a ^= value;
            b ^= value;
            a = t.eccF[a];
        }
        a = t.eccB[t.eccF[a] ^ b];
        dest[major] = a;
        dest[major + majorCount] = a ^ b;
    }
}

void header(uint8_t* sector, uint32_t lba, CdSubheader sub)
{
    static const uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    std::memcpy(sector, sync, 12);
    // LBA 0 becomes address 150, written as 00:02:00: 150 / 4500 = 0 minutes, 150 / 75 % 60 = 2
    // seconds, 150 % 75 = 0 frames.
    uint32_t address = lba + 150;
    auto bcd = [](uint32_t v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); };
    sector[12] = bcd(address / (60 * 75));
    sector[13] = bcd(address / 75 % 60);
    sector[14] = bcd(address % 75);
    sector[15] = 2;
    const uint8_t bytes[4] = {sub.file, sub.channel, sub.submode, sub.coding};
    std::memcpy(sector + 16, bytes, 4);
    std::memcpy(sector + 20, bytes, 4);
}

void putLe32At(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
} // namespace

uint32_t cdEdc(const uint8_t* data, size_t size)
{
    const Tables& t = tables();
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i) crc = (crc >> 8) ^ t.edc[(crc ^ data[i]) & 0xFF];
    return crc;
}

void cdEccForm1(uint8_t* sector)
{
    uint8_t address[4];
    std::memcpy(address, sector + 12, 4);
    // Mode 2 parity takes the four address bytes as zero; they are put back after Q.
    std::memset(sector + 12, 0, 4);
    // P must come first: its 172 parity bytes (2076 to 2248) lie inside the 2236 bytes that Q
    // reads, and Q's 104 bytes end the sector at 2352.
    eccBlock(sector + 12, 86, 24, 2, 86, sector + 2076);  // P
    eccBlock(sector + 12, 52, 43, 86, 88, sector + 2248); // Q
    std::memcpy(sector + 12, address, 4);
}

void cdMode2Form1(uint8_t* sector, uint32_t lba, CdSubheader subheader, const uint8_t* data)
{
    subheader.submode = static_cast<uint8_t>(subheader.submode & ~0x20);
    header(sector, lba, subheader);
    std::memcpy(sector + 24, data, CD_FORM1_DATA);
    // The EDC covers both subheader copies and the payload and sits right after them: 16 + 2056 =
    // 2072.
    putLe32At(sector + 2072, cdEdc(sector + 16, 2056));
    cdEccForm1(sector);
}

void cdMode2Form2(uint8_t* sector, uint32_t lba, CdSubheader subheader, const uint8_t* data)
{
    subheader.submode = static_cast<uint8_t>(subheader.submode | 0x20);
    header(sector, lba, subheader);
    std::memcpy(sector + 24, data, CD_FORM2_DATA);
    putLe32At(sector + 2348, cdEdc(sector + 16, 2332));
}
