// Level sound banks: the PlayStation layout (VAGp samples in SPU ADPCM, bank
// version "v1.0") turned into the PC layout (WAV samples, version "vdx7").
#pragma once

#include "extract/extract_bytes.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr char SND_PSX_TAG[5] = "v1.0";
constexpr char SND_PC_TAG[5] = "vdx7";

// Combined by exclusive-or with a PlayStation bank's first header word when
// it becomes a PC bank. The game's PC bank reader undoes it with the same
// value, so it must never change: it is the ASCII text "QMSB" read as a
// little-endian word.
constexpr uint32_t SND_HEADER_KEY = 0x42534D51u;

// Returns the PC bank for the bytes of a bank; a PC bank comes back as it is.
// A malformed bank raises ExtractError("<name>: <reason>").
ByteList convertSnd(const ByteList& bytes, const std::string& name);

// SPU ADPCM blocks of one VAGp sample (the 16-byte blocks after its 48-byte
// header) to 16-bit samples; `loops` tells whether the sample repeats.
void decodeVagBlocks(const uint8_t* blocks, size_t size, std::vector<int16_t>& samples, bool& loops);
