// EDC by carry-less multiplication where the processor has it (by slicing
// sixteen bytes at a time where not), and the parity of the two
// Reed-Solomon product codes computed for many codewords at once, eight
// bytes to a 64-bit word: checking every sector of a disc has to run at
// memory speed, which one table lookup per byte and codeword cannot.
#include "disc/cd_codes.h"

#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace
{

struct Tables
{
    uint32_t edc[16][256];
    uint8_t eccF[256]; // multiplication by alpha in GF(2^8), x^8 + x^4 + x^3 + x^2 + 1
    uint8_t eccB[256]; // division by (1 + alpha)
    Tables()
    {
        for (uint32_t i = 0; i < 256; ++i)
        {
            uint32_t j = (i << 1) ^ ((i & 0x80) ? 0x11D : 0);
            eccF[i] = static_cast<uint8_t>(j);
            eccB[i ^ j] = static_cast<uint8_t>(i);
            uint32_t crc = i;
            for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ ((crc & 1) ? 0xD8018001u : 0);
            edc[0][i] = crc;
        }
        for (uint32_t i = 0; i < 256; ++i)
            for (int k = 1; k < 16; ++k) edc[k][i] = (edc[k - 1][i] >> 8) ^ edc[0][edc[k - 1][i] & 0xFF];
    }
};

const Tables& tables()
{
    static const Tables t;
    return t;
}

inline uint64_t load64(const uint8_t* p)
{
    uint64_t v;
    memcpy(&v, p, 8);
    return v;
}

inline uint32_t load32le(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Eight bytes each multiplied by alpha: a shift, and the reduction where the
// top bit was set.
inline uint64_t timesAlpha(uint64_t x)
{
    uint64_t high = (x >> 7) & 0x0101010101010101ull;
    return ((x & 0x7F7F7F7F7F7F7F7Full) << 1) ^ (high * 0x1D);
}

// Turns the two running sums of each codeword into its two parity bytes.
void finish(const uint8_t* a, const uint8_t* b, size_t count, uint8_t* dest)
{
    const Tables& t = tables();
    for (size_t i = 0; i < count; ++i)
    {
        uint8_t p = t.eccB[t.eccF[a[i]] ^ b[i]];
        dest[i] = p;
        dest[i + count] = p ^ b[i];
    }
}

constexpr size_t kRowBytes = 86; // one P codeword per column of a 24 x 86 matrix
constexpr size_t kPRows = 24;
constexpr size_t kQRows = 26;  // Q runs over the 26 rows that include the P parity
constexpr size_t kQWords = 43; // bytes in each Q codeword
constexpr size_t kQCodewords = 52;

#if defined(__x86_64__) && defined(__GNUC__)
// The EDC by folding with carry-less multiplication: 64 bytes at a time in
// four independent 128-bit lanes, then one lane, then down to 32 bits by a
// Barrett reduction. The constants belong to the EDC polynomial
// x^32 + x^31 + x^16 + x^15 + x^4 + x^3 + x + 1 in the bit-reflected domain:
// x^n mod P for n = 4 * 128 + 32 and 4 * 128 - 32 (the four-lane fold),
// 128 + 32 and 128 - 32 (the one-lane fold), 64 (to 64 bits), each reflected
// and shifted left by one; then P and floor(x^64 / P), reflected. Returns
// the register after the first `size` & ~15 bytes (size at least 64).
__attribute__((target("pclmul,sse4.1"))) inline __m128i loadBytes(const uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// x times x^(128 + 32) and x^(128 - 32) (its two halves), added to the next
// 128 bits: one step of the one-lane fold.
__attribute__((target("pclmul,sse4.1"))) inline __m128i foldInto(__m128i x, __m128i next, __m128i k3k4)
{
    return _mm_xor_si128(
        _mm_xor_si128(_mm_clmulepi64_si128(x, k3k4, 0x11), _mm_clmulepi64_si128(x, k3k4, 0x00)), next);
}

__attribute__((target("pclmul,sse4.1"))) uint32_t edcFolded(const uint8_t* data, size_t size)
{
    const __m128i k1k2 = _mm_set_epi64x(0x12e7928a2, 0x1f8931102);
    const __m128i k3k4 = _mm_set_epi64x(0x1d5934102, 0x06c90c100);
    const __m128i k5 = _mm_set_epi64x(0, 0x1f1030002);
    const __m128i poly = _mm_set_epi64x(0x17000ffff, 0x1b0030003);

    __m128i x1 = loadBytes(data), x2 = loadBytes(data + 16), x3 = loadBytes(data + 32),
            x4 = loadBytes(data + 48);
    data += 64;
    size -= 64;
    for (; size >= 64; size -= 64, data += 64)
    {
        __m128i y1 = _mm_clmulepi64_si128(x1, k1k2, 0x00), y2 = _mm_clmulepi64_si128(x2, k1k2, 0x00);
        __m128i y3 = _mm_clmulepi64_si128(x3, k1k2, 0x00), y4 = _mm_clmulepi64_si128(x4, k1k2, 0x00);
        x1 = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x1, k1k2, 0x11), y1), loadBytes(data));
        x2 = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x2, k1k2, 0x11), y2), loadBytes(data + 16));
        x3 = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x3, k1k2, 0x11), y3), loadBytes(data + 32));
        x4 = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x4, k1k2, 0x11), y4), loadBytes(data + 48));
    }
    x1 = foldInto(foldInto(foldInto(x1, x2, k3k4), x3, k3k4), x4, k3k4);
    for (; size >= 16; size -= 16, data += 16) x1 = foldInto(x1, loadBytes(data), k3k4);

    // 128 bits to 64, then Barrett down to 32.
    const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k3k4, 0x10));
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 4), _mm_clmulepi64_si128(_mm_and_si128(x1, low32), k5, 0x00));
    __m128i t = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), poly, 0x10), low32);
    x1 = _mm_xor_si128(x1, _mm_clmulepi64_si128(t, poly, 0x00));
    return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

bool haveCarrylessMultiply()
{
    static const bool s_have = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return s_have;
}
#endif

} // namespace

uint32_t cdEdc(const uint8_t* data, size_t size)
{
    const Tables& t = tables();
    uint32_t crc = 0;
#if defined(__x86_64__) && defined(__GNUC__)
    if (size >= 64 && haveCarrylessMultiply())
    {
        crc = edcFolded(data, size);
        data += size & ~size_t(15);
        size &= 15;
    }
#endif
    // Sixteen lookups per step, all independent of each other: the only
    // chain from one step to the next is the CRC folded into the first word.
    for (; size >= 16; size -= 16, data += 16)
    {
        uint32_t w0 = crc ^ load32le(data), w1 = load32le(data + 4), w2 = load32le(data + 8),
                 w3 = load32le(data + 12);
        crc = t.edc[15][w0 & 0xFF] ^ t.edc[14][(w0 >> 8) & 0xFF] ^ t.edc[13][(w0 >> 16) & 0xFF] ^
              t.edc[12][w0 >> 24] ^ t.edc[11][w1 & 0xFF] ^ t.edc[10][(w1 >> 8) & 0xFF] ^
              t.edc[9][(w1 >> 16) & 0xFF] ^ t.edc[8][w1 >> 24] ^ t.edc[7][w2 & 0xFF] ^
              t.edc[6][(w2 >> 8) & 0xFF] ^ t.edc[5][(w2 >> 16) & 0xFF] ^ t.edc[4][w2 >> 24] ^
              t.edc[3][w3 & 0xFF] ^ t.edc[2][(w3 >> 8) & 0xFF] ^ t.edc[1][(w3 >> 16) & 0xFF] ^
              t.edc[0][w3 >> 24];
    }
    for (; size > 0; --size) crc = (crc >> 8) ^ t.edc[0][(crc ^ *data++) & 0xFF];
    return crc;
}

void cdEcc(const uint8_t* sector, bool zeroAddress, uint8_t* parity)
{
    // The 2236 bytes both codes cover, as 26 rows of 86, with room for the
    // last row's whole-word reads.
    alignas(8) uint8_t m[kQRows * kRowBytes + 8] = {};
    memcpy(m, sector + 12, kPRows * kRowBytes);
    if (zeroAddress) memset(m, 0, 4);

    // P: codeword c holds column c, top to bottom. Eleven words span the 86
    // columns of a row; the two bytes past its end belong to no codeword.
    uint64_t a[11] = {}, b[11] = {};
    for (size_t row = 0; row < kPRows; ++row)
        for (size_t w = 0; w < 11; ++w)
        {
            uint64_t v = load64(m + row * kRowBytes + w * 8);
            a[w] = timesAlpha(a[w] ^ v);
            b[w] ^= v;
        }
    uint8_t* p = m + kPRows * kRowBytes; // the P parity is rows 24 and 25 of Q's matrix
    finish(reinterpret_cast<const uint8_t*>(a), reinterpret_cast<const uint8_t*>(b), kRowBytes, p);
    memcpy(parity, p, 2 * kRowBytes);

    // Q: codeword 2k + j takes, at step s, the byte of row (k + s) mod 26 in
    // column 2s + j, a diagonal. Gathering step s for all 52 codewords takes
    // one two-byte read per row.
    uint64_t qa[7] = {}, qb[7] = {};
    for (size_t s = 0; s < kQWords; ++s)
    {
        alignas(8) uint8_t v[56] = {};
        for (size_t k = 0; k < kQRows; ++k)
        {
            size_t row = (k + s) % kQRows;
            memcpy(v + 2 * k, m + row * kRowBytes + 2 * s, 2);
        }
        for (size_t w = 0; w < 7; ++w)
        {
            uint64_t x = load64(v + w * 8);
            qa[w] = timesAlpha(qa[w] ^ x);
            qb[w] ^= x;
        }
    }
    finish(reinterpret_cast<const uint8_t*>(qa), reinterpret_cast<const uint8_t*>(qb), kQCodewords,
           parity + 2 * kRowBytes);
}

void cdEccForm1(uint8_t* sector)
{
    cdEcc(sector, true, sector + 2076);
}
