// The one-stream XA ADPCM decoder: a sector's sound groups decoded one
// sample after the other, each waiting for the one before it. It is the
// reference the side-by-side decoder is held to, and what that decoder falls
// back on for 8-bit sectors; it keeps no state of its own beyond the history
// it is handed, and never allocates.
#include "extract/xa_decode.h"

#include <cstring>

// CD-ROM XA prediction filters, in units of 1/64.
static const int32_t K0[4] = {0, 60, 115, 98};
static const int32_t K1[4] = {0, 0, -52, -55};

XaFormat xaCodingFormat(uint8_t coding)
{
    XaFormat format;
    format.stereo = (coding & 0x03) == 1;
    format.sampleRate = ((coding >> 2) & 0x03) == 1 ? 18900 : 37800;
    format.eightBit = ((coding >> 4) & 0x03) == 1;
    return format;
}

// The bits of sample j of one sound unit, already placed in the top of a
// signed 16-bit value and shifted down by the unit's shift.
template <bool EightBit> static inline int32_t unitSample(const uint8_t* group, int unit, int j, int shift)
{
    int32_t raw;
    if constexpr (EightBit)
        raw = static_cast<int16_t>(static_cast<uint16_t>(group[16 + 4 * j + unit] << 8));
    else
    {
        uint8_t byte = group[16 + 4 * j + unit / 2];
        uint8_t nibble = (unit & 1) ? (byte >> 4) : (byte & 0x0F);
        raw = static_cast<int16_t>(static_cast<uint16_t>(nibble << 12));
    }
    return raw >> shift;
}

// One sound unit of 28 samples; `step` is the distance between output samples.
//
// The prediction makes every sample wait for the one before it, so decoding
// speed is the length of that chain: a multiply, an add, a shift and an add.
// Everything else is kept off it: the shifted sample bits are worked out
// first, the older sample's product and the rounding are added beside the
// chain, and clamping (rare in real audio) is a predictable branch that
// leaves the in-range value as it is. Filter 0 predicts nothing: its samples
// are the shifted bits alone, with no chain at all.
template <bool EightBit>
static inline void decodeUnit(const uint8_t* group, int unit, int32_t& prev1, int32_t& prev2, int16_t* out,
                              size_t step, int& zeros)
{
    uint8_t header = group[4 + unit];
    int shift = header & 0x0F;
    if (shift >= 13) shift = 9;
    int filter = (header >> 4) & 3;
    int32_t bits[28];
    for (int j = 0; j < 28; ++j) bits[j] = unitSample<EightBit>(group, unit, j, shift);
    if (filter == 0)
    {
        // (0 + 0 + 32) >> 6 is 0, and the shifted bits always fit 16 bits.
        for (int j = 0; j < 28; ++j)
        {
            out[j * step] = static_cast<int16_t>(bits[j]);
            zeros |= bits[j] == 0;
        }
        prev2 = bits[26];
        prev1 = bits[27];
        return;
    }
    const int32_t k0 = K0[filter], k1 = K1[filter];
    int32_t p1 = prev1, p2 = prev2;
    for (int j = 0; j < 28; ++j)
    {
        int32_t value = bits[j] + ((p1 * k0 + (p2 * k1 + 32)) >> 6);
        if (static_cast<uint32_t>(value + 32768) > 65535u) [[unlikely]]
            value = value < 0 ? -32768 : 32767;
        p2 = p1;
        p1 = value;
        out[j * step] = static_cast<int16_t>(value);
        zeros |= value == 0; // beside the chain: costs no time
    }
    prev1 = p1;
    prev2 = p2;
}

size_t decodeXaSector(const uint8_t* sector, XaHistory& history, int16_t* out)
{
    bool anyZero = false;
    return decodeXaSector(sector, history, out, anyZero);
}

size_t decodeXaSector(const uint8_t* sector, XaHistory& history, int16_t* out, bool& anyZero)
{
    int zeros = 0;
    XaFormat format = xaCodingFormat(sector[19]);
    const int units = format.eightBit ? 4 : 8;
    const size_t perGroup = static_cast<size_t>(units) * 28;
    for (int g = 0; g < 18; ++g)
    {
        const uint8_t* group = sector + 24 + 128 * g;
        int16_t* base = out + g * perGroup;
        if (format.stereo)
        {
            // Unit pairs give left and right of the same 28 frames; the two
            // sides' chains are independent and overlap in the processor.
            for (int u = 0; u < units; u += 2)
            {
                int16_t* dest = base + (u / 2) * 56;
                if (format.eightBit)
                {
                    decodeUnit<true>(group, u, history.prev1L, history.prev2L, dest, 2, zeros);
                    decodeUnit<true>(group, u + 1, history.prev1R, history.prev2R, dest + 1, 2, zeros);
                }
                else
                {
                    decodeUnit<false>(group, u, history.prev1L, history.prev2L, dest, 2, zeros);
                    decodeUnit<false>(group, u + 1, history.prev1R, history.prev2R, dest + 1, 2, zeros);
                }
            }
        }
        else
            for (int u = 0; u < units; ++u)
            {
                if (format.eightBit)
                    decodeUnit<true>(group, u, history.prev1L, history.prev2L, base + u * 28, 1, zeros);
                else
                    decodeUnit<false>(group, u, history.prev1L, history.prev2L, base + u * 28, 1, zeros);
            }
    }
    anyZero = zeros != 0;
    return 18 * perGroup;
}

bool xaSilentSector(const uint8_t* sector)
{
    // Whole words at a time: the eight unit headers' filter bits, then the
    // 112 data bytes, of each of the 18 groups.
    for (int g = 0; g < 18; ++g)
    {
        const uint8_t* group = sector + 24 + 128 * g;
        uint64_t headers, data = 0;
        std::memcpy(&headers, group + 4, 8);
        if (headers & 0x3030303030303030ull) return false;
        for (int i = 16; i < 128; i += 8)
        {
            uint64_t word;
            std::memcpy(&word, group + i, 8);
            data |= word;
        }
        if (data) return false;
    }
    return true;
}
