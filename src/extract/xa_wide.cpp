// XA ADPCM decoding of several sectors side by side.
//
// One stream decodes no faster than its prediction chain allows: each sample
// waits for a multiply, an add and a shift on the one before it, and the
// processor's other units idle meanwhile. The channels of an XA file are
// independent streams whose sectors take turns in the file, so eight sectors
// of eight different streams are decoded at once here, one per vector lane,
// with exactly the arithmetic of decodeXaSector (xa_audio.cpp):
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
#include "extract/xa_audio.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace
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
constexpr UnitTables kUnitTables = makeUnitTables();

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

// --- SSE2: two vectors of four lanes --------------------------------------

// Per 32-bit lane: `a` where `mask` is set, else `b`.
inline __m128i select(__m128i mask, __m128i a, __m128i b)
{
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// The low 16 bits of each 32-bit lane (prev1 of a packed pair) as the first
// four 16-bit words, which is how the chain below hands its samples on.
inline __m128i lowWords(__m128i pairs)
{
    __m128i low = _mm_srai_epi32(_mm_slli_epi32(pairs, 16), 16);
    return _mm_packs_epi32(low, low);
}

// Off the chain: (bits << 6) + 32 for the nibble that `up` lifts to the top
// of each word, bits being nibble << (12 - shift).
inline __m128i sampleTerm(__m128i word, __m128i up, __m128i scale, __m128i rounding)
{
    __m128i nibble = _mm_srai_epi32(_mm_sll_epi32(word, up), 28);
    // An or, not an add: the low six bits are clear, and an add would let the
    // compiler move the rounding onto the chain.
    return _mm_or_si128(_mm_slli_epi32(_mm_madd_epi16(nibble, scale), 6), rounding);
}

// One sample of four lanes: the chain. Returns the samples as the first
// four 16-bit words and moves the pair and the previous words on.
inline __m128i chainStep(__m128i& pair, __m128i& previous, __m128i coefficients, __m128i term)
{
    __m128i value = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(pair, coefficients), term), 6);
    __m128i next = _mm_packs_epi32(value, value);
    pair = _mm_unpacklo_epi16(next, previous);
    previous = next;
    return next;
}

inline __m128i load128(const void* p)
{
    return _mm_load_si128(static_cast<const __m128i*>(p));
}
inline void store128(void* p, __m128i v)
{
    _mm_store_si128(static_cast<__m128i*>(p), v);
}

// The eight units of one group, on lanes 0-3 (kHalves 1) or 0-7 (kHalves 2).
template <int kHalves> void groupUnitsSse2(Lanes& lanes)
{
    const __m128i stereoA = load128(lanes.stereoMask), stereoB = load128(lanes.stereoMask + 4);
    __m128i leftA = load128(lanes.left), leftB = load128(lanes.left + 4);
    __m128i rightA = load128(lanes.right), rightB = load128(lanes.right + 4);
    const __m128i rounding = _mm_set1_epi32(32);
    __m128i zeros = load128(lanes.zeros);
    for (int u = 0; u < 8; ++u)
    {
        const bool odd = u & 1;
        // Stereo lanes take the right history for odd units.
        __m128i pairA = odd ? select(stereoA, rightA, leftA) : leftA;
        __m128i pairB = odd ? select(stereoB, rightB, leftB) : leftB;
        __m128i previousA = lowWords(pairA), previousB = lowWords(pairB);
        const __m128i scaleA = load128(lanes.scale[u]), scaleB = load128(lanes.scale[u] + 4);
        const __m128i coefficientsA = load128(lanes.coefficients[u]);
        const __m128i coefficientsB = load128(lanes.coefficients[u] + 4);
        // The nibble of unit u sits at bits 4u to 4u + 3 of each word:
        // shifting it to the top and back signs it.
        const __m128i up = _mm_cvtsi32_si128(28 - 4 * u);
        int16_t(*rows)[kLanes] = lanes.rows[lanes.g][u]; // taken once: stores could alias lanes.g
        // The two halves are written out (not looped over) so that their
        // chains stay in registers and overlap.
        for (int j = 0; j < 28; ++j)
        {
            __m128i nextA = chainStep(pairA, previousA, coefficientsA,
                                      sampleTerm(load128(lanes.words[j]), up, scaleA, rounding));
            __m128i nextB = _mm_setzero_si128();
            if constexpr (kHalves == 2)
                nextB = chainStep(pairB, previousB, coefficientsB,
                                  sampleTerm(load128(lanes.words[j] + 4), up, scaleB, rounding));
            __m128i row = _mm_unpacklo_epi64(nextA, nextB);
            store128(rows[j], row);
            zeros = _mm_or_si128(zeros, _mm_cmpeq_epi16(row, _mm_setzero_si128()));
        }
        if (odd)
        {
            rightA = select(stereoA, pairA, rightA);
            rightB = select(stereoB, pairB, rightB);
            leftA = select(stereoA, leftA, pairA);
            leftB = select(stereoB, leftB, pairB);
        }
        else
        {
            leftA = pairA;
            leftB = pairB;
        }
    }
    store128(lanes.left, leftA);
    store128(lanes.left + 4, leftB);
    store128(lanes.right, rightA);
    store128(lanes.right + 4, rightB);
    store128(lanes.zeros, zeros);
}

// --- AVX2: one vector of eight lanes ---------------------------------------
//
// The same steps on eight lanes at once: pack and unpack work within each
// 128-bit half, which holds four lanes exactly as above, and the variable
// shift places a nibble without a multiply.

#if defined(__x86_64__) && defined(__GNUC__)
#define QUILLMERE_XA_AVX2 1

// One unit of eight lanes with the clamp: the chain as in the SSE2 code.
// Returns the pair after the unit's last sample.
__attribute__((target("avx2"))) inline __m256i unitClampedAvx2(Lanes& lanes, int u, __m256i pair,
                                                               __m256i place, __m256i coefficients,
                                                               __m128i up, __m128i& zeros)
{
    const __m256i rounding = _mm256_set1_epi32(32);
    int16_t(*rows)[kLanes] = lanes.rows[lanes.g][u]; // taken once: stores could alias lanes.g
    __m256i low = _mm256_srai_epi32(_mm256_slli_epi32(pair, 16), 16);
    __m256i previous = _mm256_packs_epi32(low, low);
    for (int j = 0; j < 28; ++j)
    {
        __m256i nibble = _mm256_srai_epi32(
            _mm256_sll_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(lanes.words[j])), up), 28);
        __m256i term = _mm256_or_si256(_mm256_sllv_epi32(nibble, place), rounding); // see sampleTerm
        __m256i value = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(pair, coefficients), term), 6);
        __m256i next = _mm256_packs_epi32(value, value);
        pair = _mm256_unpacklo_epi16(next, previous);
        previous = next;
        // Words 0-3 of each half are lanes 0-3 and 4-7.
        __m128i row = _mm256_castsi256_si128(_mm256_permute4x64_epi64(next, 0x08));
        _mm_store_si128(reinterpret_cast<__m128i*>(rows[j]), row);
        zeros = _mm_or_si128(zeros, _mm_cmpeq_epi16(row, _mm_setzero_si128()));
    }
    return pair;
}

// The same unit without the clamp on the chain, which is then one word
// blend shorter: the next pair is the new value's low half beside the old
// prev1. Whether a value left the 16-bit range (where the clamp would have
// changed it) is noted beside the chain; the caller then decodes the unit
// again with the clamp. Real audio seldom reaches the clamp.
__attribute__((target("avx2"))) inline bool unitUnclampedAvx2(Lanes& lanes, int u, __m256i& pair,
                                                              __m256i place, __m256i coefficients, __m128i up,
                                                              __m128i& zeros)
{
    const __m256i rounding = _mm256_set1_epi32(32);
    const __m256i half = _mm256_set1_epi32(0x8000);
    int16_t(*rows)[kLanes] = lanes.rows[lanes.g][u]; // taken once: stores could alias lanes.g
    __m256i range = _mm256_setzero_si256();          // value + 32768 of every sample, or-ed
    __m128i found = _mm_setzero_si128();
    for (int j = 0; j < 28; ++j)
    {
        __m256i nibble = _mm256_srai_epi32(
            _mm256_sll_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(lanes.words[j])), up), 28);
        __m256i term = _mm256_or_si256(_mm256_sllv_epi32(nibble, place), rounding); // see sampleTerm
        __m256i value = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(pair, coefficients), term), 6);
        pair = _mm256_blend_epi16(value, _mm256_slli_epi32(pair, 16), 0xAA);
        range = _mm256_or_si256(range, _mm256_add_epi32(value, half));
        __m256i next = _mm256_packs_epi32(value, value);
        __m128i row = _mm256_castsi256_si128(_mm256_permute4x64_epi64(next, 0x08));
        _mm_store_si128(reinterpret_cast<__m128i*>(rows[j]), row);
        found = _mm_or_si128(found, _mm_cmpeq_epi16(row, _mm_setzero_si128()));
    }
    if (!_mm256_testz_si256(range, _mm256_set1_epi32(static_cast<int32_t>(0xFFFF0000u)))) return false;
    zeros = _mm_or_si128(zeros, found);
    return true;
}

__attribute__((target("avx2"))) void groupUnitsAvx2(Lanes& lanes)
{
    const __m256i isStereo = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes.stereoMask));
    __m256i left = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes.left)),
            right = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes.right));
    __m128i zeros = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes.zeros));
    for (int u = 0; u < 8; ++u)
    {
        const bool odd = u & 1;
        const __m256i start = odd ? _mm256_blendv_epi8(left, right, isStereo) : left;
        const __m256i place = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes.place[u]));
        const __m256i coefficients =
            _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes.coefficients[u]));
        const __m128i up = _mm_cvtsi32_si128(28 - 4 * u);
        __m256i pair = start;
        if (!unitUnclampedAvx2(lanes, u, pair, place, coefficients, up, zeros))
            pair = unitClampedAvx2(lanes, u, start, place, coefficients, up, zeros);
        if (odd)
        {
            right = _mm256_blendv_epi8(right, pair, isStereo);
            left = _mm256_blendv_epi8(pair, left, isStereo);
        }
        else
            left = pair;
    }
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes.left), left);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes.right), right);
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes.zeros), zeros);
}

// --- AVX-512: two batches of eight lanes per vector ------------------------
//
// Where every sector of a run may be decoded on its own (a writing pass that
// knows where each sector's stream stood, see XaFileDecoder), a run offers
// far more lanes than eight, and sixteen lanes in one vector, in two vectors
// whose chains overlap, decode about three times as fast as eight lanes do.
// The lanes stay in batches of eight (Lanes) so that everything around the
// decoding is shared with the code above: a vector holds batch 2v in its low
// half and batch 2v + 1 in its high half.

// GCC 12's AVX-512 intrinsics pass an undefined vector through where no
// mask is given, and its warning about that is a false one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// Two batches' eight 32-bit values as one vector: `a` low, `b` high.
__attribute__((target("avx512f"))) inline __m512i joined(const int32_t* a, const int32_t* b)
{
    return _mm512_mask_broadcast_i64x4(
        _mm512_castsi256_si512(_mm256_load_si256(reinterpret_cast<const __m256i*>(a))), 0xF0,
        _mm256_load_si256(reinterpret_cast<const __m256i*>(b)));
}

__attribute__((target("avx512f"))) inline void split(__m512i v, int32_t* a, int32_t* b)
{
    _mm256_store_si256(reinterpret_cast<__m256i*>(a), _mm512_castsi512_si256(v));
    _mm256_store_si256(reinterpret_cast<__m256i*>(b), _mm512_extracti64x4_epi64(v, 1));
}

// One sample of sixteen lanes (batches a and b). With kClamp, the chain
// as in the AVX2 code; without, the clamp is left off the chain, which is
// then two instructions shorter, and `range` notes whether a value left the
// 16-bit range (see unitUnclampedAvx2): the unit is then decoded again with
// the clamp. The samples go to row j of each batch's unit.
template <bool kClamp>
__attribute__((target("avx512f,avx512bw"))) inline void
stepAvx512(__m512i& pair, __mmask16& zeros, __m512i& range, const Lanes& a, const Lanes& b,
           int16_t (*rowsA)[kLanes], int16_t (*rowsB)[kLanes], int j, __m128i up, __m512i place,
           __m512i coefficients)
{
    const __m512i words = joined(a.words[j], b.words[j]);
    const __m512i nibble = _mm512_srai_epi32(_mm512_sll_epi32(words, up), 28);
    const __m512i term =
        _mm512_or_si512(_mm512_sllv_epi32(nibble, place), _mm512_set1_epi32(32)); // see sampleTerm
    __m512i value = _mm512_srai_epi32(_mm512_add_epi32(_mm512_madd_epi16(pair, coefficients), term), 6);
    if constexpr (kClamp)
        value =
            _mm512_min_epi32(_mm512_max_epi32(value, _mm512_set1_epi32(-32768)), _mm512_set1_epi32(32767));
    else
        range = _mm512_or_si512(range, _mm512_add_epi32(value, _mm512_set1_epi32(0x8000)));
    pair = _mm512_mask_blend_epi16(0xAAAAAAAA, value, _mm512_slli_epi32(pair, 16));
    zeros |= _mm512_testn_epi32_mask(value, value);
    const __m256i row = _mm512_cvtepi32_epi16(value);
    _mm_store_si128(reinterpret_cast<__m128i*>(rowsA[j]), _mm256_castsi256_si128(row));
    _mm_store_si128(reinterpret_cast<__m128i*>(rowsB[j]), _mm256_extracti128_si256(row, 1));
}

// True when some value noted in `range` left the 16-bit range.
__attribute__((target("avx512f"))) inline bool outOfRange(__m512i range)
{
    return _mm512_test_epi32_mask(range, _mm512_set1_epi32(static_cast<int32_t>(0xFFFF0000u))) != 0;
}

// One unit of sixteen lanes with the clamp, from `pair`; returns the pair
// after its last sample.
__attribute__((target("avx512f,avx512bw"))) inline __m512i
unitClampedAvx512(__m512i pair, __mmask16& zeros, const Lanes& a, const Lanes& b, int16_t (*rowsA)[kLanes],
                  int16_t (*rowsB)[kLanes], __m128i up, __m512i place, __m512i coefficients)
{
    __m512i unused = _mm512_setzero_si512();
    for (int j = 0; j < 28; ++j)
        stepAvx512<true>(pair, zeros, unused, a, b, rowsA, rowsB, j, up, place, coefficients);
    return pair;
}

// The eight units of the current group of sixteen lanes (batches a and b),
// and of sixteen more (c and d) when kTwo: their chains are written out
// side by side, not looped over, so that they stay in registers and overlap.
template <bool kTwo>
__attribute__((target("avx512f,avx512bw"))) void groupUnitsAvx512(Lanes& a, Lanes& b, Lanes& c, Lanes& d)
{
    __m512i left0 = joined(a.left, b.left), right0 = joined(a.right, b.right);
    __m512i left1 = joined(c.left, d.left), right1 = joined(c.right, d.right);
    const __m512i ones = _mm512_set1_epi32(-1);
    const __mmask16 stereo0 = _mm512_test_epi32_mask(joined(a.stereoMask, b.stereoMask), ones);
    const __mmask16 stereo1 = _mm512_test_epi32_mask(joined(c.stereoMask, d.stereoMask), ones);
    __mmask16 zeros0 = 0, zeros1 = 0;
    for (int u = 0; u < 8; ++u)
    {
        const bool odd = u & 1;
        const __m128i up = _mm_cvtsi32_si128(28 - 4 * u);
        const __m512i start0 = odd ? _mm512_mask_blend_epi32(stereo0, left0, right0) : left0;
        const __m512i start1 = odd ? _mm512_mask_blend_epi32(stereo1, left1, right1) : left1;
        const __m512i place0 = joined(a.place[u], b.place[u]), place1 = joined(c.place[u], d.place[u]);
        const __m512i coefficients0 = joined(a.coefficients[u], b.coefficients[u]);
        const __m512i coefficients1 = joined(c.coefficients[u], d.coefficients[u]);
        // Taken once: stores could alias the batches' fields.
        int16_t(*rowsA)[kLanes] = a.rows[a.g][u];
        int16_t(*rowsB)[kLanes] = b.rows[b.g][u];
        int16_t(*rowsC)[kLanes] = c.rows[c.g][u];
        int16_t(*rowsD)[kLanes] = d.rows[d.g][u];
        __m512i pair0 = start0, pair1 = start1;
        __m512i range0 = _mm512_setzero_si512(), range1 = _mm512_setzero_si512();
        __mmask16 found0 = 0, found1 = 0;
        for (int j = 0; j < 28; ++j)
        {
            stepAvx512<false>(pair0, found0, range0, a, b, rowsA, rowsB, j, up, place0, coefficients0);
            if constexpr (kTwo)
                stepAvx512<false>(pair1, found1, range1, c, d, rowsC, rowsD, j, up, place1, coefficients1);
        }
        if (outOfRange(range0))
            pair0 = unitClampedAvx512(start0, zeros0, a, b, rowsA, rowsB, up, place0, coefficients0);
        else
            zeros0 |= found0;
        if constexpr (kTwo)
        {
            if (outOfRange(range1))
                pair1 = unitClampedAvx512(start1, zeros1, c, d, rowsC, rowsD, up, place1, coefficients1);
            else
                zeros1 |= found1;
        }
        if (odd)
        {
            right0 = _mm512_mask_blend_epi32(stereo0, right0, pair0);
            left0 = _mm512_mask_blend_epi32(stereo0, pair0, left0);
            right1 = _mm512_mask_blend_epi32(stereo1, right1, pair1);
            left1 = _mm512_mask_blend_epi32(stereo1, pair1, left1);
        }
        else
        {
            left0 = pair0;
            left1 = pair1;
        }
    }
    split(left0, a.left, b.left);
    split(right0, a.right, b.right);
    if constexpr (kTwo)
    {
        split(left1, c.left, d.left);
        split(right1, c.right, d.right);
    }
    Lanes* const batches[4] = {&a, &b, &c, &d};
    const uint32_t zeros = zeros0 | (kTwo ? uint32_t(zeros1) << 16 : 0);
    for (int i = 0; i < (kTwo ? 32 : 16); ++i)
        batches[i / kLanes]->zeros[i % kLanes] |= int16_t((zeros >> i) & 1);
}

#pragma GCC diagnostic pop

// storeSamples (below) with both units of a pair in one vector: the rows of
// unit u in the low half and of unit u + 1 in the high half go through the
// same in-half transpose, and a stereo lane's halves are then woven into
// frames with one byte shuffle.
__attribute__((target("avx2"))) void storeSamplesAvx2(const Lanes& lanes, int16_t* const* outs,
                                                      const bool* stereo, const bool* wanted, int g)
{
    const __m256i weave = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9,
                                           2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    for (int u = 0; u < 8; u += 2)
        for (int block = 0; block < 4; ++block)
        {
            __m256i r[8];
            for (int k = 0; k < 8; ++k)
                r[k] = _mm256_inserti128_si256(
                    _mm256_castsi128_si256(
                        _mm_load_si128(reinterpret_cast<const __m128i*>(lanes.rows[g][u][8 * block + k]))),
                    _mm_load_si128(reinterpret_cast<const __m128i*>(lanes.rows[g][u + 1][8 * block + k])), 1);
            __m256i a0 = _mm256_unpacklo_epi16(r[0], r[1]), a1 = _mm256_unpackhi_epi16(r[0], r[1]);
            __m256i a2 = _mm256_unpacklo_epi16(r[2], r[3]), a3 = _mm256_unpackhi_epi16(r[2], r[3]);
            __m256i a4 = _mm256_unpacklo_epi16(r[4], r[5]), a5 = _mm256_unpackhi_epi16(r[4], r[5]);
            __m256i a6 = _mm256_unpacklo_epi16(r[6], r[7]), a7 = _mm256_unpackhi_epi16(r[6], r[7]);
            __m256i b0 = _mm256_unpacklo_epi32(a0, a2), b1 = _mm256_unpackhi_epi32(a0, a2);
            __m256i b2 = _mm256_unpacklo_epi32(a1, a3), b3 = _mm256_unpackhi_epi32(a1, a3);
            __m256i b4 = _mm256_unpacklo_epi32(a4, a6), b5 = _mm256_unpackhi_epi32(a4, a6);
            __m256i b6 = _mm256_unpacklo_epi32(a5, a7), b7 = _mm256_unpackhi_epi32(a5, a7);
            const __m256i c[kLanes] = {_mm256_unpacklo_epi64(b0, b4), _mm256_unpackhi_epi64(b0, b4),
                                       _mm256_unpacklo_epi64(b1, b5), _mm256_unpackhi_epi64(b1, b5),
                                       _mm256_unpacklo_epi64(b2, b6), _mm256_unpackhi_epi64(b2, b6),
                                       _mm256_unpacklo_epi64(b3, b7), _mm256_unpackhi_epi64(b3, b7)};
            const bool whole = block < 3; // the last block holds samples 24 to 27 only
            for (int i = 0; i < kLanes; ++i)
            {
                if (!wanted[i]) continue;
                int16_t* group = outs[i] + 224 * g;
                if (stereo[i])
                {
                    // [L0-3 R0-3 | L4-7 R4-7], then each half woven into frames.
                    __m256i frames = _mm256_shuffle_epi8(_mm256_permute4x64_epi64(c[i], 0xD8), weave);
                    int16_t* dest = group + (u / 2) * 56 + 16 * block;
                    if (whole)
                        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest), frames);
                    else
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(dest), _mm256_castsi256_si128(frames));
                }
                else
                {
                    __m128i* first = reinterpret_cast<__m128i*>(group + u * 28 + 8 * block);
                    __m128i* second = reinterpret_cast<__m128i*>(group + (u + 1) * 28 + 8 * block);
                    if (whole)
                    {
                        _mm_storeu_si128(first, _mm256_castsi256_si128(c[i]));
                        _mm_storeu_si128(second, _mm256_extracti128_si256(c[i], 1));
                    }
                    else
                    {
                        _mm_storel_epi64(first, _mm256_castsi256_si128(c[i]));
                        _mm_storel_epi64(second, _mm256_extracti128_si256(c[i], 1));
                    }
                }
            }
        }
}

// storeSamples with two-source word permutes (AVX-512 VBMI), which pick any
// of 64 words: a unit's 32 rows of eight lanes are four vectors, and three
// rounds of permutes, each halving the lanes and doubling the rows a vector
// holds, leave one lane's 32 samples per vector. That is a third of the
// shuffles of the in-half transposes above, where the turning back costs
// about as much as the decoding. A stereo lane's last round takes its left
// and right units together and yields frames.
struct TurnIndexes
{
    // [h]: lanes 4h..4h+3 of rows 8p..8p+7 from rows 8p..8p+3 (a) and 8p+4..8p+7 (b)
    uint16_t first[2][32];
    // [m]: lanes 2m, 2m+1 of such a half, rows 16q..16q+15, from its two halves
    uint16_t second[2][32];
    // [n]: one lane's rows 0..31 (mono), or its frames 0..15 (stereo), from
    // the lane pairs of rows 0..15 and 16..31 (mono) or of left and right
    uint16_t mono[2][32];
    uint16_t stereo[2][32];
};

constexpr TurnIndexes makeTurnIndexes()
{
    TurnIndexes t{};
    for (int x = 0; x < 2; ++x)
        for (int w = 0; w < 32; ++w)
        {
            const int r = w % 8; // row within the eight, lane 4x + w / 8
            t.first[x][w] = static_cast<uint16_t>((r < 4 ? 0 : 32) + 8 * (r % 4) + 4 * x + w / 8);
            const int row = w % 16; // lane 2x + w / 16 of the half
            t.second[x][w] = static_cast<uint16_t>((row < 8 ? 0 : 32) + 8 * (2 * x + w / 16) + row % 8);
            t.mono[x][w] = static_cast<uint16_t>((w < 16 ? 0 : 32) + 16 * x + w % 16);
            t.stereo[x][w] = static_cast<uint16_t>((w % 2 ? 32 : 0) + 16 * x + w / 2);
        }
    return t;
}
constexpr TurnIndexes kTurn = makeTurnIndexes();

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i indexes(const uint16_t* p)
{
    return _mm512_loadu_si512(p);
}

// One unit's rows turned into lane pairs: [h][m][q] holds lanes 4h + 2m and
// 4h + 2m + 1, rows 16q to 16q + 15 (each lane's sixteen words together).
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline void turnUnit(const int16_t (*rows)[kLanes],
                                                                            __m512i (&pairs)[2][2][2])
{
    __m512i r[8], halves[4][2];
    for (int k = 0; k < 8; ++k) r[k] = _mm512_loadu_si512(rows[4 * k]);
    for (int p = 0; p < 4; ++p)
        for (int h = 0; h < 2; ++h)
            halves[p][h] = _mm512_permutex2var_epi16(r[2 * p], indexes(kTurn.first[h]), r[2 * p + 1]);
    for (int q = 0; q < 2; ++q)
        for (int h = 0; h < 2; ++h)
            for (int m = 0; m < 2; ++m)
                pairs[h][m][q] = _mm512_permutex2var_epi16(halves[2 * q][h], indexes(kTurn.second[m]),
                                                           halves[2 * q + 1][h]);
}

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void
storeSamplesAvx512(const Lanes& lanes, int16_t* const* outs, const bool* stereo, const bool* wanted, int g)
{
    constexpr __mmask32 kUnit = 0x0FFFFFFF;       // 28 samples
    constexpr __mmask32 kLastFrames = 0x00FFFFFF; // frames 16 to 27
    for (int u = 0; u < 8; u += 2)
    {
        __m512i pairs[2][2][2][2]; // [side][h][m][q]
        turnUnit(lanes.rows[g][u], pairs[0]);
        turnUnit(lanes.rows[g][u + 1], pairs[1]);
        // Unrolled, so that the pairs stay in registers.
#pragma GCC unroll 8
        for (int i = 0; i < kLanes; ++i)
        {
            if (!wanted[i]) continue;
            const int h = i / 4, m = (i / 2) % 2, n = i % 2;
            int16_t* group = outs[i] + 224 * g;
            if (stereo[i])
            {
                const __m512i pick = indexes(kTurn.stereo[n]);
                int16_t* dest = group + (u / 2) * 56;
                _mm512_storeu_si512(dest,
                                    _mm512_permutex2var_epi16(pairs[0][h][m][0], pick, pairs[1][h][m][0]));
                _mm512_mask_storeu_epi16(
                    dest + 32, kLastFrames,
                    _mm512_permutex2var_epi16(pairs[0][h][m][1], pick, pairs[1][h][m][1]));
            }
            else
            {
                const __m512i pick = indexes(kTurn.mono[n]);
                for (int side = 0; side < 2; ++side)
                    _mm512_mask_storeu_epi16(
                        group + (u + side) * 28, kUnit,
                        _mm512_permutex2var_epi16(pairs[side][h][m][0], pick, pairs[side][h][m][1]));
            }
        }
    }
}

bool haveVbmi()
{
    static const bool s_have = __builtin_cpu_supports("avx512vbmi");
    return s_have;
}

// QUILLMERE_XA_SSE2 in the environment keeps to the SSE2 code, which every
// 64-bit x86 processor runs, and QUILLMERE_XA_AVX2 to the AVX2 code: the
// tests hold all three to the same results.
bool haveAvx2()
{
    static const bool s_have = __builtin_cpu_supports("avx2") && !std::getenv("QUILLMERE_XA_SSE2");
    return s_have;
}

bool haveAvx512()
{
    static const bool s_have = haveAvx2() && __builtin_cpu_supports("avx512f") &&
                               __builtin_cpu_supports("avx512bw") && !std::getenv("QUILLMERE_XA_AVX2");
    return s_have;
}
#endif

#ifdef QUILLMERE_XA_AVX2
// The unit headers of a group, as the tables above have them (the lookups
// done as arithmetic on eight lanes at once): the 8 x 8 header bytes are
// turned so that a row holds one unit of every lane, then each row widened.
__attribute__((target("avx2"))) void loadHeadersAvx2(Lanes& lanes, const uint8_t* const* sectors, size_t at)
{
    __m128i r[kLanes];
    for (int i = 0; i < kLanes; ++i)
        r[i] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(sectors[i] + at + 4));
    const __m128i t0 = _mm_unpacklo_epi8(r[0], r[1]), t1 = _mm_unpacklo_epi8(r[2], r[3]);
    const __m128i t2 = _mm_unpacklo_epi8(r[4], r[5]), t3 = _mm_unpacklo_epi8(r[6], r[7]);
    const __m128i u0 = _mm_unpacklo_epi16(t0, t1), u1 = _mm_unpackhi_epi16(t0, t1);
    const __m128i u2 = _mm_unpacklo_epi16(t2, t3), u3 = _mm_unpackhi_epi16(t2, t3);
    // Units 0 and 1, 2 and 3, 4 and 5, 6 and 7: eight lanes' bytes each.
    const __m128i units[4] = {_mm_unpacklo_epi32(u0, u2), _mm_unpackhi_epi32(u0, u2),
                              _mm_unpacklo_epi32(u1, u3), _mm_unpackhi_epi32(u1, u3)};
    const __m256i k =
        _mm256_setr_epi32(kUnitTables.coefficients[0x00], kUnitTables.coefficients[0x10],
                          kUnitTables.coefficients[0x20], kUnitTables.coefficients[0x30], 0, 0, 0, 0);
    for (int u = 0; u < 8; ++u)
    {
        const __m128i bytes = u % 2 ? _mm_unpackhi_epi64(units[u / 2], units[u / 2]) : units[u / 2];
        const __m256i header = _mm256_cvtepu8_epi32(bytes);
        __m256i shift = _mm256_and_si256(header, _mm256_set1_epi32(15));
        shift =
            _mm256_blendv_epi8(shift, _mm256_set1_epi32(9), _mm256_cmpgt_epi32(shift, _mm256_set1_epi32(12)));
        const __m256i filter = _mm256_and_si256(_mm256_srli_epi32(header, 4), _mm256_set1_epi32(3));
        _mm256_store_si256(
            reinterpret_cast<__m256i*>(lanes.scale[u]),
            _mm256_sllv_epi32(_mm256_set1_epi32(1), _mm256_sub_epi32(_mm256_set1_epi32(12), shift)));
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes.place[u]),
                           _mm256_sub_epi32(_mm256_set1_epi32(18), shift));
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes.coefficients[u]),
                           _mm256_permutevar8x32_epi32(k, filter));
    }
}
#endif

// --- Both: the data in, the samples out ------------------------------------

// The 28 data words of a group, turned so that one row holds the same word
// of every lane: 4 x 4 transposes of 32-bit words.
void loadWords(Lanes& lanes, const uint8_t* const* sectors, size_t at)
{
    for (int half = 0; half < 2; ++half)
    {
        const uint8_t* s[4];
        for (int i = 0; i < 4; ++i) s[i] = sectors[half * 4 + i] + at + 16;
        for (int block = 0; block < 7; ++block)
        {
            __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s[0] + 16 * block));
            __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s[1] + 16 * block));
            __m128i r2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s[2] + 16 * block));
            __m128i r3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s[3] + 16 * block));
            __m128i t0 = _mm_unpacklo_epi32(r0, r1), t1 = _mm_unpacklo_epi32(r2, r3);
            __m128i t2 = _mm_unpackhi_epi32(r0, r1), t3 = _mm_unpackhi_epi32(r2, r3);
            int32_t* row = &lanes.words[4 * block][half * 4];
            store128(row, _mm_unpacklo_epi64(t0, t1));
            store128(row + kLanes, _mm_unpackhi_epi64(t0, t1));
            store128(row + 2 * kLanes, _mm_unpacklo_epi64(t2, t3));
            store128(row + 3 * kLanes, _mm_unpackhi_epi64(t2, t3));
        }
    }
#ifdef QUILLMERE_XA_AVX2
    if (haveAvx2()) return loadHeadersAvx2(lanes, sectors, at);
#endif
    for (int u = 0; u < 8; ++u)
        for (int i = 0; i < kLanes; ++i)
        {
            uint8_t header = sectors[i][at + 4 + u];
            lanes.scale[u][i] = kUnitTables.scale[header];
            lanes.place[u][i] = kUnitTables.place[header];
            lanes.coefficients[u][i] = kUnitTables.coefficients[header];
        }
}

// Back to one stream per lane: blocks of eight rows are turned into eight
// runs of one lane's samples (8 x 8 transposes of 16-bit words). A stereo
// lane's left and right runs (units u and u + 1) are interleaved frame by
// frame on the way.
void storeSamples(const Lanes& lanes, int16_t* const* outs, const bool* stereo, const bool* wanted, int g)
{
    for (int u = 0; u < 8; u += 2)
        for (int block = 0; block < 4; ++block)
        {
            __m128i runs[2][kLanes];
            for (int side = 0; side < 2; ++side)
            {
                __m128i r[8];
                for (int k = 0; k < 8; ++k) r[k] = load128(lanes.rows[g][u + side][8 * block + k]);
                __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
                __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
                __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
                __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
                __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
                __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
                __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
                __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
                __m128i* c = runs[side];
                c[0] = _mm_unpacklo_epi64(b0, b4), c[1] = _mm_unpackhi_epi64(b0, b4);
                c[2] = _mm_unpacklo_epi64(b1, b5), c[3] = _mm_unpackhi_epi64(b1, b5);
                c[4] = _mm_unpacklo_epi64(b2, b6), c[5] = _mm_unpackhi_epi64(b2, b6);
                c[6] = _mm_unpacklo_epi64(b3, b7), c[7] = _mm_unpackhi_epi64(b3, b7);
            }
            const bool whole = block < 3; // the last block holds samples 24 to 27 only
            for (int i = 0; i < kLanes; ++i)
            {
                if (!wanted[i]) continue;
                int16_t* group = outs[i] + 224 * g;
                if (stereo[i])
                {
                    __m128i* dest = reinterpret_cast<__m128i*>(group + (u / 2) * 56 + 16 * block);
                    _mm_storeu_si128(dest, _mm_unpacklo_epi16(runs[0][i], runs[1][i]));
                    if (whole) _mm_storeu_si128(dest + 1, _mm_unpackhi_epi16(runs[0][i], runs[1][i]));
                }
                else
                    for (int side = 0; side < 2; ++side)
                    {
                        __m128i* dest = reinterpret_cast<__m128i*>(group + (u + side) * 28 + 8 * block);
                        if (whole)
                            _mm_storeu_si128(dest, runs[side][i]);
                        else
                            _mm_storel_epi64(dest, runs[side][i]);
                    }
            }
        }
}

void storeGroup(const Lanes& lanes, int16_t* const* outs, const bool* stereo, const bool* wanted, int g)
{
#ifdef QUILLMERE_XA_AVX2
    if (haveAvx512() && haveVbmi()) return storeSamplesAvx512(lanes, outs, stereo, wanted, g);
    if (haveAvx2()) return storeSamplesAvx2(lanes, outs, stereo, wanted, g);
#endif
    storeSamples(lanes, outs, stereo, wanted, g);
}

// Every group of the lanes marked `wanted`.
void storeLanes(const Lanes& lanes, int16_t* const* outs, const bool* stereo, const bool* wanted)
{
    if (std::find(wanted, wanted + kLanes, true) == wanted + kLanes) return;
    for (int g = 0; g < 18; ++g)
    {
        // A group's rows fill one 4 KB page, where the hardware's prefetch
        // stops; when they were decoded on another core, asking for the next
        // page ahead saves waiting for it line by line.
        if (g + 1 < 18)
        {
            const char* next = reinterpret_cast<const char*>(lanes.rows[g + 1]);
            for (size_t at = 0; at < sizeof lanes.rows[g + 1]; at += 64) _mm_prefetch(next + at, _MM_HINT_T0);
        }
        storeGroup(lanes, outs, stereo, wanted, g);
    }
}

inline int32_t packedPair(int32_t prev1, int32_t prev2)
{
    return static_cast<int32_t>((static_cast<uint32_t>(prev1) & 0xFFFF) |
                                (static_cast<uint32_t>(prev2) << 16));
}

// Eight 4-bit sectors (scratch lanes filled with silent ones), each with its
// own history; the first `used` are stored back. `stereo` tells which lanes
// alternate between a left and a right history unit by unit; a lane marked
// `onlyIfZero` gets its samples only when one of them is zero.
//
// With `defer`, nothing is stored: `wanted` tells, on return, which lanes
// want their samples from lanes.rows (storeLanes does it later).
struct LaneSet
{
    Lanes* lanes = nullptr;
    const uint8_t* sectors[kLanes];
    XaHistory* histories[kLanes];
    int16_t* outs[kLanes];
    bool stereo[kLanes];
    bool onlyIfZero[kLanes];
    bool zeroEndsOnly[kLanes];
    int used = 0;
    bool defer = false;
    bool anyZero[kLanes];
    bool endsFound[kLanes]; // see XaSectorJob::ends
    XaSectorEnds ends[kLanes];
    bool wanted[kLanes];
    bool always[kLanes]; // lanes stored group by group (not deferred)
    bool anyAlways = false;
};

void beginSet(LaneSet& set)
{
    Lanes& lanes = *set.lanes;
    std::memset(lanes.zeros, 0, sizeof lanes.zeros);
    for (int i = 0; i < kLanes; ++i)
    {
        const XaHistory& h = *set.histories[i];
        lanes.left[i] = packedPair(h.prev1L, h.prev2L);
        lanes.right[i] = packedPair(h.prev1R, h.prev2R);
        lanes.stereoMask[i] = set.stereo[i] ? -1 : 0;
        // Lanes that want their samples whatever they hold get them group
        // by group, while the rows are still in the first-level cache; the
        // others are known only at the end.
        set.always[i] = i < set.used && !set.onlyIfZero[i];
    }
    set.anyAlways = !set.defer && std::find(set.always, set.always + kLanes, true) != set.always + kLanes;
}

void groupDone(LaneSet& set)
{
    Lanes& lanes = *set.lanes;
    // The spare rows are turned with the rest but never stored; zeroing
    // them keeps every value read a defined one.
    for (auto& unit : lanes.rows[lanes.g]) std::memset(unit[28], 0, 4 * sizeof unit[28]);
    if (set.anyAlways) storeGroup(lanes, set.outs, set.stereo, set.always, lanes.g);
}

// Where the sound of the lanes in `mono` and `stereo` (bit i for lane i)
// begins and ends, read from the rows: a mono lane's frame f is sample f %
// 28 of unit f / 28 % 8 of group f / 224, a stereo lane's the same sample of
// units 2p and 2p + 1, p = f / 28 % 4, of group f / 112. Only the silence at
// the ends is walked through, a row (eight lanes) at a time: the lanes that
// want it share the walk.
inline uint32_t loudLanes(__m128i row)
{
    const __m128i quiet = _mm_cmpeq_epi16(row, _mm_setzero_si128());
    return ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(quiet, quiet))) & 0xFF;
}

void soundEnds(const Lanes& lanes, uint32_t mono, uint32_t stereo, XaSectorEnds* ends)
{
    for (int i = 0; i < kLanes; ++i) ends[i] = XaSectorEnds();
    for (bool pairs : {false, true})
    {
        // Frames 28b to 28b + 27 are the rows of one unit (of a pair of
        // units, side by side): a silent stretch is passed over a unit at a
        // time, and only the unit where the sound begins is walked a frame
        // at a time.
        const int16_t(*left)[kLanes] = nullptr;
        const int16_t(*right)[kLanes] = nullptr;
        auto unit = [&](uint32_t b)
        {
            left = pairs ? lanes.rows[b / 4][2 * (b % 4)] : lanes.rows[b / 8][b % 8];
            right = pairs ? lanes.rows[b / 4][2 * (b % 4) + 1] : left;
            __m128i any = _mm_setzero_si128();
            for (int j = 0; j < 28; ++j)
                any = _mm_or_si128(any, _mm_or_si128(load128(left[j]), load128(right[j])));
            return loudLanes(any);
        };
        auto frame = [&](uint32_t j) { return loudLanes(_mm_or_si128(load128(left[j]), load128(right[j]))); };
        const uint32_t units = (pairs ? XA_MAX_SAMPLES / 2 : XA_MAX_SAMPLES) / 28;
        uint32_t open = pairs ? stereo : mono, loud = 0; // lanes with a loud frame
        for (uint32_t b = 0; open && b < units; ++b)
        {
            if (!(unit(b) & open)) continue;
            for (uint32_t j = 0; open && j < 28; ++j)
            {
                const uint32_t hit = frame(j) & open;
                for (uint32_t h = hit; h; h &= h - 1) ends[__builtin_ctz(h)].lead = 28 * b + j;
                open &= ~hit;
                loud |= hit;
            }
        }
        open = loud;
        for (uint32_t b = units; open && b > 0; --b)
        {
            if (!(unit(b - 1) & open)) continue;
            for (uint32_t j = 28; open && j > 0; --j)
            {
                const uint32_t hit = frame(j - 1) & open;
                for (uint32_t h = hit; h; h &= h - 1) ends[__builtin_ctz(h)].loudEnd = 28 * (b - 1) + j;
                open &= ~hit;
            }
        }
    }
}

void endSet(LaneSet& set)
{
    const Lanes& lanes = *set.lanes;
    uint32_t mono = 0, stereo = 0; // the lanes that get their ends
    for (int i = 0; i < kLanes; ++i)
    {
        set.anyZero[i] = lanes.zeros[i] != 0;
        if (set.anyZero[i] && set.zeroEndsOnly[i])
        {
            // The first and the last frame: samples 0 and 27 of the first
            // and last units, or of the first and last pairs of units.
            const int pair = set.stereo[i] ? 1 : 0;
            const bool quietFirst = lanes.rows[0][0][0][i] == 0 && lanes.rows[0][pair][0][i] == 0;
            const bool quietLast = lanes.rows[17][7 - pair][27][i] == 0 && lanes.rows[17][7][27][i] == 0;
            set.anyZero[i] = quietFirst || quietLast;
        }
        // A lane that wants its samples only for their ends gets the ends.
        set.endsFound[i] =
            i < set.used && !set.defer && set.onlyIfZero[i] && set.zeroEndsOnly[i] && set.anyZero[i];
        if (set.endsFound[i]) (set.stereo[i] ? stereo : mono) |= 1u << i;
        set.wanted[i] = i < set.used && !set.endsFound[i] &&
                        (set.defer ? set.always[i] || set.anyZero[i] : set.onlyIfZero[i] && set.anyZero[i]);
    }
    if (mono | stereo) soundEnds(lanes, mono, stereo, set.ends);
    if (!set.defer) storeLanes(lanes, set.outs, set.stereo, set.wanted);
    for (int i = 0; i < set.used; ++i)
    {
        XaHistory& h = *set.histories[i];
        h.prev1L = static_cast<int16_t>(lanes.left[i] & 0xFFFF);
        h.prev2L = static_cast<int16_t>(static_cast<uint32_t>(lanes.left[i]) >> 16);
        h.prev1R = static_cast<int16_t>(lanes.right[i] & 0xFFFF);
        h.prev2R = static_cast<int16_t>(static_cast<uint32_t>(lanes.right[i]) >> 16);
    }
}

void decodeSet(LaneSet& set)
{
    beginSet(set);
    Lanes& lanes = *set.lanes;
    for (lanes.g = 0; lanes.g < 18; ++lanes.g)
    {
        loadWords(lanes, set.sectors, 24 + 128 * static_cast<size_t>(lanes.g));
#ifdef QUILLMERE_XA_AVX2
        if (haveAvx2())
            groupUnitsAvx2(lanes);
        else
#endif
            if (set.used <= 4)
            groupUnitsSse2<1>(lanes);
        else
            groupUnitsSse2<2>(lanes);
        groupDone(set);
    }
    endSet(set);
}

// The most batches decoded together, and how many lanes a round of the
// scheduling below may fill: four batches where AVX-512 decodes them two
// vectors at a time, else one.
constexpr int kMaxBatches = 4;
int roundLanes()
{
#ifdef QUILLMERE_XA_AVX2
    if (haveAvx512()) return kMaxBatches * kLanes;
#endif
    return kLanes;
}

// `count` batches (at most kMaxBatches; with AVX-512 and more than one, an
// even number), each exactly as decodeSet would.
void decodeSets(LaneSet* sets, int count)
{
#ifdef QUILLMERE_XA_AVX2
    if (count >= 2 && haveAvx512())
    {
        for (int i = 0; i < count; ++i) beginSet(sets[i]);
        for (int g = 0; g < 18; ++g)
        {
            Lanes* batches[kMaxBatches];
            for (int i = 0; i < count; ++i)
            {
                batches[i] = sets[i].lanes;
                batches[i]->g = g;
                loadWords(*batches[i], sets[i].sectors, 24 + 128 * static_cast<size_t>(g));
            }
            if (count == 4)
                groupUnitsAvx512<true>(*batches[0], *batches[1], *batches[2], *batches[3]);
            else
                groupUnitsAvx512<false>(*batches[0], *batches[1], *batches[0], *batches[1]);
            for (int i = 0; i < count; ++i) groupDone(sets[i]);
        }
        for (int i = 0; i < count; ++i) endSet(sets[i]);
        return;
    }
#endif
    for (int i = 0; i < count; ++i) decodeSet(sets[i]);
}

#endif

} // namespace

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

namespace
{

// A silent sector's result without decoding it: zeros (only when wanted),
// and `history` at zero on the sides the sector has.
void takeSilent(XaSectorJob& job, XaHistory& history)
{
    XaFormat format = xaCodingFormat(job.sector[19]);
    job.count = format.eightBit ? XA_MAX_SAMPLES / 2 : XA_MAX_SAMPLES;
    job.anyZero = true;
    job.silent = true;
    if (!job.skipSilent) std::memset(job.out, 0, job.count * sizeof(int16_t));
    history.prev1L = history.prev2L = 0;
    if (format.stereo) history.prev1R = history.prev2R = 0;
}

} // namespace

// A batch of eight lanes whose samples are still in rows.
struct XaLaneSamples::Batch
{
#if defined(__SSE2__)
    Lanes lanes;
    int16_t* outs[kLanes] = {};
    bool stereo[kLanes] = {};
    bool wanted[kLanes] = {};
#endif
};

XaLaneSamples::XaLaneSamples() = default;
XaLaneSamples::~XaLaneSamples() = default;

XaLaneSamples::Batch& XaLaneSamples::next()
{
    static_assert(std::is_trivially_destructible_v<Batch>);
    if (m_used == m_batches.size()) m_batches.emplace_back(sizeof(Batch));
    // Every field is set before it is read (decodeXaSectors), so a kept
    // batch is taken as it stands.
    return *new (m_batches[m_used++].data()) Batch;
}

void XaLaneSamples::store()
{
#if defined(__SSE2__)
    for (size_t i = 0; i < m_used; ++i)
    {
        const Batch& batch = *m_batches[i].as<Batch>();
        storeLanes(batch.lanes, batch.outs, batch.stereo, batch.wanted);
    }
#endif
    m_used = 0;
}

void decodeXaSectors(XaSectorJob* jobs, size_t count, XaLaneSamples* later)
{
    std::vector<char> silent(count);
    for (size_t k = 0; k < count; ++k)
    {
        silent[k] = xaSilentSector(jobs[k].sector);
        jobs[k].endsFound = false;
    }
#if defined(__SSE2__)
    // A silent sector or the end of a file leaves its stream's history at
    // zero, so the sectors after it depend on nothing before: they form a
    // chain of their own, decoded side by side with the rest of the stream
    // as if they were another stream. That keeps the batches of lanes full
    // while channels fall silent, which is where the time would go. A break
    // needs every side the stream goes on to use at zero: both after an end
    // of file or a silent stereo sector, the left one where the stream has
    // only mono sectors here.
    struct Chain
    {
        XaHistory* history = nullptr; // the stream's own for its first chain, else `fresh`
        XaHistory fresh;
        bool ownsRight = false; // a later chain whose right side also starts at zero
        size_t next = SIZE_MAX; // its first sector not yet decoded
        size_t last = SIZE_MAX;
        size_t left = 0; // sectors not yet decoded
        size_t stream = 0;
        // A piece of a chain cut up (see below) after its first: its start
        // is a guess, and `before` is the piece before it, whose end is the
        // truth.
        const struct Chain* before = nullptr;
        size_t first = SIZE_MAX;
    };
    struct Stream
    {
        XaHistory* history = nullptr;
        bool anyStereo = false;
        size_t chain = SIZE_MAX; // its current chain
        bool breakNext = false;  // the next sector starts a chain
        bool bothSides = false;  // ... with both sides at zero
        size_t chainCount = 0;
    };
    // Streams are told by their history. A writing pass gives every sector
    // a history of its own, so a run may hold as many streams as sectors:
    // they are looked up in sorted order, not one by one.
    std::vector<XaHistory*> keys(count);
    for (size_t k = 0; k < count; ++k) keys[k] = jobs[k].history;
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    std::vector<Stream> streams(keys.size());
    for (size_t s = 0; s < keys.size(); ++s) streams[s].history = keys[s];
    std::vector<size_t> streamOf(count);
    for (size_t k = 0; k < count; ++k)
    {
        streamOf[k] =
            static_cast<size_t>(std::lower_bound(keys.begin(), keys.end(), jobs[k].history) - keys.begin());
        streams[streamOf[k]].anyStereo |= xaCodingFormat(jobs[k].sector[19]).stereo;
    }
    std::vector<size_t> after(count, SIZE_MAX); // the next sector of a sector's chain
    std::vector<Chain> chains;
    chains.reserve(count); // `fresh` is pointed at: no moving
    for (size_t k = 0; k < count; ++k)
    {
        Stream& stream = streams[streamOf[k]];
        if (stream.chain == SIZE_MAX || stream.breakNext)
        {
            Chain& chain = chains.emplace_back();
            if (stream.chain == SIZE_MAX)
                chain.history = stream.history;
            else
            {
                chain.fresh = *stream.history; // the right side of a mono stream stays as it is
                chain.fresh.prev1L = chain.fresh.prev2L = 0;
                if (stream.bothSides) chain.fresh.prev1R = chain.fresh.prev2R = 0;
                chain.ownsRight = stream.bothSides;
                chain.history = &chain.fresh;
            }
            chain.stream = streamOf[k];
            stream.chain = chains.size() - 1;
            stream.chainCount += 1;
            stream.breakNext = false;
        }
        Chain& chain = chains[stream.chain];
        if (chain.left++ == 0)
            chain.next = k;
        else
            after[chain.last] = k;
        chain.last = k;
        const bool stereo = xaCodingFormat(jobs[k].sector[19]).stereo;
        const bool both = jobs[k].restartAfter || (silent[k] && stereo);
        if (both || (silent[k] && !stream.anyStereo))
        {
            stream.breakNext = true;
            stream.bothSides = both;
        }
    }

    // Four-bit sectors go in rounds of one sector per chain, the longest
    // chains first, as many as roundLanes() allows; a round is decoded in
    // batches of eight lanes, a short batch filled with silent sectors into
    // scratch lanes (as is a batch that only makes the count of batches
    // even for AVX-512). Silent sectors need no lane, eight-bit ones (rare)
    // go singly.
    constexpr int kMaxRound = kMaxBatches * kLanes;
    const int laneLimit = roundLanes();

    // Where a round may hold more lanes than there are chains (AVX-512, on a
    // pass that decodes a file's channels in order), long chains are cut
    // into pieces, and every piece after the first starts from a guess:
    // silence. The guesses are checked once every chain is decoded: a
    // piece's sectors are decoded again from the true end of the piece
    // before it, all pieces side by side, until one of them ends on the
    // history the guess reached there. A wrong start fades within a sector
    // or two, as the prediction filters are stable, so the check seldom
    // costs more than a round or two; from where the two agree on, the
    // guessed samples are the true ones. A piece whose guess never meets the
    // truth is decoded again to its end, which is slower but as exact.
    if (laneLimit > kLanes)
    {
        // Pieces of about the length that fills every lane of every round.
        size_t laneSectors = 0;
        for (size_t k = 0; k < count; ++k)
            laneSectors += !silent[k] && !xaCodingFormat(jobs[k].sector[19]).eightBit;
        const size_t piece =
            std::max<size_t>(2, (laneSectors + laneLimit - 1) / static_cast<size_t>(laneLimit));
        const size_t whole = chains.size();
        for (size_t c = 0; c < whole; ++c)
        {
            const size_t pieces = (chains[c].left + piece - 1) / piece;
            size_t last = c; // the piece that gives up its tail next
            for (size_t p = 1; p < pieces; ++p)
            {
                // `chains` has room for as many chains as sectors: none moves.
                Chain& before = chains[last];
                const size_t kept = before.left / (pieces - p + 1); // at least 1: each piece keeps one
                size_t end = before.next;
                for (size_t i = 1; i < kept; ++i) end = after[end];
                Chain& next = chains.emplace_back();
                next.history = &next.fresh;
                next.ownsRight = streams[before.stream].anyStereo;
                next.next = next.first = after[end];
                next.last = before.last;
                next.left = before.left - kept;
                next.stream = before.stream;
                next.before = &before;
                after[end] = SIZE_MAX;
                before.last = end;
                before.left = kept;
                Stream& stream = streams[before.stream];
                if (stream.chain == last) stream.chain = chains.size() - 1;
                stream.chainCount += 1;
                last = chains.size() - 1;
            }
        }
    }
    // Each sector's history once decoded, before an end of file clears it,
    // and where a deferred sector's samples wait: what the check compares
    // and what it cancels.
    std::vector<XaHistory> endOf(count);
    struct Waiting
    {
        XaLaneSamples::Batch* batch = nullptr;
        int lane = 0;
    };
    std::vector<Waiting> waiting(count);
    static const uint8_t kSilent[XA_RAW_SECTOR] = {};
    XaSectorJob* taken[kMaxRound];
    XaHistory* historyOf[kMaxRound];
    XaHistory spareHistory[kMaxRound];
    alignas(16) int16_t spareOut[XA_MAX_SAMPLES]; // never written: spare lanes are never wanted
    // When storing at once: the thread's own batches, kept for its life, as
    // allocating and freeing them call after call makes the system hand
    // the pages back and forth.
    thread_local std::unique_ptr<Lanes> s_here[kMaxBatches];
    int n = 0;
    auto flush = [&]
    {
        if (n == 0) return;
        int batches = (n + kLanes - 1) / kLanes;
        if (batches > 1) batches += batches & 1;
        LaneSet sets[kMaxBatches];
        XaLaneSamples::Batch* kept[kMaxBatches] = {};
        for (int b = 0; b < batches; ++b)
        {
            LaneSet& set = sets[b];
            set.used = std::clamp(n - b * kLanes, 0, kLanes);
            set.defer = later != nullptr;
            if (later)
            {
                kept[b] = &later->next();
                set.lanes = &kept[b]->lanes;
            }
            else
            {
                if (!s_here[b]) s_here[b].reset(new Lanes); // no need to clear it
                set.lanes = s_here[b].get();
            }
            for (int i = 0; i < kLanes; ++i)
            {
                const int t = b * kLanes + i;
                if (i < set.used)
                {
                    const XaSectorJob& job = *taken[t];
                    set.sectors[i] = job.sector;
                    set.histories[i] = historyOf[t];
                    set.outs[i] = job.out;
                    set.stereo[i] = xaCodingFormat(job.sector[19]).stereo;
                    set.onlyIfZero[i] = job.onlyIfZero;
                    set.zeroEndsOnly[i] = job.zeroEndsOnly;
                }
                else
                {
                    set.sectors[i] = kSilent;
                    spareHistory[t] = XaHistory();
                    set.histories[i] = &spareHistory[t];
                    set.outs[i] = spareOut;
                    set.stereo[i] = false;
                    set.onlyIfZero[i] = true;
                    set.zeroEndsOnly[i] = false;
                }
            }
        }
        decodeSets(sets, batches);
        for (int b = 0; b < batches; ++b)
        {
            if (!kept[b]) continue;
            std::copy(sets[b].outs, sets[b].outs + kLanes, kept[b]->outs);
            std::copy(sets[b].stereo, sets[b].stereo + kLanes, kept[b]->stereo);
            std::copy(sets[b].wanted, sets[b].wanted + kLanes, kept[b]->wanted);
        }
        for (int t = 0; t < n; ++t)
        {
            XaSectorJob& job = *taken[t];
            const size_t k = static_cast<size_t>(&job - jobs);
            job.count = XA_MAX_SAMPLES;
            job.anyZero = sets[t / kLanes].anyZero[t % kLanes];
            job.endsFound = sets[t / kLanes].endsFound[t % kLanes];
            job.ends = sets[t / kLanes].ends[t % kLanes];
            endOf[k] = *historyOf[t];
            waiting[k] = Waiting{kept[t / kLanes], t % kLanes};
            if (job.restartAfter) *historyOf[t] = XaHistory();
        }
        n = 0;
    };
    std::vector<Chain*> order;
    for (Chain& chain : chains) order.push_back(&chain);
    for (;;)
    {
        std::erase_if(order, [](const Chain* c) { return c->left == 0; });
        if (order.empty()) break;
        std::stable_sort(order.begin(), order.end(),
                         [](const Chain* a, const Chain* b) { return a->left > b->left; });
        for (Chain* chain : order)
        {
            if (n == laneLimit) break;
            // Its sector in an earlier round is decoded: what needs no lane
            // goes at once, then one sector takes a lane.
            while (chain->left > 0)
            {
                const size_t k = chain->next;
                chain->next = after[k];
                chain->left -= 1;
                XaSectorJob& job = jobs[k];
                if (job.start) *job.start = *chain->history;
                if (silent[k])
                    takeSilent(job, *chain->history);
                else if (xaCodingFormat(job.sector[19]).eightBit)
                    job.count = decodeXaSector(job.sector, *chain->history, job.out, job.anyZero);
                else
                {
                    taken[n] = &job;
                    historyOf[n++] = chain->history;
                    break;
                }
                endOf[k] = *chain->history;
                if (job.restartAfter) *chain->history = XaHistory();
            }
        }
        flush();
    }

    // The check of the guessed pieces, a round at a time. A piece is
    // checked from the end of the piece before it as that stands when the
    // round begins. The check counts once that piece is known to be right
    // by the round's end (it was already, or its own check found its guess
    // met the truth, which leaves its end as it was); otherwise the piece is
    // checked again in a later round. Every round settles at least the first
    // unsettled piece of each chain, so the checking ends.
    struct Check
    {
        Chain* piece = nullptr;
        size_t at = SIZE_MAX;    // the sector to decode again, once the start is known
        XaHistory truth;         // ... and the history it truly starts from
        bool known = false;      // `truth` is the true start of `at`
        bool settled = false;    // every sector of the piece is right
        bool moved = false;      // settled this round with an end unlike the guess's
        size_t tried = SIZE_MAX; // the sector this round decoded again
    };
    std::vector<Check> checks;
    std::vector<size_t> checkOf(chains.size(), SIZE_MAX);
    for (Chain& chain : chains)
        if (chain.before)
        {
            checkOf[static_cast<size_t>(&chain - chains.data())] = checks.size();
            Check& check = checks.emplace_back();
            check.piece = &chain;
        }
    auto settledPiece = [&](const Chain* chain)
    {
        const size_t c = checkOf[static_cast<size_t>(chain - chains.data())];
        return c == SIZE_MAX || checks[c].settled;
    };
    std::vector<XaSectorJob> again;
    std::vector<XaHistory> from;
    std::vector<size_t> open;
    for (;;)
    {
        open.clear();
        for (size_t i = 0; i < checks.size(); ++i)
        {
            checks[i].moved = false;
            if (!checks[i].settled) open.push_back(i);
        }
        if (open.empty()) break;
        again.resize(open.size());
        from.resize(open.size());
        for (size_t j = 0; j < open.size(); ++j)
        {
            Check& check = checks[open[j]];
            check.tried = check.known ? check.at : check.piece->first;
            from[j] = check.known ? check.truth : *check.piece->before->history;
            const size_t k = check.tried;
            again[j] = jobs[k];
            again[j].history = &from[j];
            again[j].restartAfter = false; // compared before the clearing, as endOf is
            if (waiting[k].batch) waiting[k].batch->wanted[waiting[k].lane] = false;
        }
        // Every sector with a history of its own: no chain, no guess.
        decodeXaSectors(again.data(), again.size());
        // In chain order, so that a piece is settled before the one after it
        // is looked at.
        for (size_t j = 0; j < open.size(); ++j)
        {
            Check& check = checks[open[j]];
            Chain& piece = *check.piece;
            if (!check.known)
            {
                const size_t b = checkOf[static_cast<size_t>(piece.before - chains.data())];
                if (!settledPiece(piece.before) || (b != SIZE_MAX && checks[b].moved)) continue;
                check.known = true;
            }
            const size_t k = check.tried;
            XaSectorJob& job = jobs[k];
            job.count = again[j].count;
            job.anyZero = again[j].anyZero;
            job.endsFound = again[j].endsFound;
            job.ends = again[j].ends;
            job.silent = again[j].silent;
            const XaHistory& truth = from[j];
            const XaHistory& guess = endOf[k];
            const bool met =
                truth.prev1L == guess.prev1L && truth.prev2L == guess.prev2L &&
                (!piece.ownsRight || (truth.prev1R == guess.prev1R && truth.prev2R == guess.prev2R));
            if (met)
                check.settled = true;
            else if (k == piece.last)
            {
                *piece.history = job.restartAfter ? XaHistory() : truth;
                check.settled = check.moved = true;
            }
            else
            {
                check.at = after[k];
                check.truth = truth;
            }
        }
    }

    // A stream split into chains ends where its last chain ends.
    for (Stream& stream : streams)
    {
        if (stream.chainCount < 2) continue;
        const Chain& last = chains[stream.chain];
        stream.history->prev1L = last.history->prev1L;
        stream.history->prev2L = last.history->prev2L;
        if (last.ownsRight)
        {
            stream.history->prev1R = last.history->prev1R;
            stream.history->prev2R = last.history->prev2R;
        }
    }
#else
    (void)later;
    for (size_t k = 0; k < count; ++k)
    {
        XaSectorJob& job = jobs[k];
        if (job.start) *job.start = *job.history;
        if (silent[k])
            takeSilent(job, *job.history);
        else
            job.count = decodeXaSector(job.sector, *job.history, job.out, job.anyZero);
        if (job.restartAfter) *job.history = XaHistory();
    }
#endif
}
