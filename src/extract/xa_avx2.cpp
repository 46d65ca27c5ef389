// The side-by-side decoder's AVX2 kernels: a group's units on one vector of
// eight lanes, the clamp left off the chain while no value needs it, the
// turning back of two units at once, and the unit headers looked up as
// arithmetic. Compiled for every x86-64 processor and called only where
// xa_lanes.cpp has found AVX2; it never chooses for itself.
#include "extract/xa_avx2.h"

#ifdef QUILLMERE_XA_AVX2

namespace XaWide
{

// --- AVX2: one vector of eight lanes ---------------------------------------
//
// The same steps on eight lanes at once: pack and unpack work within each
// 128-bit half, which holds four lanes exactly as in the SSE2 code, and the variable
// shift places a nibble without a multiply.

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

// storeSamples (xa_sse2.cpp) with both units of a pair in one vector: the rows of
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

// The unit headers of a group, as kUnitTables has them (the lookups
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

} // namespace XaWide

#endif
