/*
 * Builds whole raw sectors in place: address() writes the sync pattern, BCD address and mode,
 * header() adds the mode-2 subheader twice, and the three public builders copy the data and add
 * error-detection and correction codes at their form's offsets.
 */
#include "sample/cd_sector.h"

#include <cstring>

namespace
{
void address(uint8_t* sector, uint32_t lba, uint8_t mode)
{
    static const uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    std::memcpy(sector, sync, 12);
    // The address counts from 150 sectors before LBA 0, at 75 per second: LBA 0 gives 00:02:00.
    uint32_t at = lba + 150;
    auto bcd = [](uint32_t v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); };
    sector[12] = bcd(at / (60 * 75));
    sector[13] = bcd(at / 75 % 60);
    sector[14] = bcd(at % 75);
    sector[15] = mode;
}

void header(uint8_t* sector, uint32_t lba, CdSubheader sub)
{
    address(sector, lba, 2);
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

void cdMode1(uint8_t* sector, uint32_t lba, const uint8_t* data)
{
    address(sector, lba, 1);
    std::memcpy(sector + 16, data, CD_FORM1_DATA);
    putLe32At(sector + 2064, cdEdc(sector, 2064));
    std::memset(sector + 2068, 0, 8);
    cdEcc(sector, false, sector + 2076);
}

void cdMode2Form1(uint8_t* sector, uint32_t lba, CdSubheader subheader, const uint8_t* data)
{
    // Bit 0x20 of the submode marks Form 2, so it is forced off here and on in cdMode2Form2.
    subheader.submode = static_cast<uint8_t>(subheader.submode & ~0x20);
    header(sector, lba, subheader);
    std::memcpy(sector + 24, data, CD_FORM1_DATA);
    putLe32At(sector + 2072, cdEdc(sector + 16, 2056));
    cdEccForm1(sector);
}

void cdMode2Form2(uint8_t* sector, uint32_t lba, CdSubheader subheader, const uint8_t* data)
{
    subheader.submode = static_cast<uint8_t>(subheader.submode | 0x20);
    header(sector, lba, subheader);
    std::memcpy(sector + 24, data, CD_FORM2_DATA);
    // Form 2 carries no ECC, so only the EDC over subheader and data is written.
    putLe32At(sector + 2348, cdEdc(sector + 16, 2332));
}
