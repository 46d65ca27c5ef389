// Raw CD-ROM sectors as a disc writer lays them down: sync pattern, address,
// mode byte, the XA subheader, and the error detection and correction codes
// of ECMA-130 (EDC for Mode 1 and both forms of Mode 2, P and Q parity for
// Mode 1 and Form 1).
#pragma once

#include "disc/cd_codes.h"

#include <cstddef>
#include <cstdint>

constexpr size_t CD_RAW_SECTOR = 2352;
constexpr size_t CD_FORM1_DATA = 2048;
constexpr size_t CD_FORM2_DATA = 2324;

// The four subheader bytes.
struct CdSubheader
{
    uint8_t file = 0;
    uint8_t channel = 0;
    uint8_t submode = 0x08; // data
    uint8_t coding = 0;
};

// A whole Mode 1 sector at absolute sector `lba` (its address counts the
// two-second lead-in) around 2048 user bytes: a data track without CD-ROM XA.
void cdMode1(uint8_t* sector, uint32_t lba, const uint8_t* data);

// A whole Mode 2 sector at absolute sector `lba` (its address counts the
// two-second lead-in). Form 1 takes 2048 user bytes, Form 2 takes 2324.
void cdMode2Form1(uint8_t* sector, uint32_t lba, CdSubheader subheader, const uint8_t* data);
void cdMode2Form2(uint8_t* sector, uint32_t lba, CdSubheader subheader, const uint8_t* data);
