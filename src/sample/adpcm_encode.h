// Encoders for the two ADPCM formats the game's PlayStation disc carries:
// CD-ROM XA sound groups and SPU (VAGp) blocks. Used only to make sample
// discs, so they aim at a faithful round trip, not at the best quality.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Encodes one 4-bit XA sector's 18 sound groups (2304 bytes into `out`) from
// 4032 samples (interleaved left, right when stereo). The history carries over
// from one call to the next like the decoder's. A unit of 28 zero samples is
// coded with filter 0, so it decodes to exact zeros whatever came before.
class XaEncoder
{
public:
    void encodeSector(const int16_t* samples, bool stereo, uint8_t* out);

private:
    int32_t m_prev[2][2] = {}; // [side][prev1, prev2]
};

// A VAGp file (48-byte header and SPU ADPCM blocks) holding `samples`: a
// leading empty block, the sound, the end flag on the last sound block (with
// the repeat flag when `loops`), and a closing flags-7 block.
std::vector<uint8_t> encodeVag(const std::vector<int16_t>& samples, uint32_t sampleRate, bool loops,
                               const char* name);

// A sine tone of `frames` frames, faded in and out over 5 ms so that it starts
// and ends near zero.
void appendTone(std::vector<int16_t>& out, uint32_t frames, uint32_t sampleRate, double hertz,
                double amplitude, int channels);
