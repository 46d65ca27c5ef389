// The side-by-side decoder's SSE2 kernels, which every 64-bit x86 processor
// runs: a group's units on two vectors of four lanes, and the turning of the
// lanes' rows back into one stream per sector. Arithmetic on Lanes only: it
// never chooses between instruction sets (xa_lanes.cpp does) nor allocates.
#include "extract/xa_sse2.h"

#if defined(__SSE2__)

namespace XaWide
{
namespace
{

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

} // namespace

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

template void groupUnitsSse2<1>(Lanes& lanes);
template void groupUnitsSse2<2>(Lanes& lanes);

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

} // namespace XaWide

#endif
