// The side-by-side decoder's AVX2 kernels (xa_avx2.cpp).
#pragma once

#include "extract/xa_batch.h"

#ifdef QUILLMERE_XA_AVX2

namespace XaWide
{
// xa_avx2.cpp: the units of one group and their turning back (as in
// xa_sse2.h) on eight lanes at once, and a group's unit headers.
__attribute__((target("avx2"))) void groupUnitsAvx2(Lanes& lanes);
__attribute__((target("avx2"))) void storeSamplesAvx2(const Lanes& lanes, int16_t* const* outs,
                                                      const bool* stereo, const bool* wanted, int g);
__attribute__((target("avx2"))) void loadHeadersAvx2(Lanes& lanes, const uint8_t* const* sectors, size_t at);
} // namespace XaWide

#endif
