// The side-by-side decoder's AVX-512 kernels: two or four batches of eight
// lanes decoded together, sixteen lanes a vector, and the turning back with
// two-source word permutes (VBMI). Called only where xa_lanes.cpp has found
// the instructions; it never chooses for itself.
#include "extract/xa_avx512.h"

#ifdef QUILLMERE_XA_AVX2

namespace XaWide
{

// --- AVX-512: two batches of eight lanes per vector ------------------------
//
// Where every sector of a run may be decoded on its own (a writing pass that
// knows where each sector's stream stood, see XaFileDecoder), a run offers
// far more lanes than eight, and sixteen lanes in one vector, in two vectors
// whose chains overlap, decode about three times as fast as eight lanes do.
// The lanes stay in batches of eight (Lanes) so that everything around the
// decoding is shared with the SSE2 and AVX2 code: a vector holds batch 2v in its low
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

template void groupUnitsAvx512<true>(Lanes& a, Lanes& b, Lanes& c, Lanes& d);
template void groupUnitsAvx512<false>(Lanes& a, Lanes& b, Lanes& c, Lanes& d);

// storeSamples with two-source word permutes (AVX-512 VBMI), which pick any
// of 64 words: a unit's 32 rows of eight lanes are four vectors, and three
// rounds of permutes, each halving the lanes and doubling the rows a vector
// holds, leave one lane's 32 samples per vector. That is a third of the
// shuffles of the in-half transposes of the AVX2 code, where the turning back costs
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

} // namespace XaWide

#endif
