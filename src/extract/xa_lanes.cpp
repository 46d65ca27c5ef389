// Batches of eight lanes decoded by the instruction set the processor has:
// the one place that chooses between the SSE2, AVX2 and AVX-512 kernels
// (QUILLMERE_XA_SSE2 and QUILLMERE_XA_AVX2 in the environment narrow the
// choice for the tests), the words and headers of a group loaded into the
// lanes, the samples stored back, and where a lane's sound begins and ends.
// It decodes the sectors it is given in their lanes; which sector goes into
// which lane is xa_wide.cpp's business.
#include "extract/xa_lanes.h"

#include "extract/xa_avx2.h"
#include "extract/xa_avx512.h"
#include "extract/xa_sse2.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

namespace XaWide
{

#if defined(__SSE2__)

namespace
{

#ifdef QUILLMERE_XA_AVX2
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

void storeGroup(const Lanes& lanes, int16_t* const* outs, const bool* stereo, const bool* wanted, int g)
{
#ifdef QUILLMERE_XA_AVX2
    if (haveAvx512() && haveVbmi()) return storeSamplesAvx512(lanes, outs, stereo, wanted, g);
    if (haveAvx2()) return storeSamplesAvx2(lanes, outs, stereo, wanted, g);
#endif
    storeSamples(lanes, outs, stereo, wanted, g);
}

} // namespace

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

namespace
{

inline int32_t packedPair(int32_t prev1, int32_t prev2)
{
    return static_cast<int32_t>((static_cast<uint32_t>(prev1) & 0xFFFF) |
                                (static_cast<uint32_t>(prev2) << 16));
}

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

} // namespace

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

} // namespace XaWide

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
        XaWide::storeLanes(batch.lanes, batch.outs, batch.stereo, batch.wanted);
    }
#endif
    m_used = 0;
}
