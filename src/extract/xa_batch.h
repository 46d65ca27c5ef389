// The batch of eight lanes (Lanes) that the side-by-side XA decoder's kernels
// of every instruction set work on (xa_sse2.*, xa_avx2.*, xa_avx512.*, which
// xa_lanes.cpp chooses between), and the tables a unit header is looked up
// in. Internal to the decoder: nothing outside its files includes it.
//
// One stream decodes no faster than its prediction chain allows: each sample
// waits for a multiply, an add and a shift on the one before it, and the
// processor's other units idle meanwhile. The channels of an XA file are
// independent streams whose sectors take turns in the file, so eight sectors
// of eight different streams are decoded at once here, one per vector lane,
// with exactly the arithmetic of decodeXaSector (xa_scalar.cpp):
//
//   value = clamp16(bits + ((prev1 * k0 + prev2 * k1 + 32) >> 6))
//
// rewritten as clamp16((prev1 * k0 + prev2 * k1 + (bits << 6) + 32) >> 6),
// which is the same number because bits << 6 is a whole multiple of 64. The
// second form keeps the chain short: a pmaddwd of the packed (prev1, prev2)
// pair by the packed (k0, k1) pair, an add of the term worked out
// beforehand, a shift, and a saturating pack (the clamp) whose result is
// unpacked with the previous sample into the next pair. The AVX2 code also
// leaves the clamp out while no value needs it (see unitUnclampedAvx2).
//
// The lanes' samples come out as rows (one sample of every lane); turning
// them back into one stream per sector is a separate step, which a caller
// may run on another thread (XaLaneSamples).
#pragma once

#include "extract/xa_decode.h"

#include <array>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace XaWide
{

// A unit's header byte, looked up once: the multiplier that places a nibble
// at its shift (1 << (12 - shift); shifts 13 to 15 act as 9, as in the
// scalar decoder), the same as a shift that also makes room for the
// rounding term (18 - shift), and the filter's coefficients packed low k0,
// high k1.
struct UnitTables
{
    std::array<int32_t, 256> scale{};
    std::array<int32_t, 256> place{};
    std::array<int32_t, 256> coefficients{};
};

constexpr UnitTables makeUnitTables()
{
    constexpr int32_t k0[4] = {0, 60, 115, 98};
    constexpr int32_t k1[4] = {0, 0, -52, -55};
    UnitTables tables;
    for (int header = 0; header < 256; ++header)
    {
        int shift = header & 0x0F;
        if (shift >= 13) shift = 9;
        int filter = (header >> 4) & 3;
        tables.scale[header] = 1 << (12 - shift);
        tables.place[header] = 18 - shift;
        tables.coefficients[header] = static_cast<int32_t>(static_cast<uint32_t>(k0[filter] & 0xFFFF) |
                                                           (static_cast<uint32_t>(k1[filter]) << 16));
    }
    return tables;
}
inline constexpr UnitTables kUnitTables = makeUnitTables();

#if defined(__SSE2__)

constexpr int kLanes = 8;

// Everything the decoding of one batch of lanes keeps between sound groups,
// laid out so that a row of eight 32-bit values is one lane of each sector.
struct Lanes
{
    // Histories as packed pairs: prev1 in the low 16 bits, prev2 in the high.
    alignas(32) int32_t left[kLanes];
    alignas(32) int32_t right[kLanes];
    alignas(32) int32_t stereoMask[kLanes]; // all ones for a stereo lane
    alignas(32) int16_t zeros[kLanes];      // non-zero once a lane decoded a zero
    // The current group: its 28 data words per lane; per unit and lane the
    // nibble's multiplier (1 << (12 - shift)), its place (18 - shift) and the
    // packed coefficients. The decoded samples of the sector as rows of
    // eight lanes (four spare rows per unit let the turn back read whole
    // blocks), kept until the end, when it is known which lanes want them.
    int g = 0; // the current group
    alignas(32) int32_t words[28][kLanes];
    alignas(32) int32_t scale[8][kLanes];
    alignas(32) int32_t place[8][kLanes];
    alignas(32) int32_t coefficients[8][kLanes];
    alignas(32) int16_t rows[18][8][32][kLanes];
};

inline __m128i load128(const void* p)
{
    return _mm_load_si128(static_cast<const __m128i*>(p));
}
inline void store128(void* p, __m128i v)
{
    _mm_store_si128(static_cast<__m128i*>(p), v);
}

#if defined(__x86_64__) && defined(__GNUC__)
#define QUILLMERE_XA_AVX2 1
#endif

#endif

} // namespace XaWide
